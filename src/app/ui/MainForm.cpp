/*
 * Builds the station's main window: four pages in a page control, a status bar, busy and
 * connection panels over the pages, and a menu bar. It then hands itself to the application as its
 * view and runs FormCreate. Most of its methods are view calls that the application, the user
 * levels, the kiosk and the loader make back into it, and they forward each call to the page or
 * panel that shows the thing. It keeps some state of its own: the current station alerts, whether
 * the USB test page is showing, the last second the clock drew, and the key pressed on the logon
 * button. The destructor clears every hook and view it handed out, and the start-up continues in
 * FormActivate once, after the first show.
 */
#include "app/ui/MainForm.h"

#include "app/ui/CategoriesConfigPage.h"
#include "office/Office.h"
#include "office/ui/MemberDetailsForm.h"
#include "office/ui/OfficeRoutinesMenu.h"
#include "database/ui/DataGrid.h"

#include "app/StationApp.h"
#include "app/ui/AboutBox.h"
#include "app/ui/BusyPanel.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/ConnectionPanel.h"
#include "app/ui/CourtDisplay.h"
#include "app/ui/DataFilesPage.h"
#include "app/ui/HardwareConfigPage.h"
#include "app/ui/MembersPage.h"
#include "app/ui/PageControl.h"
#include "app/ui/PasswordDlg.h"
#include "app/ui/PasswordTimeoutNotice.h"
#include "app/ui/StatusBarPanels.h"
#include <QStatusBar>
#include "courts/BookingRecord.h"
#include "courts/MonitoringLoop.h"
#include "backup/BackupService.h"
#include "station/ConfigurationLoader.h"
#include "station/LevelVisibility.h"
#include "database/Station.h"
#include "station/StandingWarnings.h"
#include "station/UserLevels.h"
#include "backup/ui/BackupMenu.h"
#include "reports/ui/ExportMenu.h"
#include "reports/ui/UserReportsForm.h"
#include "reports/ExcelExport.h"
#include "station/AppException.h"
#include "platform/DesktopLock.h"
#include "platform/Wiring.h"
#include "terminal/Kiosk.h"
#include "terminal/ui/OperatorActivityFilter.h"
#include "terminal/ui/WidgetKioskView.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMouseEvent>
#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

