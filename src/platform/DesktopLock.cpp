/*
 * Keeps the lock's switches in one array and, after every change, brings two effects in line with
 * them. applyWindow holds the attached window full-screen and on top while any desktop switch is
 * on, and gives back its saved states and on-top flag once none is. updateFilter installs this
 * object as an application-wide event filter only while a key or right-mouse switch is on.
 * eventFilter then swallows matching key, mouse and context-menu events before any object sees
 * them. install and uninstall only explain that no log-on component exists.
 */
#include "platform/DesktopLock.h"

#include "platform/Dialogs.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

const QString DesktopLock::kNoLogonComponent =
    QStringLiteral("This platform has no system log-on component for the desktop lock: the lock works on this "
                   "program's window only and needs nothing installed.");

DesktopLock::DesktopLock() = default;

DesktopLock::~DesktopLock()
{
    // The held window gets its former state back first; the filter is removed only if it was
    // installed and the application object still exists.
    releaseWindow();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool DesktopLock::install(Dialogs &dialogs)
{
    dialogs.information(kNoLogonComponent);
    return false;
}

bool DesktopLock::uninstall(Dialogs &dialogs)
{
    dialogs.information(kNoLogonComponent);
    return false;
}

void DesktopLock::setSwitch(Switch s, bool on)
{
    // Count is not a switch, and indexing the array with it would reach one past its end.
    if (s == Switch::Count)
        return;
    m_switches[std::size_t(s)] = on;
    // A switch may belong to either group, so both the window and the filter are brought in line
    // after every change.
    applyWindow();
    updateFilter();
}

void DesktopLock::setAllSwitches(bool on)
{
    m_switches.fill(on);
    applyWindow();
    updateFilter();
}

bool DesktopLock::anyOn() const
{
    for (bool on : m_switches)
        if (on)
            return true;
    return false;
}

bool DesktopLock::desktopLocked() const
{
    return isOn(Switch::Desktop) || isOn(Switch::StartButton) || isOn(Switch::TaskBar) || isOn(Switch::TaskBarLinks)
           || isOn(Switch::TaskTray);
}

void DesktopLock::attachWindow(QWindow *window)
{
    if (window == m_window)
        return;
    releaseWindow();
    m_window = window;
    applyWindow();
}

void DesktopLock::applyWindow()
{
    if (!m_window)
        return;
    // The held flag makes the save happen only on the change from unlocked to locked. A second
    // desktop switch turned on later does not overwrite the saved states with the full-screen
    // ones.
    if (desktopLocked() && !m_windowHeld) {
        m_savedStates = m_window->windowStates();
        m_savedOnTop = m_window->flags().testFlag(Qt::WindowStaysOnTopHint);
        m_windowHeld = true;
        m_window->setFlag(Qt::WindowStaysOnTopHint, true);
        m_window->setWindowStates(Qt::WindowFullScreen);
    } else if (!desktopLocked() && m_windowHeld) {
        releaseWindow();
    }
}

void DesktopLock::releaseWindow()
{
    if (!m_windowHeld)
        return;
    // The flag is cleared before the null check, so a window destroyed while held leaves nothing
    // held.
    m_windowHeld = false;
    if (!m_window)
        return;
    m_window->setFlag(Qt::WindowStaysOnTopHint, m_savedOnTop);
    m_window->setWindowStates(m_savedStates);
}

void DesktopLock::updateFilter()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    bool wanted = false;
    for (int i = 0; i < kSwitchCount; ++i) {
        const Switch s = Switch(i);
        // Desktop switches and Other never need the filter: switching on only TaskBar leaves
        // wanted false, while AltF4 makes it true.
        const bool windowOnly = s == Switch::Desktop || s == Switch::StartButton || s == Switch::TaskBar
                                || s == Switch::TaskBarLinks || s == Switch::TaskTray || s == Switch::Other;
        wanted = wanted || (!windowOnly && isOn(s));
    }
    if (wanted && !m_filterInstalled)
        app->installEventFilter(this);
    else if (!wanted && m_filterInstalled)
        app->removeEventFilter(this);
    m_filterInstalled = wanted;
}

bool DesktopLock::swallowsKey(int key, Qt::KeyboardModifiers modifiers) const
{
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
    case Qt::Key_Escape:
        // Alt+Esc and Ctrl+Esc are governed by separate switches.
        return (alt && isOn(Switch::AltEsc)) || (ctrl && isOn(Switch::CtrlEsc));
    case Qt::Key_F4:
        return alt && isOn(Switch::AltF4);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return alt && isOn(Switch::AltEnter);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return alt && isOn(Switch::AltTab);
    case Qt::Key_Menu:
        return isOn(Switch::AppKey);
    case Qt::Key_Delete:
        // Delete is swallowed only when Ctrl and Alt are both held; Ctrl+Delete alone passes.
        return alt && ctrl && isOn(Switch::CtrlAltDel);
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return isOn(Switch::WindowsKeys);
    default:
        // Any other key pressed with Meta, such as Meta+E, is swallowed under the Windows-keys
        // switch.
        return modifiers.testFlag(Qt::MetaModifier) && isOn(Switch::WindowsKeys);
    }
}

bool DesktopLock::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Shortcut overrides are checked by the same rule as presses and releases.
    case QEvent::ShortcutOverride: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (swallowsKey(key->key(), key->modifiers()))
            return true;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Only the right button is swallowed; left and middle clicks pass.
        if (isOn(Switch::RightMouseButton) && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
            return true;
        break;
    case QEvent::ContextMenu:
        if (isOn(Switch::RightMouseButton))
            return true;
        break;
    default:
        break;
    }
    // Events not swallowed go to QObject's default handling, which lets them through.
    return QObject::eventFilter(watched, event);
}
