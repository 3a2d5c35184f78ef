#pragma once

#include "app/ConfigurationMode.h"
#include "app/MainView.h"
#include "app/ui/BusyForm.h"
#include "platform/Hook.h"
#include "station/StationStatusView.h"
#include "station/UserLevelView.h"
#include "backup/ui/SaveFolderDialog.h"
#include "terminal/KioskView.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>

class AboutBox;
class BackupMenu;
class ExportMenu;
class UserReportsForm;
class BackupService;
class BookingRecord;
class BusyPanel;
class ConfigurationPage;
class ConnectionPanel;
class CourtCaptions;
class CourtDisplay;
class CourtPanelsModel;
class DataFilesPage;
class DevicePagesModel;
class MemberDetailsForm;
class MembersPage;
class OperatorActivityFilter;
class Office;
class OfficeRoutinesMenu;
class PageControl;
class PasswordTimeoutNotice;
class QAction;
class QLabel;
class QMenu;
class StationApp;
class StatusBarPanels;
class WidgetKioskView;
class Wiring;

// The club program's one main window: the court display, the members, the configuration and
// the data browser share it. It shows; the start-up, close and restart rules are the station's
// (StationApp), the levels' (UserLevels) and the stations' (StationStatus), which it calls and
// which reach it through the views it implements.
//
// Main pages and their Tags (shown while the Tag is at least the user level): "Courts" 3,
// "Members" 3, "Configuration" 1, "Data Files" 1. At the terminal level no tab and no menu is
// shown, only the court display. While the Configuration page is the page shown the station is
// in configuration mode.
class MainForm : public QMainWindow, public MainView, public UserLevelView, public StationStatusView {
    Q_OBJECT
public:
    enum MainPage { TabCourts, TabMembers, TabConfiguration, TabDataFiles };

    explicit MainForm(StationApp &app, QWidget *parent = nullptr);
    ~MainForm() override;

    // What the window calls in the parts the program joins to it.
    struct Hooks {
        // The application is to end (the window closed or the program restarting).
        Hook<void()> onQuit{"onQuit"};
        // A mouse click on the log-on button of the Courts page: the terminal's log-on window, as
        // a member opens it with the mouse.
        Hook<void()> LogonPanelDblClick{"LogonPanelDblClick"};
        // A key released on the log-on button.
        Hook<void()> LogonBtnKeyUp{"LogonBtnKeyUp"};
        // The USB test page (see USBTestPageShowing) became the page shown (true) or was left
        // (false), by a person or as a program step.
        Hook<void(bool showing)> USBTestPageChange{"USBTestPageChange"};
        // Called with the report window of UserDefined1Click before it is shown: its "Print
        // Report" (tests drive the window from here).
        Hook<void(UserReportsForm &)> userReportsWindowOpened{"userReportsWindowOpened"};
        auto all()
        {
            return listHooks(*this, onQuit, LogonPanelDblClick, LogonBtnKeyUp, USBTestPageChange,
                             userReportsWindowOpened);
        }
    };
    Hooks &hooks() { return m_hooks; }

    // --- MainView ---
    void prepareOnCreate() override;
    void ResetBusyPanel() override;
    void showCourtHints(bool show) override;
    void showOptionalPages(bool internetActivity, bool exceptionReporting) override;
    void showStartPages() override;
    void setMainTitle(const QString &title) override;
    void setComputerPanel(const QString &text) override;
    void showShareWarning(const QString &text) override;
    void showStandingWarnings(const QStringList &warnings) override;
    // A click on the standing warnings' panel: an operator who is logged on is shown them and
    // may mark them seen.
    void StandingWarningClick();
    void FocusLogonButton() override;
    bool KeySetupPageShowing() const override;
    void requestClose() override;
    WindowState windowState() const override;
    void quitApplication() override;

    // --- UserLevelView ---
    void applyLevelVisibility(const LevelVisibility &visibility) override;
    void showCourtsPage() override;
    void focusMainPageControl() override;
    void PositionMouse() override;
    void clearHeartbeatPanel() override;
    void setUserInterfaceEnabled(bool enabled) override;
    void officeWindowsFollowLevel(int level) override;

    // --- StationStatusView ---
    void showComputerPanel(const QString &text, bool alarm) override;
    void hideSessionWindows() override;
    void showBusyPanel(const QString &text, int progressMaximum) override;
    void setBusyProgress(int position) override;
    void hideBusyPanel() override;
    void showWriteFailure(const QString &text) override;
    void showConnectionState(const QString &text) override;
    void showMasterAlert(const QString &text) override;

    // --- what the other parts of the program bind ---
    // The court panels' colours and the doors, day/night and board panels; the session captions.
    void bindCourtPanels(CourtPanelsModel *panels);
    void bindCourtCaptions(CourtCaptions *captions);
    // The booking record places today's booking cursor for the rows the court display shows.
    void bindBookingRecord(BookingRecord *record);
    // The trace lists and key pictures of the configuration's USB and keypad pages.
    void bindDevicePages(DevicePagesModel *pages);
    // The office's rules: the Categories page's update buttons, with this window's busy panel;
    // the year end and the member maintenance in the Utilities and Maintenance menus. What is set
    // on the office goes through `wiring` when one is given, which takes it back.
    void bindOffice(Office &office, Wiring *wiring = nullptr);
    OfficeRoutinesMenu *officeRoutinesMenu() const { return m_officeRoutines; }
    // A right click on the lights-account browser: the selected rows reversed (levels 0 and 1).
    void AccountGridMouseUp(Office &office);
    // The terminal windows (the kiosk's active-form test, hidden for exclusive use) and the member
    // form (hidden for exclusive use). Not owned.
    void setTerminalForms(QWidget *logonForm, QWidget *bookingForm, QWidget *accountForm);
    void setMemberForm(MemberDetailsForm *memberForm);
    // The USB test page (Configuration, Hardware, USB Interface) is the page shown: the lights
    // switching leaves the outputs to the test.
    bool USBTestPageShowing() const;
    // The program's window that is the application's active window (the kiosk's test).
    KioskView::Form activeForm() const;