MainForm::MainForm(StationApp &app, QWidget *parent)
    : QMainWindow(parent), m_app(app), m_configMode(app.station(), app.appException()), m_busyForm(this)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(StationApp::kTitle);
    resize(1024, 700);
    Station &station = app.station();
    SData &data = app.data();
    Dialogs &dialogs = station.dialogs();

    // The pages.
    m_pages = new PageControl(this);
    m_pages->setObjectName(QStringLiteral("MainPageControl"));
    // The pages are added in the order Courts, Members, Configuration, Data Files. currentMainPage
    // casts the page index straight to MainPage, so this order must match the TabCourts to
    // TabDataFiles values.
    m_courtDisplay = new CourtDisplay(station, data.BookingQuery(), m_pages);
    m_membersPage = new MembersPage(data.ClublistTable(), dialogs, m_pages);
    m_configPage = new ConfigurationPage(app, dialogs, m_pages);
    m_dataFiles = new DataFilesPage(station, data, dialogs, m_pages);
    m_pages->addPage(m_courtDisplay, QStringLiteral("Courts"));
    m_pages->addPage(m_membersPage, QStringLiteral("Members"));
    m_pages->addPage(m_configPage, QStringLiteral("Configuration"));
    m_pages->addPage(m_dataFiles, QStringLiteral("Data Files"));
    // The busy and connection panels lie over the pages, outside the page control, so that they
    // stay readable while a long routine holds the pages disabled.
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainClient"));
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(m_pages);
    setCentralWidget(central);
    // A page change drives configuration mode, the logon focus, the Data Files refresh and the USB
    // page check, all in MainPageControlChange.
    connectGuarded(m_pages, &PageControl::pageChanged, this, &MainForm::MainPageControlChange);

    connectGuarded(m_courtDisplay, &CourtDisplay::userLogonRequested, this,
                   [this] { m_app.userLevels().UserLogonPanelADblClick(); });
    connectGuarded(m_courtDisplay, &CourtDisplay::courtPanelDoubleClicked, this, [this](int court) {
        // CourtPanelDblClick: on the master a lit court's lights flash.
        if (m_app.station().isMaster)
            m_app.jobs().SwitchLights(court, false, true);
    });
    // Placing the columns brings the booking rows up to date (UpdateBookingRecord). While the
    // club database is away the rows follow the time from what the station last read, as the
    // loop's passes have them do meanwhile.
    connectGuarded(m_courtDisplay, &CourtDisplay::mainGridPlaced, this, [this] {
        const Station &station = m_app.station();
        // Nothing is placed before the data are initialised or while the station is terminating.
        if (!station.dataInitialised || station.terminating)
            return;
        if (!station.databaseAway()) {
            m_app.jobs().UpdateBookingRecord();
            return;
        }
        try {
            m_app.jobs().FollowTheTime();
        } catch (...) {
            // It reads nothing; rows it cannot place wait for the next pass.
        }
    });
    // The filter lets eventFilter see the logon button's mouse releases and key events. The
    // button's own clicked signal is never connected.
    m_courtDisplay->logonButton()->installEventFilter(this);
    // The outputs are left to the USB test page exactly while it is the page shown.
    connectGuarded(m_configPage->ConfigPageControl(), &QTabWidget::currentChanged, this,
                   [this] { usbTestPageCheck(); });
    connectGuarded(m_configPage->hardware()->pages(), &QTabWidget::currentChanged, this,
                   [this] { usbTestPageCheck(); });

    // The status bar and the panels over the pages.
    m_status = new StatusBarPanels(statusBar());
    connectGuarded(m_status, &StatusBarPanels::standingWarningClicked, this, [this] { StandingWarningClick(); });
    // A double click on the test-exception panel is caught in eventFilter and consumed there.
    m_courtDisplay->testExceptPanel()->installEventFilter(this);
    m_busyPanel = new BusyPanel(central);
    m_connectionPanel = new ConnectionPanel(central);

    // The long routines' backups, and the menus.
    m_backup = std::make_unique<BackupService>(data, &m_saveFolder, m_busyPanel);
    m_backup->hooks().lockUserInterface = [this](bool lock) { m_app.userLevels().LockUserInterface(lock); };
    // buildMenus must run after m_backup exists, because the backup menu is built on it. It must
    // also run before applyLevelVisibility, which shows and hides the actions it creates.
    buildMenus();

    // The loaded configuration shapes the court display.
    ConfigurationLoader &loader = app.loader();
    connectGuarded(&loader, &ConfigurationLoader::courtsLoaded, m_courtDisplay, &CourtDisplay::courtsLoaded);
    connectGuarded(&loader, &ConfigurationLoader::dataInitialised, m_courtDisplay, &CourtDisplay::SetupMainGrid);
    connectGuarded(&loader, &ConfigurationLoader::parametersLoaded, this,
                   [this] { m_status->StatusTimeOutPanel()->setVisible(true); });

    // The data module's busy window, the levels, the kiosk and the operator's activity.
    data.setBusyForm(&m_busyForm);
    m_app.userLevels().setView(this);
    // Each call builds a new password dialog. A timed-out dialog opens the single password-timeout
    // notice that this window keeps.
    m_app.userLevels().hooks().passwordDialog = [this] {
        auto dialog = std::make_unique<PasswordDlg>(this);
        dialog->onTimedOut = [this] { showPasswordTimeout(); };
        return dialog;
    };
    m_kioskView = std::make_unique<WidgetKioskView>(this, m_pages);
    m_app.kiosk().setView(m_kioskView.get());
    m_activityFilter = new OperatorActivityFilter(m_app.kiosk(), this);

    // The clock's timer comes once a second, just after the second moves on (see DateTimerTimer).
    m_dateTimer.setSingleShot(true);
    m_dateTimer.setTimerType(Qt::PreciseTimer);
    connectGuarded(&m_dateTimer, &QTimer::timeout, this, &MainForm::DateTimerTimer);
    m_dateTimer.start(0);
    // Each pass of the session loop flips the heartbeat in the status bar.
    connectGuarded(&m_app.loop(), &MonitoringLoop::sessionLoopRan, this, &MainForm::toggleHeartbeat);

    // Nobody is logged in at the start: the court display alone.
    applyLevelVisibility(LevelVisibility::forLevel(4, station.isMaster));

    // setView comes before FormCreate, so any view call that FormCreate makes reaches this window.
    m_app.setView(this);
    m_app.FormCreate();
}

void MainForm::bindBookingRecord(BookingRecord *record)
{
    // The previous record's hook is cleared before the new one is set, so at most one record reads
    // the court grid rows through this window. A null record only unbinds the old one.
    if (m_bookingRecord)
        m_bookingRecord->hooks().CourtGridRows = nullptr;
    m_bookingRecord = record;
    if (record)
        record->hooks().CourtGridRows = [this] { return m_courtDisplay->bookingRows(); };
}

