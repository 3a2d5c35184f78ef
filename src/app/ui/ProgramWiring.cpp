/*
 * Makes the windows, reports and services that surround the main window, and joins them to the
 * station, its jobs and the main window. The constructor builds the members in declaration order,
 * each taking references to ones built before it, then runs the wire steps. Hooks set through
 * m_wiring, and undo steps registered with onUnwire, are taken back by the destructor after the
 * mail runs are cancelled and before any member is destroyed. The anonymous-namespace helpers
 * adapt the busy panel as a progress display and give compaction its IDELoaded check.
 */
#include "app/ui/ProgramWiring.h"

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "app/ui/BusyPanel.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/ConnectionPanel.h"
#include "app/ui/CourtsConfigPage.h"
#include "app/ui/DataFilesPage.h"
#include "app/ui/HardwareConfigPage.h"
#include "app/ui/MainForm.h"
#include "app/ui/MemberFormWiring.h"
#include "app/ui/MembersPage.h"
#include "backup/BackupService.h"
#include "database/Abort.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/DataGrid.h"
#include "mail/ui/MailGridColours.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"
#include "platform/ProgressDisplay.h"
#include "reports/ReceiptReport.h"
#include "reports/ui/ExportMenu.h"
#include "reports/ui/InvoiceEntries.h"
#include "reports/ui/UserReportsForm.h"
#include "station/UserLevels.h"
#include "terminal/Kiosk.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStandardPaths>

namespace {

// The main window's busy panel as the progress display of the booking rebuilds.
class BusyPanelProgress final : public ProgressDisplay {
public:
    explicit BusyPanelProgress(BusyPanel &panel) : m_panel(panel) {}
    // The caption and the last argument are ignored; the panel shows only the text and a bar up to
    // maximum.
    void open(const QString &, const QString &text, int maximum, int) override { m_panel.showProgress(text, maximum); }
    void setText(const QString &text) override { m_panel.setText(text); }
    void setMaximum(int maximum) override
    {
        m_panel.progressBar()->setMaximum(maximum);
        // A maximum of zero or less hides the bar, so the panel shows just the text for a step
        // with no known length.
        m_panel.progressBar()->setVisible(maximum > 0);
    }
    void setPosition(int position) override { m_panel.setProgress(position); }
    void close() override { m_panel.hide(); }

private:
    BusyPanel &m_panel;
};

// The check is made each time compaction asks, not once here; the lambda holds the station by
// reference, so the station must outlive the service.
CompactService::Options compactOptions(StationApp &station)
{
    CompactService::Options options;
    options.ideLoaded = [&station] { return station.kiosk().IDELoaded(); };
    return options;
}

}  // namespace