    // Brings the window to the front, restored when minimised (a second copy asked for it).
    void raiseWindow();

    // --- handlers ---
    // The main page was changed by a person (a click on its tab).
    void MainPageControlChange(int index);
    // Shows a main page as a person's click would (its change handling runs).
    void selectMainPage(MainPage page);
    void AboutClick();
    // The password dialog confirmed itself after its time-out: the notice that says so and takes
    // the keys still being typed.
    void showPasswordTimeout();
    QWidget *passwordTimeoutNotice() const { return m_passwordTimeout; }
    // The 500 ms clock tick: the date and time in the clock panel.
    void DateTimerTimer();
    // One session pass ran: the heartbeat panel changes colour.
    void toggleHeartbeat();

    // --- parts ---
    PageControl *MainPageControl() const { return m_pages; }
    MainPage currentMainPage() const;
    CourtDisplay *courtDisplay() const { return m_courtDisplay; }
    MembersPage *membersPage() const { return m_membersPage; }
    ConfigurationPage *configurationPage() const { return m_configPage; }
    DataFilesPage *dataFilesPage() const { return m_dataFiles; }
    StatusBarPanels *statusPanels() const { return m_status; }
    BusyPanel *busyPanel() const { return m_busyPanel; }
    ConnectionPanel *connectionPanel() const { return m_connectionPanel; }
    BusyForm &busyForm() { return m_busyForm; }
    BackupService &backupService() const { return *m_backup; }
    AboutBox *aboutBox() const { return m_about; }

    // The status bar.
    QLabel *DateTimePanel() const;
    QLabel *StatusTimeOutPanel() const;
    QLabel *ComputerPanel() const;
    QLabel *TestExceptPanel() const;

    // The menus: the routines of the other parts add their items.
    QAction *UserMenu() const { return m_userAction; }
    QMenu *ReportsMenu() const { return m_reportsMenu; }
    QMenu *ExportDataMenu() const { return m_exportMenu; }
    ExportMenu *exportMenu() const { return m_exportItems; }
    // "&User Defined Reports or Export": the report window, modal, with the menus locked.
    void UserDefined1Click();
    QMenu *BulkEMailMenu() const { return m_bulkMenu; }
    QMenu *UtilitiesMenu() const { return m_utilitiesMenu; }
    QMenu *MaintenanceMenu() const { return m_maintenanceMenu; }
    QAction *AboutMenu() const { return m_aboutAction; }
    QAction *ExitMenu() const { return m_exitAction; }
    QAction *Restart1() const { return m_restartAction; }
    // Maintenance, "Post Balances" (made by bindOffice).
    QAction *PostBalances1() const { return m_postBalancesAction; }
    BackupMenu *backupMenu() const { return m_backupMenu; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The status bar's message: the lost database first, then no master, then failing writes.
    void showStationAlert();
    QString m_connectionAlert;
    QString m_masterAlert;
    QString m_writeAlert;

    void buildMenus();
    void updateMenuBar();
    // Reports a change of USBTestPageShowing through USBTestPageChange.
    void usbTestPageCheck();

    StationApp &m_app;
    Hooks m_hooks;
    ConfigurationMode m_configMode;
    QTimer m_dateTimer;
    BusyForm m_busyForm;
    SaveFolderDialog m_saveFolder;
    std::unique_ptr<BackupService> m_backup;

    PageControl *m_pages = nullptr;
    CourtDisplay *m_courtDisplay = nullptr;
    BookingRecord *m_bookingRecord = nullptr;
    MembersPage *m_membersPage = nullptr;
    ConfigurationPage *m_configPage = nullptr;
    DataFilesPage *m_dataFiles = nullptr;
    StatusBarPanels *m_status = nullptr;
    BusyPanel *m_busyPanel = nullptr;
    ConnectionPanel *m_connectionPanel = nullptr;
    AboutBox *m_about = nullptr;          // made once, kept until the window goes
    QPointer<QWidget> m_passwordTimeout;  // deletes itself when closed

    QAction *m_userAction = nullptr;
    QMenu *m_reportsMenu = nullptr;
    QMenu *m_exportMenu = nullptr;
    ExportMenu *m_exportItems = nullptr;
    QMenu *m_bulkMenu = nullptr;
    QMenu *m_utilitiesMenu = nullptr;
    QMenu *m_maintenanceMenu = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_restartAction = nullptr;
    QAction *m_postBalancesAction = nullptr;
    BackupMenu *m_backupMenu = nullptr;
    OfficeRoutinesMenu *m_officeRoutines = nullptr;

    std::unique_ptr<WidgetKioskView> m_kioskView;
    OperatorActivityFilter *m_activityFilter = nullptr;
    QPointer<QWidget> m_logonForm;
    QPointer<QWidget> m_bookingForm;
    QPointer<QWidget> m_accountForm;
    QPointer<MemberDetailsForm> m_memberForm;
    bool m_activationQueued = false;
    // The second the clock panel shows (DateTimerTimer), and how long after a second's start it
    // looks at the clock.
    qint64 m_clockSecondShown = -1;
    static constexpr int kClockLateMs = 2;
    QString m_clockDateFormat;
    QString m_clockTimeFormat;
    bool m_usbTestShown = false;
    int m_logonKeyPressed = 0;  // the key last pressed on the log-on button, until released
};