MainForm::~MainForm()
{
    // The timer stops first, then every view pointer and hook this window handed out is cleared.
    // After that, no tick or callback can reach a window that is being destroyed.
    m_dateTimer.stop();
    m_app.setView(nullptr);
    m_app.userLevels().setView(nullptr);
    m_app.userLevels().hooks().passwordDialog = nullptr;
    m_app.kiosk().setView(nullptr);
    m_app.desktopLock().attachWindow(nullptr);
    m_app.data().setBusyForm(nullptr);
    if (m_bookingRecord)
        m_bookingRecord->hooks().CourtGridRows = nullptr;
    if (m_app.loader().hooks().SelectReportDatabase)
        m_app.loader().hooks().SelectReportDatabase = nullptr;
}

void MainForm::buildMenus()
{
    QMenuBar *bar = menuBar();
    // User, About and Exit are plain actions on the bar, and the others are menus.
    // applyLevelVisibility and setUserInterfaceEnabled switch the menus through their menuAction.
    m_userAction = bar->addAction(QStringLiteral("&User"));
    m_userAction->setObjectName(QStringLiteral("UserMenu"));
    m_userAction->setToolTip(QStringLiteral("Log on as an operator"));
    connectGuarded(m_userAction, &QAction::triggered, this, [this] { m_app.userLevels().UserMenuClick(); });

    m_reportsMenu = bar->addMenu(QStringLiteral("&Reports"));
    m_reportsMenu->setObjectName(QStringLiteral("ReportsMenu"));
    QAction *userDefined = m_reportsMenu->addAction(QStringLiteral("&User Defined Reports or Export"));
    userDefined->setObjectName(QStringLiteral("UserDefined1"));
    connectGuarded(userDefined, &QAction::triggered, this, [this] { UserDefined1Click(); });
    m_exportMenu = bar->addMenu(QStringLiteral("&Export Data"));
    m_exportMenu->setObjectName(QStringLiteral("ExportDataMenu"));
    // The export menu fills the Export Data menu. The same menu later supplies the exporter for
    // user-defined reports.
    m_exportItems = new ExportMenu(m_exportMenu, m_app.data(), m_app.station(), m_app.station().dialogs(), this);
    m_exportItems->hooks().lockUserInterface = [this](bool lock) { m_app.userLevels().LockUserInterface(lock); };
    m_bulkMenu = bar->addMenu(QStringLiteral("&Bulk eMail"));
    m_bulkMenu->setObjectName(QStringLiteral("BulkEMailMenu"));

    m_utilitiesMenu = bar->addMenu(QStringLiteral("U&tilities"));
    m_utilitiesMenu->setObjectName(QStringLiteral("UtilitiesMenu"));
    m_backupMenu = new BackupMenu(*m_backup, this);
    m_utilitiesMenu->addMenu(m_backupMenu->menu());

    m_maintenanceMenu = bar->addMenu(QStringLiteral("&Maintenance"));
    m_maintenanceMenu->setObjectName(QStringLiteral("MaintenanceMenu"));
    m_restartAction = m_maintenanceMenu->addAction(QStringLiteral("Restart Application"));
    m_restartAction->setObjectName(QStringLiteral("Restart1"));
    connectGuarded(m_restartAction, &QAction::triggered, this, [this] { m_app.RestartClick(); });

    m_aboutAction = bar->addAction(QStringLiteral("&About"));
    m_aboutAction->setObjectName(QStringLiteral("AboutMenu"));
    connectGuarded(m_aboutAction, &QAction::triggered, this, &MainForm::AboutClick);
    m_exitAction = bar->addAction(QStringLiteral("E&xit"));
    m_exitAction->setObjectName(QStringLiteral("ExitMenu"));
    // Exit calls close, so it passes through closeEvent and FormClose just as the window's close
    // button does.
    connectGuarded(m_exitAction, &QAction::triggered, this, [this] { close(); });  // ExitMenuClick
}

void MainForm::updateMenuBar()
{
    // The bar is hidden when every action on it is hidden, and it shows again as soon as any one
    // action is visible.
    bool any = false;
    for (QAction *action : menuBar()->actions())
        any = any || action->isVisible();
    menuBar()->setVisible(any);
}

// --- MainView ---

void MainForm::prepareOnCreate()
{
    // Resets the window to its start state: panels cleared, the Courts page, the Timers tab, empty
    // byte labels and the System Activity page. The USB check then reports any change that
    // results.
    m_status->clear();
    m_courtDisplay->clearPanels();
    m_pages->setCurrentIndex(TabCourts);
    m_configPage->hardware()->pages()->setCurrentIndex(HardwareConfigPage::Timers);
    m_configPage->hardware()->clearByteLabels();
    m_dataFiles->showPage(DataFilesPage::SystemActivity);
    usbTestPageCheck();
}