// Initialisers run in the header's declaration order, not the order written. The reports take
// m_memberSelection, m_reportRange and m_reportViews; m_archive takes m_compact; m_invoiceMail
// takes m_mail's queue and m_busyProgress. Moving a field above one it uses would hand out a
// reference to an unbuilt member. m_terminalWindows gets the negated IDELoaded state as it is at
// construction.
ProgramWiring::ProgramWiring(const Parts &parts)
    : m_parts(parts), m_memberSelectionForm(&parts.mainForm), m_selectMemberDlg(&parts.mainForm),
      m_courtBookingForm(&parts.mainForm), m_courtLogonForm(&parts.mainForm), m_playerAccountForm(&parts.mainForm),
      m_emailDetailsForm(&parts.mainForm), m_memberDetailsForm(&parts.mainForm),
      m_memberSelection(parts.station.station()), m_reportViews(&parts.mainForm, parts.clock, parts.dialogs),
      m_periodReports(parts.station.station(), m_memberSelection, m_reportRange, m_reportViews),
      m_memberReports(parts.station.station(), m_memberSelection, m_reportRange, m_reportViews),
      m_membershipAnalysis(parts.station.station(), m_memberSelection, m_reportRange, m_reportViews),
      m_userReportPrinter(parts.station.station(), m_memberSelection, m_reportRange, m_reportViews),
      m_invoices(parts.station.station(), m_memberSelection, m_reportViews),
      m_terminalWindows({parts.station.station(), parts.jobs.logon(), parts.jobs.memberOptions(),
                         parts.jobs.courtBooking(), parts.jobs.playerAccount(), m_courtLogonForm, m_courtBookingForm,
                         m_playerAccountForm},
                        !parts.station.kiosk().IDELoaded()),
      m_progressWindow(&parts.mainForm),
      m_busyProgress(std::make_unique<BusyPanelProgress>(*parts.mainForm.busyPanel())),
      m_bookingMaintenance(parts.jobs.bookingSlots(), &parts.mainForm),
      m_compact(parts.station.data(), &m_progressWindow, compactOptions(parts.station)),
      m_archive(parts.station.data(), m_compact, &m_progressWindow),
      m_mail(parts.station.station(), parts.station.data(), *parts.mainForm.connectionPanel(),
             m_emailDetailsForm.busyPanel()),
      m_invoiceMail(parts.station.station(), parts.station.data(), m_mail.queue(), m_invoices, m_memberSelection,
                    *m_busyProgress),
      m_mailPage(parts.station.station(), parts.station.data(),
                 {&m_mail.queue(), &m_mail.sender(), &m_mail.receiver(), &m_mail.connection(), m_busyProgress.get()},
                 parts.mainForm.dataFilesPage()->EMailButtonsPanel(),
                 parts.mainForm.dataFilesPage()->EMailDetailsPanel())
{
    // Wired only after every member exists, because the hooks capture this and the members by
    // reference.
    wireReports();
    wireMemberForm();
    wireMainWindow();
    wireTerminal();
    wireHardwarePages();
    wireBookingsAndClose();
    wireMail();
}

ProgramWiring::~ProgramWiring()
{
    // The mail runs are cancelled first, while the hooks they might call are still joined; then
    // m_wiring takes back its joinings, last first.
    m_mail.cancel();
    m_wiring.unwire();
}

// The Reports menu: the member listings, labels, categories and analyses around the period
// reports, the user-defined reports' "Print Report" and the invoices, all over the same member
// selection and time range; the Excel exports ask the same.
void ProgramWiring::wireReports()
{
    StationApp &station = m_parts.station;
    MainForm &mainForm = m_parts.mainForm;
    const auto lockUserInterface = [&station](bool lock) { station.userLevels().LockUserInterface(lock); };
    // One lambda is shared by the period reports and the invoices, so both lock the interface the
    // same way.
    m_wiring.set(m_periodReports.hooks().lockUserInterface, lockUserInterface);
    m_selectMemberDlg.bind(&station.data());
    m_memberSelectionForm.bind(&m_memberSelection, &m_selectMemberDlg);
    connectMemberReports(m_memberReports, m_memberSelectionForm, station.userLevels());
    ProgramJobs &jobs = m_parts.jobs;
    m_wiring.set(m_memberReports.hooks().SetModifiedDate, [&jobs](int id) { jobs.stamps().SetModifiedDate(id); });
    addReportsMenuEntries(mainForm.ReportsMenu(), m_periodReports, m_memberReports, m_membershipAnalysis);
    // The same selection dialog serves the user-defined reports and, below, the invoices as their
    // criteria dialog.
    const auto askMemberSelection = [this] { return m_memberSelectionForm.execute(false); };
    m_wiring.set(m_userReportPrinter.hooks().askMemberSelection, askMemberSelection);
    // Each opened user-reports window gets its printReport hook when it opens; that assignment
    // lives on the window, not in m_wiring.
    m_wiring.set(mainForm.hooks().userReportsWindowOpened, [this](UserReportsForm &window) {
        window.hooks().printReport = [this] { m_userReportPrinter.PrintUserDefinedReportClick(); };
    });
    m_wiring.set(m_invoices.hooks().criteriaDialog, askMemberSelection);
    m_wiring.set(m_invoices.hooks().lockUserInterface, lockUserInterface);
    addInvoiceEntries(mainForm.ReportsMenu(), m_invoices);

    ExcelExport::Hooks &exportHooks = mainForm.exportMenu()->exportHooks();
    m_memberSelectionForm.bindExports(exportHooks);
    // The export hooks filled by bindExports are cleared by hand at unwire, so the exports stop
    // reaching the member selection.
    m_wiring.onUnwire([&exportHooks] {
        exportHooks.selection = nullptr;
        exportHooks.askMemberSelection = nullptr;
    });
    m_wiring.set(exportHooks.askDateRange,
                 [this](DateTime *start, DateTime *end) { return m_reportViews.askDateRange(start, end); });
}

