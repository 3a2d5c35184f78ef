/*
 * Joins a member details form to the running program: it binds the form to the station, data,
 * office and logbook, gives it the terminal's log-on, and fills hooks on both the office's account
 * actions and the form itself. Hooks on the office's account actions go through `wire` with the
 * wiring's record, while the form's own hooks are assigned directly. The member report hook is set
 * only when both a report set and a date range are given. It lends the shared range to the form's
 * period for one report and puts the menus' period back afterwards.
 */
#include "app/ui/MemberFormWiring.h"

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "courts/MonitoringLoop.h"
#include "platform/Dialogs.h"
#include "platform/Wiring.h"
#include "mail/InvoiceMail.h"
#include "office/ui/MemberDetailsForm.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "station/UserLevels.h"

#include <QCoreApplication>
#include <QScopeGuard>

void bindMemberForm(MemberDetailsForm &form, const MemberFormWiring &wiring)
{
    StationApp &app = wiring.app;
    Office &office = wiring.jobs.office();
    form.bind(app.station(), app.data(), office, app.logbook());
    form.setLogon(&wiring.jobs.logon());

    // These hooks belong to the office, not the form, so they are set through `wire` with the
    // record that can take them back.
    MemberAccountActions::Hooks &actions = office.accountActions().hooks();
    wire(wiring.record, actions.PrintReceipt, wiring.printReceipt);
    // Captures the application by reference, so the application must outlive the office's hook.
    wire(wiring.record, actions.LockUserInterface, [&app](bool lock) { app.userLevels().LockUserInterface(lock); });
    wire(wiring.record, actions.ProcessEvents, [] { QCoreApplication::processEvents(); });

    MemberDetailsForm::Hooks &hooks = form.hooks();
    hooks.SetExceptionHandler = wiring.setExceptionHandler;
    hooks.RequestTestException = [&app] { app.loop().requestTestException(); };
    if (wiring.reports && wiring.range) {
        PeriodReports &reports = *wiring.reports;
        ReportDateRange &range = *wiring.range;
        // The tag picks the report by its place in `kinds`: for example, tag 2 shows the court
        // usage report for the member.
        hooks.MemberReport = [&reports, &range](int tag, int memberNo, DateTime start, DateTime end) {
            static const PeriodReports::Kind kinds[] = {
                PeriodReports::Kind::SubsAccount,   PeriodReports::Kind::LightsAccount, PeriodReports::Kind::CourtUsage,
                PeriodReports::Kind::CourtBookings, PeriodReports::Kind::MemberEvents,  PeriodReports::Kind::Internet};
            // A tag outside 0..5 would index past `kinds`, so it shows nothing.
            if (tag < 0 || tag > 5)
                return;
            // The form's own period, for this report only: the menus keep theirs.
            const auto menus = qScopeGuard([&range, kept = range] { range = kept; });
            // The dates are set before `showReport` reads the range. The scope guard restores the
            // kept range when the lambda returns, and also when `showReport` throws.
            range.ReportStartDate = start;
            range.ReportEndDate = end;
            // The report takes the member number as a double.
            reports.showReport(kinds[tag], double(memberNo));
        };
    }
}

void bindMemberFormInvoices(MemberDetailsForm &form, InvoiceReport &invoices, InvoiceMail &invoiceMail,
                            Dialogs &dialogs, Wiring *wiring)
{
    wire(wiring, form.hooks().PrintInvoice, [&invoices, &dialogs](int memberNo) {
        QString error;
        // A failed invoice shows a dialog only when it left an error text. A failure with an empty
        // error stays silent.
        if (!invoices.MemberInvoice(memberNo, false, QString(), &error) && !error.isEmpty())
            dialogs.error(error);
    });
    wire(wiring, form.hooks().EMailInvoice, [&invoiceMail](int memberNo) { invoiceMail.EMailMemberInvoice(memberNo); });
}