void MainForm::ResetBusyPanel()
{
    m_busyPanel->reset();
    m_connectionPanel->reset();
}

void MainForm::showCourtHints(bool show)
{
    m_courtDisplay->showCourtHints(show);
}

void MainForm::showOptionalPages(bool internetActivity, bool exceptionReporting)
{
    m_dataFiles->setPageVisible(DataFilesPage::InternetActivity, internetActivity);
    m_configPage->showExceptionReporting(exceptionReporting);
}

void MainForm::showStartPages()
{
    m_pages->setCurrentIndex(TabCourts);
    // Focus goes to the logon button so that a key press at the terminal reaches it at once.
    m_courtDisplay->logonButton()->setFocus();
    m_configPage->showStartPages();
    usbTestPageCheck();
}

void MainForm::setMainTitle(const QString &title)
{
    setWindowTitle(title);
}

void MainForm::setComputerPanel(const QString &text)
{
    m_status->showComputer(text, false);
}

void MainForm::showShareWarning(const QString &text)
{
    m_status->showShareWarning(text);
}

void MainForm::showStandingWarnings(const QStringList &warnings)
{
    m_status->showStandingWarnings(warnings);
}

void MainForm::StandingWarningClick()
{
    Station &station = m_app.station();
    StandingWarnings &warnings = m_app.standingWarnings();
    // Only an operator takes a warning off; at the court terminal a click does nothing.
    if (station.CurrentUser.Level >= UserLevels::kTerminalLevel || warnings.Pending().isEmpty())
        return;
    if (station.dialogs().confirm(StandingWarnings::kSeenQuestion.arg(warnings.Pending().join(u'\n'))))
        warnings.Seen(station.CurrentUser.Name);
}

void MainForm::FocusLogonButton()
{
    const Station &station = m_app.station();
    // Focus moves only at the kOperator level or higher, when no logon form is showing, and when
    // the Courts page is current.
    if (station.CurrentUser.Level >= UserLevels::kOperator && !station.logonFormShowing
        && currentMainPage() == TabCourts)
        m_courtDisplay->logonButton()->setFocus();
}

void MainForm::requestClose()
{
    close();
}

MainView::WindowState MainForm::windowState() const
{
    // Minimized is checked before maximized, so a maximized window that is minimized reports
    // Minimized.
    if (isMinimized())
        return WindowState::Minimized;
    if (isMaximized())
        return WindowState::Maximized;
    return WindowState::Normal;
}

void MainForm::quitApplication()
{
    // The quit is left to whoever set the onQuit hook.
    m_hooks.onQuit();
}

// --- UserLevelView ---

void MainForm::applyLevelVisibility(const LevelVisibility &v)
{
    // The menus come first, and then updateMenuBar hides the bar if every menu is now hidden.
    // After that come the pages, the read-only level-zero fields, the PIN columns, the Bookings
    // data page and the test-exception panel.
    m_userAction->setVisible(v.UserMenu);
    m_reportsMenu->menuAction()->setVisible(v.ReportsMenu);
    m_exportMenu->menuAction()->setVisible(v.ExportDataMenu);
    m_bulkMenu->menuAction()->setVisible(v.BulkEMailMenu);
    m_utilitiesMenu->menuAction()->setVisible(v.UtilitiesMenu);
    m_maintenanceMenu->menuAction()->setVisible(v.MaintenanceMenu);
    m_aboutAction->setVisible(v.AboutMenu);
    m_exitAction->setVisible(v.ExitMenu);
    updateMenuBar();

    m_pages->setPageVisible(TabCourts, v.CourtsPage);
    m_pages->setPageVisible(TabMembers, v.MembersPage);
    m_pages->setPageVisible(TabConfiguration, v.ConfigurationPage);
    m_pages->setPageVisible(TabDataFiles, v.DataFilesPage);

    m_configPage->setLevelZeroFields(v.ClubNameReadOnly, v.NoOfCourtsReadOnly);
    m_membersPage->setPinVisible(v.PinColumn);
    m_dataFiles->setPinVisible(v.PinColumn);
    m_dataFiles->setPageVisible(DataFilesPage::Bookings, v.BookingsPage);
    m_courtDisplay->testExceptPanel()->setVisible(v.TestExceptPanel);
}

void MainForm::showCourtsPage()
{
    // Configuration mode lasts exactly as long as the Configuration page is shown, so leaving
    // that page as a program step (a log-in, the end of a long routine) ends it too.
    if (currentMainPage() == TabConfiguration)
        m_configMode.leave();
    m_pages->setCurrentIndex(TabCourts);
    usbTestPageCheck();
}

