/*
 * Turns a station into an unattended kiosk through the four references it is given and a view that
 * may be absent. Starting the screen saver logs and activates it. Ending it first asks the view
 * which form is active and leaves the player windows alone. The lock button takes the operator
 * through confirm dialogs and reports the outcome. Mouse movement stamps the current user's
 * activity. Without a view the kiosk never ends the screen saver or moves the pointer.
 */
#include "terminal/Kiosk.h"

#include "database/Station.h"
#include "platform/DesktopLock.h"
#include "platform/DevelopmentEnvironment.h"
#include "platform/MousePointer.h"
#include "platform/ScreenSaver.h"
#include "terminal/KioskView.h"

const QString Kiosk::kActivateScreenSaver = QStringLiteral("Activate screen saver");
const QString Kiosk::kDeactivateScreenSaver = QStringLiteral("De-activate screen saver");
const QString Kiosk::kUninstallQuestion =
    QStringLiteral("Windows Locking Feature IS installed - Do you wish to uninstall this feature?");
const QString Kiosk::kUninstalled = QStringLiteral("The Windows Locking Feature has been successfully uninstalled.");
const QString Kiosk::kNotUninstalled =
    QStringLiteral("The Windows Locking Feature has NOT been successfully uninstalled.");
const QString Kiosk::kInstallQuestion =
    QStringLiteral("Windows Locking Feature is NOT installed - Do you wish to install this feature?");
const QString Kiosk::kInstalled = QStringLiteral("The Windows Locking Feature has been successfully installed.");
const QString Kiosk::kNotInstalled = QStringLiteral("The Windows Locking Feature has NOT been successfully installed.");

namespace {

constexpr int kKeypadTraceCategory = 98;  // appended to the newest logbook row
// Starting the screen saver is logged under this category, ending it under the keypad one.
constexpr int kTerminalTraceCategory = 99;

}  // namespace

Kiosk::Kiosk(Station &station, ::ScreenSaver &screenSaver, DesktopLock &lock, MousePointer &pointer)
    : m_station(station), m_screenSaver(screenSaver), m_lock(lock), m_pointer(pointer)
{
}

void Kiosk::ScreenSaver(bool activate)
{
    if (activate) {
        m_station.AddLogbookEntry(kActivateScreenSaver, kTerminalTraceCategory);
        m_screenSaver.activate();
        return;
    }
    // Without a view the form is None, and the None case below then returns, so nothing is ended.
    const KioskView::Form form = m_view ? m_view->activeForm() : KioskView::Form::None;
    switch (form) {
    case KioskView::Form::Logon:
    case KioskView::Form::CourtBooking:
    case KioskView::Form::PlayerAccount:
        return;
    case KioskView::Form::None:
        // No active window counts as the log-on window while that window was never made.
        if (!m_view || !m_view->logonFormExists())
            return;
        break;
    // Main and Other reach here, as does None once the log-on window exists.
    default:
        break;
    }
    m_station.AddLogbookEntry(kDeactivateScreenSaver, kKeypadTraceCategory);
    m_screenSaver.deactivate();
}

void Kiosk::InstallWinLockBtnClick()
{
    Dialogs &dialogs = m_station.dialogs();
    // Where there is nothing to install, one message says what the lock does here.
    if (!m_lock.logonComponentExists()) {
        dialogs.information(DesktopLock::kNoLogonComponent);
        return;
    }
    // A declined confirmation returns with no message and leaves the component as it stands.
    if (m_lock.logonComponentInstalled()) {
        if (!dialogs.confirm(kUninstallQuestion))
            return;
        if (m_lock.uninstall(dialogs))
            dialogs.information(kUninstalled);
        else
            dialogs.warning(kNotUninstalled);
        return;
    }
    if (!dialogs.confirm(kInstallQuestion))
        return;
    if (m_lock.install(dialogs))
        dialogs.information(kInstalled);
    else
        dialogs.warning(kNotInstalled);
}

void Kiosk::MouseMover()
{
    TUser &user = m_station.CurrentUser;
    // A time-out of zero or below leaves LastActivity untouched.
    if (user.Timeout > 0)
        user.LastActivity = m_station.clock().now();
}

void Kiosk::PositionMouse()
{
    if (!m_view)
        return;
    if (m_view->activeForm() != KioskView::Form::Main || !m_view->mainWindowActive())
        return;
    if (m_station.CurrentUser.Level <= 2)
        return;
    const QRect page = m_view->mainPageControlRect();
    // With a page 800 wide and its top at 30, the point is (785, 12) in the main window, then
    // mapped to the screen.
    const QPoint park(page.width() - kParkLeftOfRight, page.top() - kParkAboveTop);
    m_pointer.setPos(m_view->mapToGlobal(park));
}

bool Kiosk::IDELoaded() const
{
    return DevelopmentEnvironment::IDELoaded();
}