// The member form, opened from the members grid, with the payment receipts it shares with the
// terminal; with no printer a receipt is kept as a PDF in the documents folder.
void ProgramWiring::wireMemberForm()
{
    StationApp &station = m_parts.station;
    Clock &clock = m_parts.clock;
    // The club details are read from the parameters at each print, so a changed value applies from
    // the next receipt; clock.now() stamps the print time.
    const auto printReceipt = [&station, &clock](int memberNo, const QString &what, const QString &operatorName,
                                                 double amount, const QString &receiptId, DateTime receiptDate) {
        return ReceiptReport::PrintReceipt(station.data(), station.station().parameters.ClubDetails, memberNo, what,
                                           operatorName, amount, receiptId, receiptDate, clock.now(),
                                           QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    };
    // The same function reaches the terminal payments here and the member form below, so both
    // print receipts alike.
    m_wiring.set(m_parts.jobs.terminalPayments().hooks().PrintReceipt, printReceipt);
    Dialogs &dialogs = m_parts.dialogs;
    // Attached, slot exceptions go to station.handleException; detached, only std::exception
    // messages appear, in an error dialog.
    const auto setExceptionHandler = [&station, &dialogs](bool attached) {
        // Detached, the register's refusals show as plain messages and are not logged.
        if (attached)
            SlotExceptions::setHandler([&station](std::exception_ptr error, const QString &sender) {
                station.handleException(error, sender);
            });
        else
            SlotExceptions::setHandler([&dialogs](std::exception_ptr error, const QString &) {
                // Rethrowing is how the exception_ptr's type is told apart: Abort is caught first
                // and dropped silently, std::exception shows what(), and anything else is dropped.
                try {
                    std::rethrow_exception(error);
                } catch (const Abort &) {
                } catch (const std::exception &e) {
                    dialogs.error(QString::fromUtf8(e.what()));
                } catch (...) {
                }
            });
    };
    // bindMemberForm receives &m_wiring, so the member form's own joinings are taken back with the
    // rest.
    bindMemberForm(m_memberDetailsForm, {station, m_parts.jobs, &m_periodReports, &m_reportRange, printReceipt,
                                         setExceptionHandler, &m_wiring});
    // The members page asks for the member form through this hook; the mode passes through and the
    // second argument is fixed to true.
    m_wiring.set(m_parts.mainForm.membersPage()->hooks().SetupMemberForm,
                 [this](int mode) { m_memberDetailsForm.SetupMemberForm(mode, true); });
}

// The main window shows the stations' state, the courts, the booking cursor, the device pages
// and the office's busy panel; the members grid sorts by name once the data module has opened it
// again.
void ProgramWiring::wireMainWindow()
{
    MainForm &mainForm = m_parts.mainForm;
    ProgramJobs &jobs = m_parts.jobs;
    mainForm.setTerminalForms(&m_courtLogonForm, &m_courtBookingForm, &m_playerAccountForm);
    mainForm.setMemberForm(&m_memberDetailsForm);
    // The forms handed to the main window are withdrawn at unwire, before the forms themselves are
    // destroyed.
    m_wiring.onUnwire([&mainForm] {
        mainForm.setTerminalForms(nullptr, nullptr, nullptr);
        mainForm.setMemberForm(nullptr);
    });
    jobs.status().setView(&mainForm);
    jobs.connection().setView(&mainForm);
    // The status and connection jobs lose their view at unwire, so nothing they still run can
    // reach the main window.
    m_wiring.onUnwire([&jobs] {
        jobs.status().setView(nullptr);
        jobs.connection().setView(nullptr);
    });
    mainForm.bindCourtPanels(&jobs.courtIO().panels());
    mainForm.bindCourtCaptions(&jobs.courtCaptions());
    mainForm.bindBookingRecord(&jobs.bookingRecord());
    m_wiring.onUnwire([&mainForm] { mainForm.bindBookingRecord(nullptr); });
    mainForm.bindDevicePages(&jobs.usb().pages());
    m_wiring.set(jobs.sessions().hooks().BusyPanel, mainForm.busyPanel());
    mainForm.bindOffice(jobs.office(), &m_wiring);
    // Called by the data module; the index field list is semicolon-separated, sorting by surname
    // and then by first name.
    m_wiring.set(m_parts.station.data().hooks().sortMemberGrid,
                 [&mainForm] { mainForm.membersPage()->SetIndexFieldNames(QStringLiteral("Surname;First")); });
}

// The terminal: the log-on window is the log-on's view; the booking and account windows show
// their rules; the player keypad reaches all three through the key targets.
void ProgramWiring::wireTerminal()
{
    MainForm &mainForm = m_parts.mainForm;
    ProgramJobs &jobs = m_parts.jobs;
    LogonController &logon = jobs.logon();
    // Keys sent from the terminal windows go back through the router, aimed at the court booking
    // window; keyNumber and table pass unchanged.
    m_terminalWindows.setBookingKeySender([&jobs](int keyNumber, int table) {
        jobs.usb().router().AddWINKey(keyNumber, table, KeyTargets::Window::CourtBooking);
    });
    jobs.usb().router().setTargets(&m_terminalWindows.keyTargets());
    // The router's targets are cleared at unwire, so the keypad stops reaching the terminal
    // windows before they are destroyed.
    m_wiring.onUnwire([&jobs] { jobs.usb().router().setTargets(nullptr); });
    m_wiring.set(logon.hooks().ResetComputerPanel,
                 [&mainForm] { mainForm.showComputerPanel(mainForm.ComputerPanel()->text(), false); });
    // Evaluated at each key-up or double-click, not at wiring time, so the log-on sees whichever
    // page is current then.
    const auto courtsPageCurrent = [&mainForm] { return mainForm.currentMainPage() == MainForm::TabCourts; };
    m_wiring.set(mainForm.hooks().LogonBtnKeyUp,
                 [&logon, courtsPageCurrent] { logon.LogonBtnKeyUp(courtsPageCurrent()); });
    m_wiring.set(mainForm.hooks().LogonPanelDblClick,
                 [&logon, courtsPageCurrent] { logon.LogonPanelDblClick(courtsPageCurrent()); });
    // A log-on started from the office goes the same way as the Courts button.
    m_wiring.set(mainForm.membersPage()->hooks().LogonFromOffice, [&logon] { logon.CourtsButtonClick(); });
}

// The configuration's hardware pages: the board, its test lamps and the keypad page. Leaving the
// USB test page (or the configuration) gives the outputs back to the program.
void ProgramWiring::wireHardwarePages()
{
    MainForm &mainForm = m_parts.mainForm;
    ProgramJobs &jobs = m_parts.jobs;
    CourtOutputs &outputs = jobs.courtIO().outputs();
    HardwareConfigPage::Hooks &hardware = mainForm.configurationPage()->hardware()->hooks();
    m_wiring.set(hardware.SetupClick, [&jobs] { jobs.usb().board().SetupClick(); });
    m_wiring.set(hardware.Button2Click, [&jobs](int command) { jobs.usb().board().Button2Click(command); });
    m_wiring.set(hardware.OutputLEDClick, [&outputs](int tag) { outputs.OutputLEDClick(tag); });
    // The test-page flag is updated before HardwarePageControlChange runs, so the outputs act on
    // the page now showing.
    m_wiring.set(hardware.HardwarePageControlChange, [&outputs, &mainForm] {
        outputs.setUsbTestPageShown(mainForm.USBTestPageShowing());
        outputs.HardwarePageControlChange();
    });
    m_wiring.set(hardware.CursorBtnClick,
                 [&jobs](int keyNumber) { jobs.usb().keypadPage().CursorBtnClick(keyNumber); });
    m_wiring.set(hardware.ClearKeypadBtnClick, [&jobs] { jobs.usb().keypadPage().ClearKeypadBtnClick(); });
    m_wiring.set(hardware.DefaultBtnClick, [&jobs] { jobs.usb().keypadPage().DefaultBtnClick(); });
    // The main window's own page change updates the same flag, so both routes keep the outputs in
    // step.
    m_wiring.set(mainForm.hooks().USBTestPageChange,
                 [&outputs](bool showing) { outputs.setUsbTestPageShown(showing); });
}

// The booking times' copy, the usage grid's manual cancel and the booking rebuilds with their
// backup; the daily close with its backups, the yearly archive and the terminal windows; the long
// routines' progress window and busy panel.
void ProgramWiring::wireBookingsAndClose()
{
    MainForm &mainForm = m_parts.mainForm;
    ProgramJobs &jobs = m_parts.jobs;
    CourtsConfigPage *courtsPage = mainForm.configurationPage()->courts();
    // After a successful copy the day combo box is set to index -1 and shows no day; a failed copy
    // leaves the choice in place.
    m_wiring.set(courtsPage->hooks().CopyBookingsBtnClick, [&jobs, courtsPage](int fromDay, int toDay) {
        if (jobs.bookingSlots().CopyBookingsBtnClick(fromDay, toDay))
            courtsPage->BookingsCopyDOWComboBox()->setCurrentIndex(-1);
    });
    m_wiring.set(mainForm.dataFilesPage()->hooks().ManualSessionCancel,
                 [&jobs] { jobs.sessions().DBGrid14DblClick(); });
    // Every long routine shares this one progress window; the member reports, the analysis and the
    // booking slots also get the busy panel.
    m_wiring.set(m_periodReports.hooks().progress, &m_progressWindow);
    m_wiring.set(jobs.office().accountActions().hooks().Progress, &m_progressWindow);
    m_wiring.set(jobs.office().memberRegister().hooks().Progress, &m_progressWindow);
    m_wiring.set(m_userReportPrinter.hooks().progress, &m_progressWindow);
    m_wiring.set(m_invoices.hooks().progress, &m_progressWindow);
    m_wiring.set(m_memberReports.hooks().progress, &m_progressWindow);
    m_wiring.set(m_memberReports.hooks().busy, m_busyProgress.get());
    m_wiring.set(m_membershipAnalysis.hooks().busy, m_busyProgress.get());
    BookingSlots::Hooks &slotHooks = jobs.bookingSlots().hooks();
    // The backup service is fetched from the main window at each call; the booking slots and the
    // daily close share this lambda.
    const auto backup = [&mainForm](int kind, const QString &reason, bool showMessages) {
        return mainForm.backupService().BackupDataBase(kind, reason, showMessages);
    };
    m_wiring.set(slotHooks.BackupDataBase, backup);
    m_wiring.set(slotHooks.ProgressWindow, &m_progressWindow);
    m_wiring.set(slotHooks.BusyPanel, m_busyProgress.get());
    StationApp &station = m_parts.station;
    m_wiring.set(m_archive.hooks().lockUserInterface,
                 [&station](bool lock) { station.userLevels().LockUserInterface(lock); });
    EndOfDay::Hooks &endOfDay = jobs.endOfDay().hooks();
    m_wiring.set(endOfDay.BackupDataBase, backup);
    // The archive runs with the compaction it was built with in the constructor.
    m_wiring.set(endOfDay.ArchiveData, [this](bool showMessages) { m_archive.ArchiveData(showMessages); });
    // The daily close shuts the terminal windows through this hook.
    m_wiring.set(endOfDay.CloseSubForms, [this] { m_terminalWindows.CloseSubForms(); });
    m_wiring.set(endOfDay.SetReportPeriod,
                 [this](DateTime start, DateTime end) { m_memberDetailsForm.setReportPeriod(start, end); });
    // Set directly rather than through set, so its clearing is registered as an undo step.
    jobs.office().balancePosting().setProgress(&m_progressWindow);
    m_wiring.onUnwire([&jobs] { jobs.office().balancePosting().setProgress(nullptr); });
    // Qt inserts the two booking maintenance actions just before Restart1 in the maintenance menu.
    mainForm.MaintenanceMenu()->insertActions(mainForm.Restart1(), {m_bookingMaintenance.RecreateBookingTable1(),
                                                                    m_bookingMaintenance.UpdateBookingInformation1()});
}

// The mail: the queue's rules on the EMails page, the send and receive runs shown in the
// connection panel, the general-mail window behind "Bulk eMail" (to the members of the reports'
// selection, asked in its own dialog) and the invoices e-mailed through the queue.
void ProgramWiring::wireMail()
{
    StationApp &station = m_parts.station;
    MainForm &mainForm = m_parts.mainForm;
    // The receiver asks at each use, so a change of the kiosk's state is seen by the next run.
    m_wiring.set(m_mail.receiver().hooks().IDELoaded, [&station] { return station.kiosk().IDELoaded(); });
    m_wiring.set(mainForm.connectionPanel()->hooks().CancelBtnClick, [this] { m_mail.cancel(); });
    m_emailDetailsForm.bind(m_mail.general(), m_mail.queue(), station.data().GeneralEMailTable(), m_parts.dialogs);
    // The general mail walks the reports' member selection, asking with the same selection dialog
    // and locking the interface the same way.
    m_wiring.set(m_mail.general().hooks().WalkSelection,
                 GeneralMail::WalkOf(
                     m_memberSelection, [this] { return m_memberSelectionForm.execute(false); },
                     [&station](bool lock) { station.userLevels().LockUserInterface(lock); }));
    m_wiring.set(m_invoices.hooks().EMailInvoices, [this](Dataset &walk) { m_invoiceMail.EMailInvoices(walk); });
    // The member form's invoice actions are joined here, again with &m_wiring so they are taken
    // back.
    bindMemberFormInvoices(m_memberDetailsForm, m_invoices, m_invoiceMail, m_parts.dialogs, &m_wiring);
    m_wiring.set(m_mail.queue().hooks().EnableEMailDetails, [this] { m_mailPage.EnableEMailDetails(); });
    m_memberDetailsForm.setMailQueue(&m_mail.queue());
    // The member form loses the queue at unwire, before m_mail is destroyed.
    m_wiring.onUnwire([this] { m_memberDetailsForm.setMailQueue(nullptr); });
    DataGrid &mailGrid = *mainForm.dataFilesPage()->grid(DataFilesPage::EMails);
    paintMailGrid(mailGrid);
    // The cell colours set by paintMailGrid are cleared at unwire, so the grid stops calling into
    // this object.
    m_wiring.onUnwire([&mailGrid] { mailGrid.cellColours = nullptr; });
    QAction *bulkEMail = mainForm.BulkEMailMenu()->addAction(QStringLiteral("Bulk eMail"));
    bulkEMail->setObjectName(QStringLiteral("BulkEMail"));
    // Each choice of the menu entry shows the general-mail form through exec.
    connectGuarded(bulkEMail, &QAction::triggered, &m_emailDetailsForm, [this] { m_emailDetailsForm.exec(); });
}