void MainForm::focusMainPageControl()
{
    m_pages->setFocus();
}

void MainForm::PositionMouse()
{
    m_app.kiosk().PositionMouse();
}

void MainForm::clearHeartbeatPanel()
{
    m_status->clearHeartbeat();
}

void MainForm::setUserInterfaceEnabled(bool enabled)
{
    // Only the bar's top-level actions, the members search and the page control are disabled. The
    // busy and connection panels lie outside the page control and stay live.
    for (QAction *action :
         {m_userAction, m_reportsMenu->menuAction(), m_exportMenu->menuAction(), m_bulkMenu->menuAction(),
          m_utilitiesMenu->menuAction(), m_maintenanceMenu->menuAction(), m_aboutAction, m_exitAction})
        action->setEnabled(enabled);
    m_membersPage->setSearchEnabled(enabled);
    m_pages->setEnabled(enabled);
}

// --- StationStatusView ---

void MainForm::showComputerPanel(const QString &text, bool alarm)
{
    m_status->showComputer(text, alarm);
}

void MainForm::showWriteFailure(const QString &text)
{
    // Each alert kind keeps its own text. An empty text clears that kind, and showStationAlert
    // picks what to show.
    m_writeAlert = text;
    showStationAlert();
}

void MainForm::showConnectionState(const QString &text)
{
    m_connectionAlert = text;
    showStationAlert();
    // The booking rows say whether they are current.
    m_courtDisplay->refreshBookingRows();
}

void MainForm::showMasterAlert(const QString &text)
{
    m_masterAlert = text;
    showStationAlert();
}

void MainForm::showStationAlert()
{
    // The one status slot shows the first non-empty alert in priority order: connection, then
    // master, then write failure. For example, with a connection alert and a write alert both set,
    // clearing the connection alert shows the write alert. When all three are empty, the slot is
    // cleared.
    for (const QString *alert : {&m_connectionAlert, &m_masterAlert, &m_writeAlert}) {
        if (!alert->isEmpty()) {
            m_status->showAlert(*alert);
            return;
        }
    }
    m_status->showAlert(QString());
}

void MainForm::hideSessionWindows()
{
    // The forms are guarded pointers, so a form that was destroyed reads as null and is skipped,
    // as is a form already hidden.
    for (QWidget *form : {m_bookingForm.data(), m_logonForm.data(), static_cast<QWidget *>(m_memberForm.data())})
        if (form && form->isVisible())
            form->hide();
}

void MainForm::showBusyPanel(const QString &text, int progressMaximum)
{
    m_busyPanel->showYellow(text, progressMaximum);
}

void MainForm::setBusyProgress(int position)
{
    m_busyPanel->setProgress(position);
}

void MainForm::hideBusyPanel()
{
    m_busyPanel->hide();
}

// --- bindings ---

void MainForm::bindCourtPanels(CourtPanelsModel *panels)
{
    // The same panels model goes to the court display, the status bar and the hardware page, so
    // all three show the same courts.
    m_courtDisplay->bindPanels(panels);
    m_status->bindPanels(panels);
    m_configPage->hardware()->bindPanels(panels);
}

