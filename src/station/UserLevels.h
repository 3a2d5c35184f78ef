#pragma once

#include "platform/Hook.h"
#include "station/LevelVisibility.h"

#include <QString>
#include <memory>

class AppException;
class DesktopLock;
class PasswordPrompt;
class Station;
class UserLevelView;

// The station's user levels (TUserLevel; lower is more powerful):
//   -10 closes the main window without the quit question (remote shutdown, booking rebuild),
//    -1 while the password dialog is open,
//     0 an operator of level 0 (and the program itself while it closes),
//     1 "Superuser", 2 "Supervisor", 3 "Operator",
//     4 nobody logged in: "Logon" at start, "Default" (empty password), "Timeout" (idle).
// This class logs operators in and out, applies the level to the main window (through
// UserLevelView), decides the desktop lock for the current user, times out an idle operator and
// disables the menus around long routines.
class UserLevels {
public:
    static constexpr int kCloseWithoutQuestions = -10;
    static constexpr int kPasswordDialogLevel = -1;
    static constexpr int kTopLevel = 0;
    static constexpr int kSuperuser = 1;
    static constexpr int kSupervisor = 2;
    static constexpr int kOperator = 3;
    static constexpr int kTerminalLevel = 4;

    static const QString kTimeoutUserName;             // "Timeout"
    static const QString kConfigurationModeCancelled;  // "Configuration Mode cancelled"

    // `lock` is the station's desktop lock (not owned).
    UserLevels(Station &station, DesktopLock &lock);
    ~UserLevels();

    // The main window (not owned; null: nothing is shown).
    void setView(UserLevelView *view) { m_view = view; }
    // The application's exception handler, put back when a log-in ends configuration mode.
    void setAppException(AppException *handler) { m_appException = handler; }
    struct Hooks {
        // Makes the password dialog of one log-in.
        Hook<std::unique_ptr<PasswordPrompt>()> passwordDialog{"passwordDialog"};
        auto all() { return listHooks(*this, passwordDialog); }
    };
    Hooks &hooks() { return m_hooks; }

    // --- the log-in ---
    // The User menu and a double click on a user-log-on panel of the court display.
    void UserMenuClick() { UserLogon(); }
    void UserLogonPanelADblClick() { UserLogon(); }
    // Focuses the main page control, asks for the password, applies the new level and the
    // desktop lock. The level is applied even when the log-in was cancelled or failed.
    void UserLogon();
    // The log-in dialog (OperatorLogin). True when a user was logged in.
    bool CheckPassword();

    // Applies the current user's level to the main window: the "User logon" logbook line, the
    // visible menus, pages, fields, column and panels, the Courts page, the end of configuration
    // mode, the parked mouse pointer and an empty heartbeat panel. The office windows follow the
    // level (UserLevelView::officeWindowsFollowLevel).
    void SetPasswordLevels();
    // What SetPasswordLevels shows for the current user on this station.
    LevelVisibility visibility() const;

    // The desktop lock for the current user: locked while the user's level is 1 or more, Setup
    // "WinLock Active" is set and the user's "WinLocked" is set; unlocked otherwise. Nothing when
    // the lock is not available on this station.
    void SetWinLockLevel();
    static bool WinLockDecision(int level, bool winLockActive, bool userWinLocked);

    // Once a second: an operator idle for longer than his time-out is replaced by "Timeout" at
    // level 4 and the level applied (the desktop lock stays as it is until the next log-in). While
    // a long routine runs (the menus locked) nobody times out; the idle time starts at its end.
    void CheckUserTimeout();

    // Disables (true) or enables the menus, the member search fields and the main page control
    // around a long routine. The locks are counted (Station::countUserInterfaceLock): a routine
    // that runs inside another's wait locks and unlocks them too, and the menus stay locked until
    // the routine below has ended as well. Unlocking shows the Courts page; the members table stays
    // on the row it stands on. While the monitoring is suspended the controls are left as they are.
    void LockUserInterface(bool lock);

    // "True" or "False".
    static QString BooleanToStr(bool value);

private:
    Hooks m_hooks;
    Station &m_station;
    DesktopLock &m_lock;
    UserLevelView *m_view = nullptr;
    AppException *m_appException = nullptr;
};
