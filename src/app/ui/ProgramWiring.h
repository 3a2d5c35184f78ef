#pragma once

#include "backup/ArchiveService.h"
#include "backup/CompactService.h"
#include "courts/ui/BookingMaintenanceMenu.h"
#include "database/ui/ProgressWindow.h"
#include "mail/InvoiceMail.h"
#include "mail/MailJobs.h"
#include "mail/ui/EMailsPageControls.h"
#include "mail/ui/EmailDetailsForm.h"
#include "office/ui/MemberDetailsForm.h"
#include "platform/Wiring.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberReports.h"
#include "reports/MemberSelection.h"
#include "reports/MembershipAnalysis.h"
#include "reports/PeriodReports.h"
#include "reports/UserReportPrinter.h"
#include "reports/ui/MemberSelectionForm.h"
#include "reports/ui/ReportsMenu.h"
#include "reports/ui/SelectMemberDlg.h"
#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/PlayerAccountForm.h"
#include "terminal/ui/TerminalWindows.h"

#include <memory>

class Clock;
class Dialogs;
class MainForm;
class ProgramJobs;
class StationApp;

// The program's windows and services around the main window, made once the data module is open
// and joined to the station, its jobs and the main window as the program runs them: the reports,
// the member form, the terminal's windows, the configuration's hardware pages, the booking
// rebuilds, the daily close's backups and archive, and the mail. The destructor takes every
// joining back, the last first, before any of them goes: the windows and panels go before the
// jobs, and nothing the jobs still run may reach them.
class ProgramWiring {
public:
    struct Parts {
        StationApp &station;
        ProgramJobs &jobs;
        MainForm &mainForm;
        Clock &clock;
        Dialogs &dialogs;
    };

    explicit ProgramWiring(const Parts &parts);
    ~ProgramWiring();
    ProgramWiring(const ProgramWiring &) = delete;
    ProgramWiring &operator=(const ProgramWiring &) = delete;

    MemberDetailsForm &memberForm() { return m_memberDetailsForm; }
    CourtLogonForm &logonForm() { return m_courtLogonForm; }
    CourtBookingForm &bookingForm() { return m_courtBookingForm; }
    PlayerAccountForm &accountForm() { return m_playerAccountForm; }
    EmailDetailsForm &emailForm() { return m_emailDetailsForm; }
    PeriodReports &periodReports() { return m_periodReports; }
    MemberReports &memberReports() { return m_memberReports; }
    MembershipAnalysis &membershipAnalysis() { return m_membershipAnalysis; }
    UserReportPrinter &userReportPrinter() { return m_userReportPrinter; }
    InvoiceReport &invoices() { return m_invoices; }
    ArchiveService &archive() { return m_archive; }
    MailJobs &mail() { return m_mail; }

private:
    void wireReports();
    void wireMemberForm();
    void wireMainWindow();
    void wireTerminal();
    void wireHardwarePages();
    void wireBookingsAndClose();
    void wireMail();

    Parts m_parts;
    // The windows in the program's order.
    MemberSelectionForm m_memberSelectionForm;
    SelectMemberDlg m_selectMemberDlg;
    CourtBookingForm m_courtBookingForm;
    CourtLogonForm m_courtLogonForm;
    PlayerAccountForm m_playerAccountForm;
    EmailDetailsForm m_emailDetailsForm;
    MemberDetailsForm m_memberDetailsForm;
    // The office's reports: the member selection, the time range, the period reports, the rest of
    // the Reports menu, the user-defined reports and the subscription invoices.
    MemberSelection m_memberSelection;
    ReportDateRange m_reportRange;
    WidgetReportViews m_reportViews;
    PeriodReports m_periodReports;
    MemberReports m_memberReports;
    MembershipAnalysis m_membershipAnalysis;
    UserReportPrinter m_userReportPrinter;
    InvoiceReport m_invoices;
    // The terminal's windows joined to the log-on.
    TerminalWindows m_terminalWindows;
    // The progress window and the main window's busy panel of the long routines.
    ProgressWindow m_progressWindow;
    std::unique_ptr<ProgressDisplay> m_busyProgress;
    BookingMaintenanceMenu m_bookingMaintenance;
    // The daily close's yearly archive with its compaction.
    CompactService m_compact;
    ArchiveService m_archive;
    // The mail: the queue and its runs, the invoices by mail, the EMails page's controls.
    MailJobs m_mail;
    InvoiceMail m_invoiceMail;
    EMailsPageControls m_mailPage;
    // Last: taken back first.
    Wiring m_wiring;
};