void MainForm::bindOffice(Office &office, Wiring *wiring)
{
    CategoryRules::Hooks &hooks = office.categories().hooks();
    // The category rules' busy hooks drive this window's busy panel. The penalties' busy hooks are
    // wired to the category rules' hooks, not directly to the panel.
    wire(wiring, hooks.ShowBusyPanel, [this](const QString &text, int maximum) { showBusyPanel(text, maximum); });
    wire(wiring, hooks.SetBusyProgress, [this](int position) { setBusyProgress(position); });
    wire(wiring, hooks.HideBusyPanel, [this] { hideBusyPanel(); });
    wire(wiring, office.penalties().hooks().ShowBusyPanel, hooks.ShowBusyPanel);
    wire(wiring, office.penalties().hooks().HideBusyPanel, hooks.HideBusyPanel);
    wire(wiring, m_configPage->categories()->hooks().TransferBtnClick,
         [&office](int tag) { office.categories().TransferBtnClick(tag); });

    // The year end and the member maintenance, with this window's lock, backup and busy panel.
    OfficeRoutineHooks routine;
    // One set of hooks is assigned to both year end and maintenance. On unwiring, both sets are
    // reset to empty, and so are maintenance's own hooks, so they stop calling into this window.
    routine.LockUserInterface = [this](bool lock) { m_app.userLevels().LockUserInterface(lock); };
    routine.BackupDataBase = [this](int kind, const QString &reason, bool showMessages) {
        return m_backup->BackupDataBase(kind, reason, showMessages);
    };
    routine.ShowBusyPanel = [this](const QString &text, int maximum) { showBusyPanel(text, maximum); };
    routine.SetBusyProgress = [this](int position) { setBusyProgress(position); };
    routine.SetBusyText = [this](const QString &text) { m_busyPanel->setText(text); };
    routine.HideBusyPanel = [this] { hideBusyPanel(); };
    routine.SetIndexFieldNames = [this](const QString &fields) { m_membersPage->SetIndexFieldNames(fields); };
    office.yearEnd().hooks() = routine;
    office.maintenance().hooks() = routine;
    if (wiring)
        wiring->onUnwire([&office] {
            office.yearEnd().hooks() = {};
            office.maintenance().hooks() = {};
            office.maintenance().maintenanceHooks() = {};
        });
    m_officeRoutines = new OfficeRoutinesMenu(office, m_utilitiesMenu, m_maintenanceMenu, this);

    // The lights-account browser reverses the rows selected with Ctrl at a right click.
    DataGrid *account = m_dataFiles->grid(DataFilesPage::LightsAccount);
    // Extended selection lets Ctrl add rows one by one. A right click then goes to
    // AccountGridMouseUp instead of a context menu.
    account->setSelectionMode(QAbstractItemView::ExtendedSelection);
    account->setToolTip(QStringLiteral("To reverse charges, select row or rows by holding down the Ctrl button while "
                                       "selecting and then right click on the selected rows"));
    account->setContextMenuPolicy(Qt::CustomContextMenu);
    connectGuarded(account, &QWidget::customContextMenuRequested, this,
                   [this, &office] { AccountGridMouseUp(office); });

    // Maintenance, "Post Balances": the manual balance markers.
    if (!m_postBalancesAction) {
        m_postBalancesAction = new QAction(QStringLiteral("Post Balances"), this);
        m_postBalancesAction->setObjectName(QStringLiteral("PostBalances1"));
        m_maintenanceMenu->insertAction(m_restartAction, m_postBalancesAction);
    }
    m_postBalancesAction->disconnect();
    connectGuarded(m_postBalancesAction, &QAction::triggered, this,
                   [&office] { office.balancePosting().PostBalances1Click(); });
}

void MainForm::AccountGridMouseUp(Office &office)
{
    DataGrid *account = m_dataFiles->grid(DataFilesPage::LightsAccount);
    // Nothing happens without a selected row, and nothing happens unless the user's level is 0 or
    // 1.
    const QModelIndexList rows = account->selectionModel() ? account->selectionModel()->selectedRows()
                                                           : QModelIndexList();
    if (rows.isEmpty())
        return;
    Station &station = m_app.station();
    if (station.CurrentUser.Level != 0 && station.CurrentUser.Level != 1)
        return;  // only the Superuser levels reverse money
    Dataset &ledger = m_app.data().LightsAccountTable();
    // The grid's row numbers are used directly as ledger row numbers to read each row's Id. The
    // ledger's current Id is passed as well.
    const int idField = ledger.fieldByName(QStringLiteral("Id")).index();
    std::vector<qint64> ids;
    for (const QModelIndex &row : rows)  // in the order the rows were selected
        ids.push_back(ledger.valueAt(row.row(), idField).toLongLong());
    // Rows reversed before and rows of 0.00 are told, not offered; the browser stays on its row.
    // Answered No, the rows stay selected.
    if (office.accountActions().ReverseRows(ids, ledger.fieldByName(QStringLiteral("Id")).asLong(),
                                            QStringLiteral("Are you sure you want to reverse these amounts?"))
        != MemberAccountActions::kDeclined)
        account->clearSelection();
}

void MainForm::bindCourtCaptions(CourtCaptions *captions)
{
    m_courtDisplay->bindCaptions(captions);
}

void MainForm::bindDevicePages(DevicePagesModel *pages)
{
    m_configPage->hardware()->bindDevicePages(pages);
}

void MainForm::setTerminalForms(QWidget *logonForm, QWidget *bookingForm, QWidget *accountForm)
{
    m_logonForm = logonForm;
    m_bookingForm = bookingForm;
    m_accountForm = accountForm;
    m_kioskView->setLogonForm(logonForm);
    m_kioskView->setCourtBookingForm(bookingForm);
    m_kioskView->setPlayerAccountForm(accountForm);
}

void MainForm::setMemberForm(MemberDetailsForm *memberForm)
{
    m_memberForm = memberForm;
}

