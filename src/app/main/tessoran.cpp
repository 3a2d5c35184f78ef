#include "app/DisplayCheck.h"
#include "app/ProgramJobs.h"
#include "app/SingleInstance.h"
#include "app/StationApp.h"
#include "app/TerminationSignal.h"
#include "app/ui/BusyPanel.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/CourtDisplay.h"
#include "app/ui/CourtsConfigPage.h"
#include "app/ui/DataFilesPage.h"
#include "app/ui/HardwareConfigPage.h"
#include "app/ui/MainForm.h"
#include "app/ui/MembersPage.h"
#include "app/ui/MemberFormWiring.h"
#include "app/ui/MessageBoxDialogs.h"
#include "app/ui/TessoranApplication.h"
#include "courts/ui/BookingMaintenanceMenu.h"
#include "backup/ArchiveService.h"
#include "backup/BackupService.h"
#include "database/Abort.h"
#include "backup/CompactService.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/ProgressWindow.h"
#include "mail/InvoiceMail.h"
#include "mail/MailJobs.h"
#include "mail/ui/EMailsPageControls.h"
#include "mail/ui/EmailDetailsForm.h"
#include "mail/ui/MailGridColours.h"
#include "app/ui/ConnectionPanel.h"
#include "database/ui/DataGrid.h"
#include "office/ui/MemberDetailsForm.h"
#include "platform/FreedMemory.h"
#include "platform/Hook.h"
#include "platform/Clock.h"
#include "platform/PrivateFiles.h"
#include "platform/ProgressDisplay.h"
#include "station/UserLevels.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberReports.h"
#include "reports/MemberSelection.h"
#include "reports/MembershipAnalysis.h"
#include "reports/PeriodReports.h"
#include "reports/ReceiptReport.h"
#include "reports/UserReportPrinter.h"
#include "reports/ui/MemberSelectionForm.h"
#include "reports/ui/ExportMenu.h"
#include "reports/ui/InvoiceEntries.h"
#include "reports/ui/ReportsMenu.h"
#include "reports/ui/SelectMemberDlg.h"
#include "reports/ui/UserReportsForm.h"
#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/Kiosk.h"
#include "terminal/ui/PlayerAccountForm.h"
#include "terminal/ui/TerminalKeyTargets.h"
#include "terminal/ui/TerminalWindows.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTextStream>

#include <memory>
#include <QStandardPaths>

namespace {

// The main window's busy panel as the progress display of the booking rebuilds.
class BusyPanelProgress final : public ProgressDisplay {
public:
    explicit BusyPanelProgress(BusyPanel &panel) : m_panel(panel) {}
    void open(const QString &, const QString &text, int maximum, int) override { m_panel.showProgress(text, maximum); }
    void setText(const QString &text) override { m_panel.setText(text); }
    void setMaximum(int maximum) override
    {
        m_panel.progressBar()->setMaximum(maximum);
        m_panel.progressBar()->setVisible(maximum > 0);
    }
    void setPosition(int position) override { m_panel.setProgress(position); }
    void close() override { m_panel.hide(); }

private:
    BusyPanel &m_panel;
};

} // namespace

// The window state a restarted copy takes over from the copy it replaces.
static QString requestedWindowState(const QStringList &arguments)
{
    const qsizetype i = arguments.indexOf(StationApp::kWindowStateArgument);
    return i >= 0 && i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
}

