#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <functional>

class Dialogs;
class InvoiceMail;
class InvoiceReport;
class MemberDetailsForm;
class PeriodReports;
class ProgramJobs;
class ReportDateRange;
class StationApp;
class Wiring;

// What the member form is joined to in the running program: the data module and the office's
// rules, the terminal's log-on (its bookings button), the receipts, the member reports over the
// form's own period, the menus' lock and the exception handler. The program and the tests join
// it through here.
struct MemberFormWiring {
    StationApp &app;
    ProgramJobs &jobs;
    PeriodReports *reports = nullptr;
    ReportDateRange *range = nullptr;
    std::function<QString(int memberNo, const QString &what, const QString &operatorName, double amount,
                          const QString &receiptId, DateTime receiptDate)>
        printReceipt;
    // Attaches (true) or detaches the application's exception handler; empty: nothing.
    std::function<void(bool attached)> setExceptionHandler;
    // The program's wiring, which takes back what is set on the office's parts; null: set for
    // good.
    Wiring *record = nullptr;
};

void bindMemberForm(MemberDetailsForm &form, const MemberFormWiring &wiring);

// The invoice buttons: the member's invoice previewed (printed from there) or e-mailed.
// What is set goes through `wiring` when one is given, which takes it back.
void bindMemberFormInvoices(MemberDetailsForm &form, InvoiceReport &invoices, InvoiceMail &invoiceMail,
                            Dialogs &dialogs, Wiring *wiring = nullptr);