void MainForm::officeWindowsFollowLevel(int level)
{
    // Below the terminal level, the standing warnings are read again and an open member form is
    // refreshed. At the terminal level or above, an open member form is closed, and whatever it
    // dropped goes into the logbook and the status bar.
    if (level < UserLevels::kTerminalLevel) {
        // An operator who logs on is shown what the club must act on, another station's too.
        m_app.standingWarnings().Read();
        if (m_memberForm && m_memberForm->isVisible())
            m_memberForm->UpdateDetailsScreen();
        return;
    }
    if (m_memberForm && m_memberForm->isVisible()) {
        const QString dropped = m_memberForm->closeForLogout();
        if (!dropped.isEmpty()) {
            m_app.station().AddLogbookEntry(dropped, 3);
            statusBar()->showMessage(dropped);
        }
    }
    // Every other window of the office, the questions it asks included, innermost first; the
    // terminal's windows, the password notice and the progress of a running routine (a window
    // nobody can close) stay.
    const auto stays = [this](QWidget *w) {
        // A window with customised flags but no close button is treated as a running routine's
        // progress window and is kept.
        return w == this || w == m_logonForm || w == m_bookingForm || w == m_accountForm || w == m_passwordTimeout
               || ((w->windowFlags() & Qt::CustomizeWindowHint) && !(w->windowFlags() & Qt::WindowCloseButtonHint));
    };
    // Modal windows are closed from the top one down. The loop stops at a window that stays, at
    // one that refuses to close, or after 20 rounds, so a modal window that keeps reopening cannot
    // hold it forever.
    for (int guard = 0; guard < 20; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || stays(modal))
            break;
        modal->close();
        if (modal->isVisible())
            break;
    }
    // After that, every other visible dialog or window owned by this one is closed.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !stays(w) && (qobject_cast<QDialog *>(w) || w->parentWidget() == this))
            w->close();
}

bool MainForm::KeySetupPageShowing() const
{
    return currentMainPage() == TabConfiguration && m_configPage->keySetupPageShowing();
}

bool MainForm::USBTestPageShowing() const
{
    return currentMainPage() == TabConfiguration && m_configPage->usbPageShowing();
}

void MainForm::usbTestPageCheck()
{
    const bool showing = USBTestPageShowing();
    // The hook fires only when the answer changes. Switching between two other configuration tabs
    // fires nothing, and so does repeating the same page.
    if (showing == m_usbTestShown)
        return;
    m_usbTestShown = showing;
    m_hooks.USBTestPageChange(showing);
}

KioskView::Form MainForm::activeForm() const
{
    return m_kioskView->activeForm();
}

void MainForm::raiseWindow()
{
    // A minimized window is restored and a hidden one is shown before it is raised and activated.
    if (isMinimized())
        showNormal();
    else if (!isVisible())
        show();
    raise();
    activateWindow();
}

// --- handlers ---

MainForm::MainPage MainForm::currentMainPage() const
{
    // The cast relies on the pages having been added in the MainPage order.
    return MainPage(m_pages->currentIndex());
}

void MainForm::selectMainPage(MainPage page)
{
    m_pages->selectPage(page);
}

void MainForm::MainPageControlChange(int index)
{
    // Configuration mode is entered with the Configuration page and left on any other page, so the
    // mode follows the page exactly.
    if (index == TabConfiguration) {
        m_configMode.enter();
        m_configPage->entered();
    } else {
        m_configMode.leave();
    }
    // At the kOperator level or higher, showing Courts puts the focus on the logon button.
    if (index == TabCourts && m_app.station().CurrentUser.Level >= UserLevels::kOperator)
        m_courtDisplay->logonButton()->setFocus();
    if (index == TabDataFiles)
        m_dataFiles->pageShown();
    usbTestPageCheck();
}

void MainForm::showPasswordTimeout()
{
    // The notice is created once and reused, and each timeout brings it to the front and gives it
    // focus.
    if (!m_passwordTimeout)
        m_passwordTimeout = new PasswordTimeoutNotice(this);
    m_passwordTimeout->show();
    m_passwordTimeout->raise();
    m_passwordTimeout->activateWindow();
    m_passwordTimeout->setFocus();
}

void MainForm::AboutClick()
{
    // The about box is built once, with the year from the station's clock at that moment, and
    // later clicks only show it again.
    if (!m_about) {
        const Station &station = m_app.station();
        m_about = new AboutBox(QCoreApplication::applicationFilePath(), StationApp::version(), station.appPath,
                               station.clock().now().toQDate().year(), this);
    }
    m_about->show();
    m_about->raise();
}