int main(int argc, char **argv)
{
    // Whatever the program writes (databases, journals, backups, exports) is its user's only.
    PrivateFiles::restrictNewFiles();
    KeepFreedMemory();
    // A part the wiring left without a hook it needs says so when it calls it.
    setUnwiredHookReport(warnUnwiredHook);
    // Without a display the window system would abort with its own long advice: one line instead.
    if (const QString missing = DisplayCheck::missingDisplay(DisplayCheck::processEnvironment); !missing.isEmpty()) {
        QTextStream(stderr) << missing << Qt::endl;
        return 1;
    }
    std::unique_ptr<TessoranApplication> application;
    DisplayCheck::guardStart([&] { application = std::make_unique<TessoranApplication>(argc, argv); });
    TessoranApplication &app = *application;
    // The windows' own captions carry no second copy of the program's name.
    QApplication::setApplicationName(StationApp::kTitle);
    QApplication::setApplicationVersion(StationApp::version());

    // A second copy for the same club folder, whoever starts it, asks the first to come to the
    // front and ends before it opens anything; it says so in one line, for whoever started it from
    // a terminal or a script. The data folder is the working directory.
    SingleInstance single(StationApp::kTitle, QDir::currentPath());
    if (!single.claim()) {
        QTextStream(stderr) << "tessoran: another copy of the program is already running for this club folder on "
                               "this computer; its window was asked to come to the front. Use that window, or end it "
                               "(Exit menu) before starting the program again."
                            << Qt::endl;
        return 0;
    }

    SystemClock clock;
    MessageBoxDialogs dialogs;
    StationApp station(clock, dialogs);
    station.setSingleInstance(&single);
    ProgramJobs jobs(station);
    station.setJobs(jobs);
    app.exceptionHandler = [&station](std::exception_ptr error, const QString &sender) {
        station.handleException(error, sender);
    };

    // The windows in their fixed order: the main window, the data module, then the others.
    MainForm mainForm(station);
    mainForm.onQuit = [] { QCoreApplication::quit(); };
    if (!station.createDataModule())
        return station.station().exitCode;
    MemberSelectionForm memberSelectionForm(&mainForm);
    SelectMemberDlg selectMemberDlg(&mainForm);
    CourtBookingForm courtBookingForm(&mainForm);
    CourtLogonForm courtLogonForm(&mainForm);
    PlayerAccountForm playerAccountForm(&mainForm);
    EmailDetailsForm emailDetailsForm(&mainForm);
    MemberDetailsForm memberDetailsForm(&mainForm);
    // The office's reports: the member selection, the time range and the period reports.
    MemberSelection memberSelection(station.station());
    ReportDateRange reportRange;
    WidgetReportViews reportViews(&mainForm, clock, dialogs);
    PeriodReports periodReports(station.station(), memberSelection, reportRange, reportViews);
    periodReports.lockUserInterface = [&station](bool lock) { station.userLevels().LockUserInterface(lock); };
    selectMemberDlg.bind(&station.data());
    memberSelectionForm.bind(&memberSelection, &selectMemberDlg);
    // The whole Reports menu: the member listings, labels, categories and analyses around the
    // period reports; the invoices' entries slot into its submenus.
    MemberReports memberReports(station.station(), memberSelection, reportRange, reportViews);
    MembershipAnalysis membershipAnalysis(station.station(), memberSelection, reportRange, reportViews);
    connectMemberReports(memberReports, memberSelectionForm, station.userLevels());
    memberReports.hooks().SetModifiedDate = [&jobs](int id) { jobs.stamps().SetModifiedDate(id); };
    addReportsMenuEntries(mainForm.ReportsMenu(), periodReports, memberReports, membershipAnalysis);
    // "Print Report" of the user-defined reports window, with the same selection and range.
    UserReportPrinter userReportPrinter(station.station(), memberSelection, reportRange, reportViews);
    userReportPrinter.askMemberSelection = [&memberSelectionForm] { return memberSelectionForm.execute(false); };
    mainForm.userReportsWindowOpened = [&userReportPrinter](UserReportsForm &window) {
        window.printReport = [&userReportPrinter] { userReportPrinter.PrintUserDefinedReportClick(); };
    };
    // The subscription invoices and the outstanding subscriptions.
    InvoiceReport invoices(station.station(), memberSelection, reportViews);
    invoices.criteriaDialog = [&memberSelectionForm] { return memberSelectionForm.execute(false); };
    invoices.lockUserInterface = periodReports.lockUserInterface;
    addInvoiceEntries(mainForm.ReportsMenu(), invoices);
    // The Excel exports ask the same member selection and time range as the reports.
    ExcelExport::Hooks &exportHooks = mainForm.exportMenu()->hooks();
    memberSelectionForm.bindExports(exportHooks);
    exportHooks.askDateRange = [&reportViews](DateTime *start, DateTime *end) {
        return reportViews.askDateRange(start, end);
    };
    // The payment receipts of the terminal and the member form; with no printer a receipt is kept
    // as a PDF in the documents folder.
    const auto printReceipt = [&station, &clock](int memberNo, const QString &what, const QString &operatorName,
                                                 double amount, const QString &receiptId, DateTime receiptDate) {
        return ReceiptReport::PrintReceipt(station.data(), station.station().parameters.ClubDetails, memberNo, what,
                                           operatorName, amount, receiptId, receiptDate, clock.now(),
                                           QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    };
    jobs.terminalPayments().hooks().PrintReceipt = printReceipt;
    // The member form, opened from the members grid.
    bindMemberForm(memberDetailsForm,
                   {station, jobs, &periodReports, &reportRange, printReceipt, [&app, &station, &dialogs](bool attached) {
                        // Detached, the register's refusals show as plain messages and are not logged.
                        if (attached)
                            app.exceptionHandler = [&station](std::exception_ptr error, const QString &sender) {
                                station.handleException(error, sender);
                            };
                        else
                            app.exceptionHandler = [&dialogs](std::exception_ptr error, const QString &) {
                                try {
                                    std::rethrow_exception(error);
                                } catch (const Abort &) {
                                } catch (const std::exception &e) {
                                    dialogs.error(QString::fromUtf8(e.what()));
                                } catch (...) {
                                }
                            };
                    }});
    mainForm.membersPage()->SetupMemberForm = [&memberDetailsForm](int mode) {
        memberDetailsForm.SetupMemberForm(mode, true);
    };
    mainForm.setTerminalForms(&courtLogonForm, &courtBookingForm, &playerAccountForm);
    mainForm.setMemberForm(&memberDetailsForm);
    jobs.status().setView(&mainForm);
    jobs.connection().setView(&mainForm);
    mainForm.bindCourtPanels(&jobs.courtIO().panels());
    mainForm.bindCourtCaptions(&jobs.courtCaptions());
    mainForm.bindBookingRecord(&jobs.bookingRecord());
    mainForm.bindDevicePages(&jobs.usb().pages());
    jobs.sessions().hooks().BusyPanel = mainForm.busyPanel();
    // The office: the Categories page's update buttons with the main window's busy panel.
    mainForm.bindOffice(jobs.office());
    // The members grid sorts by name once the data module has opened it again.
    station.data().hooks().sortMemberGrid = [&mainForm] {
        mainForm.membersPage()->SetIndexFieldNames(QStringLiteral("Surname;First"));
    };

    // The terminal: the log-on window is the log-on's view; the booking and account windows show
    // their rules; the player keypad reaches all three through the key targets.
    LogonController &logon = jobs.logon();
    TerminalWindows terminalWindows({station.station(), logon, jobs.memberOptions(), jobs.courtBooking(),
                                     jobs.playerAccount(), courtLogonForm, courtBookingForm, playerAccountForm},
                                    !station.kiosk().IDELoaded());
    terminalWindows.setBookingKeySender([&jobs](int keyNumber, int table) {
        jobs.usb().router().AddWINKey(keyNumber, table, KeyTargets::Window::CourtBooking);
    });
    jobs.usb().router().setTargets(&terminalWindows.keyTargets());
    LogonController::Hooks &logonHooks = logon.hooks();
    logonHooks.ResetComputerPanel = [&mainForm] {
        mainForm.showComputerPanel(mainForm.ComputerPanel()->text(), false);
    };
    const auto courtsPageCurrent = [&mainForm] { return mainForm.currentMainPage() == MainForm::TabCourts; };
    mainForm.LogonBtnKeyUp = [&logon, courtsPageCurrent] { logon.LogonBtnKeyUp(courtsPageCurrent()); };
    mainForm.LogonPanelDblClick = [&logon, courtsPageCurrent] { logon.LogonPanelDblClick(courtsPageCurrent()); };
    mainForm.membersPage()->LogonFromOffice = [&logon] { logon.CourtsButtonClick(); };

    // The configuration's hardware pages: the board, its test lamps and the keypad page.
    CourtOutputs &outputs = jobs.courtIO().outputs();
    HardwareConfigPage::Hooks &hardware = mainForm.configurationPage()->hardware()->hooks();
    hardware.SetupClick = [&jobs] { jobs.usb().board().SetupClick(); };
    hardware.Button2Click = [&jobs](int command) { jobs.usb().board().Button2Click(command); };
    hardware.OutputLEDClick = [&outputs](int tag) { outputs.OutputLEDClick(tag); };
    hardware.HardwarePageControlChange = [&outputs, &mainForm] {
        outputs.setUsbTestPageShown(mainForm.USBTestPageShowing());
        outputs.HardwarePageControlChange();
    };
    hardware.CursorBtnClick = [&jobs](int keyNumber) { jobs.usb().keypadPage().CursorBtnClick(keyNumber); };
    hardware.ClearKeypadBtnClick = [&jobs] { jobs.usb().keypadPage().ClearKeypadBtnClick(); };
    hardware.DefaultBtnClick = [&jobs] { jobs.usb().keypadPage().DefaultBtnClick(); };
    // Leaving the USB test page (or the configuration) gives the outputs back to the program.
    mainForm.USBTestPageChange = [&outputs](bool showing) { outputs.setUsbTestPageShown(showing); };

    // The booking times' copy, the usage grid's manual cancel and the booking rebuilds.
    CourtsConfigPage *courtsPage = mainForm.configurationPage()->courts();
    courtsPage->CopyBookingsBtnClick = [&jobs, courtsPage](int fromDay, int toDay) {
        if (jobs.bookingSlots().CopyBookingsBtnClick(fromDay, toDay))
            courtsPage->BookingsCopyDOWComboBox()->setCurrentIndex(-1);
    };
    mainForm.dataFilesPage()->ManualSessionCancel = [&jobs] { jobs.sessions().DBGrid14DblClick(); };
    ProgressWindow progressWindow(&mainForm);
    periodReports.progress = &progressWindow;
    jobs.office().accountActions().hooks().Progress = &progressWindow;
    userReportPrinter.progress = &progressWindow;
    invoices.progress = &progressWindow;
    BusyPanelProgress busyProgress(*mainForm.busyPanel());
    memberReports.hooks().progress = &progressWindow;
    memberReports.hooks().busy = &busyProgress;
    membershipAnalysis.busy = &busyProgress;
    BookingSlots::Hooks &slotHooks = jobs.bookingSlots().hooks();
    slotHooks.BackupDataBase = [&mainForm](int kind, const QString &reason, bool showMessages) {
        return mainForm.backupService().BackupDataBase(kind, reason, showMessages);
    };
    slotHooks.ProgressWindow = &progressWindow;
    slotHooks.BusyPanel = &busyProgress;
    BookingMaintenanceMenu bookingMaintenance(jobs.bookingSlots(), &mainForm);
    // The daily close: its backups, the yearly archive with its compaction and the terminal
    // windows; the balance markers show their progress.
    CompactService::Options compactOptions;
    compactOptions.ideLoaded = [&station] { return station.kiosk().IDELoaded(); };
    CompactService compact(station.data(), &progressWindow, compactOptions);
    ArchiveService archive(station.data(), compact, &progressWindow);
    archive.lockUserInterface = [&station](bool lock) { station.userLevels().LockUserInterface(lock); };
    EndOfDay::Hooks &endOfDayHooks = jobs.endOfDay().hooks();
    endOfDayHooks.BackupDataBase = slotHooks.BackupDataBase;
    endOfDayHooks.ArchiveData = [&archive](bool showMessages) { archive.ArchiveData(showMessages); };
    endOfDayHooks.CloseSubForms = [&terminalWindows] { terminalWindows.CloseSubForms(); };
    endOfDayHooks.SetReportPeriod = [&memberDetailsForm](DateTime start, DateTime end) {
        memberDetailsForm.setReportPeriod(start, end);
    };
    jobs.office().balancePosting().setProgress(&progressWindow);

    // The mail: the queue's rules on the EMails page, the send and receive runs shown in the
    // connection panel, and the general-mail window behind "Bulk eMail".
    MailJobs mail(station.station(), station.data(), *mainForm.connectionPanel(), emailDetailsForm.busyPanel());
    mail.receiver().hooks().IDELoaded = [&station] { return station.kiosk().IDELoaded(); };
    mainForm.connectionPanel()->CancelBtnClick = [&mail] { mail.cancel(); };
    emailDetailsForm.bind(mail.general(), mail.queue(), station.data().GeneralEMailTable(), dialogs);
    // The general mail goes to the members of the reports' selection, asked in its own dialog.
    mail.general().hooks().WalkSelection = GeneralMail::WalkOf(
        memberSelection, [&memberSelectionForm] { return memberSelectionForm.execute(false); },
        [&station](bool lock) { station.userLevels().LockUserInterface(lock); });
    // The invoices e-mailed through the queue, with the main window's busy panel.
    InvoiceMail invoiceMail(station.station(), station.data(), mail.queue(), invoices, memberSelection, busyProgress);
    invoices.EMailInvoices = [&invoiceMail](Dataset &walk) { invoiceMail.EMailInvoices(walk); };
    // The member form's invoice buttons.
    bindMemberFormInvoices(memberDetailsForm, invoices, invoiceMail, dialogs);
    DataFilesPage *dataFiles = mainForm.dataFilesPage();
    EMailsPageControls mailPage(station.station(), station.data(),
                                {&mail.queue(), &mail.sender(), &mail.receiver(), &mail.connection(), &busyProgress},
                                dataFiles->EMailButtonsPanel(), dataFiles->EMailDetailsPanel());
    mail.queue().hooks().EnableEMailDetails = [&mailPage] { mailPage.EnableEMailDetails(); };
    memberDetailsForm.setMailQueue(&mail.queue());
    paintMailGrid(*dataFiles->grid(DataFilesPage::EMails));
    QAction *bulkEMail = mainForm.BulkEMailMenu()->addAction(QStringLiteral("Bulk eMail"));
    bulkEMail->setObjectName(QStringLiteral("BulkEMail"));
    QObject::connect(bulkEMail, &QAction::triggered, &emailDetailsForm, [&emailDetailsForm] { emailDetailsForm.exec(); });
    mainForm.MaintenanceMenu()->insertActions(
        mainForm.Restart1(), {bookingMaintenance.RecreateBookingTable1(), bookingMaintenance.UpdateBookingInformation1()});

    QObject::connect(&single, &SingleInstance::raiseRequested, &mainForm, &MainForm::raiseWindow);
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::terminationRequested, &station,
                     [&station] { station.closeWithoutQuestions(); });

    const QString state = requestedWindowState(QCoreApplication::arguments());
    if (state == QLatin1String("maximized"))
        mainForm.showMaximized();
    else if (state == QLatin1String("minimized"))
        mainForm.showMinimized();
    else
        mainForm.show();
    const int result = app.exec();

    // The windows and panels go before the jobs: nothing the jobs still run may reach them.
    mail.cancel();
    mail.queue().hooks() = {};
    memberDetailsForm.setMailQueue(nullptr);
    jobs.office().accountActions().hooks() = {};
    mainForm.connectionPanel()->CancelBtnClick = nullptr;
    dataFiles->grid(DataFilesPage::EMails)->cellColours = nullptr;
    periodReports.progress = nullptr;
    memberReports.hooks() = {};
    membershipAnalysis.busy = nullptr;
    invoices.progress = nullptr;
    invoices.EMailInvoices = nullptr;
    memberDetailsForm.hooks().PrintInvoice = nullptr;
    memberDetailsForm.hooks().EMailInvoice = nullptr;
    slotHooks.ProgressWindow = nullptr;
    slotHooks.BusyPanel = nullptr;
    slotHooks.BackupDataBase = nullptr;
    endOfDayHooks.BackupDataBase = nullptr;
    endOfDayHooks.ArchiveData = nullptr;
    endOfDayHooks.CloseSubForms = nullptr;
    endOfDayHooks.SetReportPeriod = nullptr;
    jobs.office().balancePosting().setProgress(nullptr);
    jobs.usb().router().setTargets(nullptr);
    logonHooks.ResetComputerPanel = nullptr;
    mainForm.LogonBtnKeyUp = nullptr;
    mainForm.LogonPanelDblClick = nullptr;
    jobs.sessions().hooks().BusyPanel = nullptr;
    station.data().hooks().sortMemberGrid = nullptr;
    return result;
}
