#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <array>

class Dialogs;

// The desktop lock of a kiosk station: switches against task switching, the system keys, the
// desktop and its task bar, and the right mouse button. The program decides when to lock
// (UserLevels::SetWinLockLevel); this layer keeps the switches and applies what the platform
// allows:
//  - the desktop switches (desktop, start button, task bar, its links and tray) hold the
//    attached window full-screen and on top of the other windows, so nothing of the desktop can
//    be reached with the mouse; switching them off gives the window its former state back;
//  - the key switches swallow their keys (Alt+F4, Alt+Tab, the Windows keys ...) wherever in the
//    program they arrive, and the right-mouse switch swallows right clicks and context menus.
// The key switches work inside the program rather than by grabbing the keyboard: a grab would
// also take the keys from the program's own dialogs (the operator's password dialog among them).
// Keys that the window manager takes for itself before the program sees them stay with it.
//
// Some desktops offer a system log-on component that starts the locked program instead of the
// desktop; none exists on this platform, so the lock needs none: it is available as soon as the
// program runs, reports its log-on component as not installed, and install and uninstall say why
// they cannot succeed.
class DesktopLock : public QObject {
public:
    enum class Switch {
        AltEsc,
        AltF4,
        AltEnter,
        AltTab,
        AppKey,  // the application (context menu) key
        CtrlAltDel,
        CtrlEsc,
        Desktop,
        StartButton,
        TaskBar,
        TaskBarLinks,
        TaskTray,
        WindowsKeys,
        Other,  // the lock's one further switch; nothing on this platform
        RightMouseButton,
        Count
    };
    static constexpr int kSwitchCount = int(Switch::Count);

    static const QString kNoLogonComponent;

    DesktopLock();
    ~DesktopLock() override;

    // Whether the lock can act on this station.
    bool available() const { return m_available; }
    // For tests and stations that must never be locked.
    void setAvailable(bool available) { m_available = available; }

    // --- the system log-on component ---
    // Whether this platform has one at all (not here).
    bool logonComponentExists() const { return false; }
    bool logonComponentInstalled() const { return false; }
    // Both show the reason on `dialogs` and answer failure.
    bool install(Dialogs &dialogs);
    bool uninstall(Dialogs &dialogs);

    // The option that would start the program instead of the desktop at the next system start.
    bool startInsteadOfDesktop() const { return m_startInsteadOfDesktop; }
    void setStartInsteadOfDesktop(bool on) { m_startInsteadOfDesktop = on; }

    // --- the switches ---
    bool isOn(Switch s) const { return m_switches[std::size_t(s)]; }
    void setSwitch(Switch s, bool on);
    void setAllSwitches(bool on);
    // Whether any switch is on.
    bool anyOn() const;
    // Whether the desktop switches hold the window (full-screen, on top).
    bool desktopLocked() const;

    // The window the desktop switches hold (not owned; may be null). Attaching applies the
    // current switches to it; a window attached before is first given its state back.
    void attachWindow(QWindow *window);
    QWindow *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyWindow();
    void releaseWindow();
    void updateFilter();
    bool swallowsKey(int key, Qt::KeyboardModifiers modifiers) const;

    bool m_available = true;
    bool m_startInsteadOfDesktop = false;
    std::array<bool, kSwitchCount> m_switches{};
    QPointer<QWindow> m_window;
    bool m_windowHeld = false;
    Qt::WindowStates m_savedStates;
    bool m_savedOnTop = false;
    bool m_filterInstalled = false;
};
