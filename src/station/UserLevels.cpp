#include "station/UserLevels.h"

#include "station/AppException.h"
#include "database/Dataset.h"
#include "station/OperatorLogin.h"
#include "station/PasswordPrompt.h"
#include "database/SData.h"
#include "database/Station.h"
#include "station/UserLevelView.h"
#include "platform/DesktopLock.h"

#include <cmath>

const QString UserLevels::kTimeoutUserName = QStringLiteral("Timeout");
const QString UserLevels::kConfigurationModeCancelled = QStringLiteral("Configuration Mode cancelled");

namespace {

constexpr int kUserLogonCategory = 3;
constexpr int kConfigurationCategory = 4;

}  // namespace

UserLevels::UserLevels(Station &station, DesktopLock &lock) : m_station(station), m_lock(lock) {}

UserLevels::~UserLevels() = default;

QString UserLevels::BooleanToStr(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

void UserLevels::UserLogon()
{
    if (m_view)
        m_view->focusMainPageControl();
    CheckPassword();
    SetPasswordLevels();
    SetWinLockLevel();
}

bool UserLevels::CheckPassword()
{
    std::unique_ptr<PasswordPrompt> dialog = m_hooks.passwordDialog();
    if (!dialog)
        return false;
    OperatorLogin login(m_station);
    return login.CheckPassword(*dialog);
}

LevelVisibility UserLevels::visibility() const
{
    return LevelVisibility::forLevel(m_station.CurrentUser.Level, m_station.isMaster);
}

void UserLevels::SetPasswordLevels()
{
    const TUser &user = m_station.CurrentUser;
    m_station.AddLogbookEntry(QStringLiteral("User logon - Name: ") + user.Name + QStringLiteral("  Level: ")
                                  + QString::number(user.Level) + QStringLiteral("  Locked: ")
                                  + BooleanToStr(user.WinLocked),
                              kUserLogonCategory);
    if (m_view) {
        m_view->applyLevelVisibility(visibility());
        m_view->officeWindowsFollowLevel(user.Level);
        m_view->showCourtsPage();
        m_view->focusMainPageControl();
    }
    // A log-in ends configuration mode as leaving the configuration page does.
    if (m_station.configurationMode) {
        if (m_appException)
            m_appException->install();
        m_station.AddLogbookEntry(kConfigurationModeCancelled, kConfigurationCategory);
    }
    m_station.configurationMode = false;
    if (m_view) {
        m_view->PositionMouse();
        m_view->clearHeartbeatPanel();
    }
}

bool UserLevels::WinLockDecision(int level, bool winLockActive, bool userWinLocked)
{
    return level >= 1 && winLockActive && userWinLocked;
}

void UserLevels::SetWinLockLevel()
{
    if (!m_lock.available())
        return;
    bool winLockActive = false;
    if (m_station.hasData()) {
        Dataset &setup = m_station.data().SetupTable();
        if (setup.isActive() && !setup.isEmpty())
            winLockActive = setup.fieldByName(QStringLiteral("WinLock Active")).asBool();
    }
    const TUser &user = m_station.CurrentUser;
    const bool lock = WinLockDecision(user.Level, winLockActive, user.WinLocked);
    m_lock.setStartInsteadOfDesktop(false);
    m_lock.setAllSwitches(lock);
}

void UserLevels::CheckUserTimeout()
{
    TUser &user = m_station.CurrentUser;
    // The loop's passes go on while the password dialog is open; the operator being replaced
    // there is decided by the dialog, not by his idle time.
    if (user.Level == kPasswordDialogLevel)
        return;
    if (user.Timeout <= 0)
        return;
    // An operator waiting for a long routine he started is not idle; his idle time starts when
    // the routine ends.
    if (m_station.UserInterfaceLocked)
        return;
    // In whole milliseconds, so that a time-out of exactly N seconds is not decided by the
    // rounding of the day fractions.
    if (DateTime::msBetween(user.LastActivity, m_station.clock().now()) <= DateTime::daysToMs(user.Timeout))
        return;
    user.Level = kTerminalLevel;
    user.Name = kTimeoutUserName;
    user.WinLocked = true;
    user.Timeout = 0;
    SetPasswordLevels();
}

void UserLevels::LockUserInterface(bool lock)
{
    if (!m_station.countUserInterfaceLock(lock))
        return;
    if (!m_station.monitoringSuspended && m_view)
        m_view->setUserInterfaceEnabled(!lock);
    if (lock)
        return;
    if (m_station.CurrentUser.Timeout > 0)
        m_station.CurrentUser.LastActivity = m_station.clock().now();
    // The register stays on the member it was on (or the one the routine went back to).
    if (m_view)
        m_view->showCourtsPage();
}