void MainForm::DateTimerTimer()
{
    const DateTime clock = m_app.station().clock().now();
    // The panel shows whole seconds: the text is worked out and written only when the second has
    // moved on (told from the clock's own count, without the time zone's work of a date and time).
    const qint64 ms = DateTime::daysToMs(clock.days());
    const qint64 second = ms / 1000;
    // The next look just after the next second begins (a precise timer never comes early; one
    // that comes before the clock has moved on looks again then): one wake-up a second, and the
    // panel shows each second from its start.
    m_dateTimer.start(int(1000 - (ms % 1000 + 1000) % 1000) + kClockLateMs);
    // An empty panel is always drawn, so the first tick shows a time even when its second matches
    // the one stored.
    if (second == m_clockSecondShown && !m_status->DateTimePanel()->text().isEmpty())
        return;
    m_clockSecondShown = second;
    // The system's formats are asked for once: asking the system costs more than the rest.
    if (m_clockDateFormat.isEmpty()) {
        const QLocale system = QLocale::system();
        m_clockDateFormat = system.dateFormat(QLocale::ShortFormat);
        m_clockTimeFormat = system.timeFormat(QLocale::LongFormat);
    }
    // Only the formats are cached. The locale itself is fetched on each draw, and it is used to
    // write the date and the time.
    const QLocale locale = QLocale::system();
    m_status->DateTimePanel()->setText(locale.toString(clock.toQDate(), m_clockDateFormat) + u' '
                                       + locale.toString(clock.toQTime(), m_clockTimeFormat));
}

void MainForm::toggleHeartbeat()
{
    m_status->toggleHeartbeat();
}

QLabel *MainForm::DateTimePanel() const
{
    return m_status->DateTimePanel();
}
QLabel *MainForm::StatusTimeOutPanel() const
{
    return m_status->StatusTimeOutPanel();
}
QLabel *MainForm::ComputerPanel() const
{
    return m_status->ComputerPanel();
}
QLabel *MainForm::TestExceptPanel() const
{
    return m_courtDisplay->testExceptPanel();
}

void MainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The start-up runs once, after the window has been shown; it ends in the monitoring loop.
    if (!m_activationQueued) {
        m_activationQueued = true;
        m_app.desktopLock().attachWindow(windowHandle());
        QTimer::singleShot(0, this, [this] { m_app.FormActivate(); });
    }
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // FormClose can refuse, which keeps the window open. Only an accepted close reaches the quit
    // hook.
    if (!m_app.FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    quitApplication();
}

void MainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The busy panel is centred again over the new client area.
    m_busyPanel->centre();
}

bool MainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The double click is consumed by returning true, so the panel sees none of it. Every other
    // event passes on to the base class.
    if (watched == m_courtDisplay->testExceptPanel() && event->type() == QEvent::MouseButtonDblClick) {
        m_app.Panel8DblClick();
        return true;
    }
    if (watched == m_courtDisplay->logonButton() && event->type() == QEvent::MouseButtonRelease) {
        // The mouse opens the log-on as a member's mouse does; the button's own click signal
        // would also come from the space bar, which is a key.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Releasing the button outside its rectangle, or with a button other than the left one,
        // does nothing, as with a normal button.
        if (mouse->button() == Qt::LeftButton
            && m_courtDisplay->logonButton()->rect().contains(mouse->position().toPoint()))
            m_hooks.LogonPanelDblClick();
    }
    if (watched == m_courtDisplay->logonButton()
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a key pressed here counts: the release of a key whose press closed another window
        // (Enter in the password dialog) is not a key for the log-on.
        if (event->type() == QEvent::KeyPress) {
            // Auto-repeated releases are ignored. After each real release the recorded key is
            // reset, so only one LogonBtnKeyUp follows each press.
            m_logonKeyPressed = key->key();
        } else if (!key->isAutoRepeat()) {
            const bool pressedHere = m_logonKeyPressed == key->key();
            m_logonKeyPressed = 0;
            if (pressedHere)
                m_hooks.LogonBtnKeyUp();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::UserDefined1Click()
{
    std::unique_ptr<ExcelExport> exporter = m_exportItems->makeExporter();
    // The window runs modal, with the user interface locked while exec runs and unlocked
    // afterwards. The exporter outlives the window because both live until this function returns.
    UserReportsForm window(m_app.data(), m_app.station().dialogs(), *exporter, this);
    window.removeExceptionHandler = [this] { m_app.appException().remove(); };
    window.installExceptionHandler = [this] { m_app.appException().install(); };
    // The hook is told about the window before it runs modal, so a caller can act on it before
    // exec.
    m_hooks.userReportsWindowOpened(window);
    m_app.userLevels().LockUserInterface(true);
    window.exec();
    m_app.userLevels().LockUserInterface(false);
}
