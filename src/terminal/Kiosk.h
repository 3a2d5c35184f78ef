#pragma once

#include <QString>

class DesktopLock;
class KioskView;
class MousePointer;
class ScreenSaver;
class Station;

// The behaviour that makes a station an unattended kiosk beside the courts: the screen saver,
// started from the configuration and ended by player input; the installation of the desktop
// lock's log-on component from the club configuration; mouse movement over the main window as
// the operator's activity; the mouse pointer parked out of the way at the terminal levels; and
// whether a development environment runs on the station.
class Kiosk {
public:
    static const QString kActivateScreenSaver;    // "Activate screen saver"
    static const QString kDeactivateScreenSaver;  // "De-activate screen saver"
    static const QString kUninstallQuestion;
    static const QString kUninstalled;
    static const QString kNotUninstalled;
    static const QString kInstallQuestion;
    static const QString kInstalled;
    static const QString kNotInstalled;
    // The pointer's place: this far left of the page control's right edge, this far above its top
    // (on the menu bar).
    static constexpr int kParkLeftOfRight = 15;
    static constexpr int kParkAboveTop = 18;

    // Not owned: the station, its screen saver, desktop lock and mouse pointer.
    Kiosk(Station &station, ::ScreenSaver &screenSaver, DesktopLock &lock, MousePointer &pointer);

    // The windows (not owned; null: no window is active and none exists).
    void setView(KioskView *view) { m_view = view; }

    // Starts (true) or ends (false) the screen saver. Ending does nothing while the log-on, the
    // booking or the account window is the active form (the player is using it), nor while no
    // window is active before the log-on window was ever made.
    void ScreenSaver(bool activate);
    // The button beside "Activate Screen Saver" on the "USB Interface" page.
    void ScreenSaveBtnClick() { ScreenSaver(true); }

    // The "Install WinLock" button: offers to install or to remove the desktop lock's log-on
    // component and reports the outcome.
    void InstallWinLockBtnClick();

    // The mouse moved over the main window or one of its controls: operator activity, recorded
    // while the operator has a time-out.
    void MouseMover();

    // Parks the mouse pointer on the main window's menu bar, near its right edge, when the main
    // window is the active window and the station is left to the terminal levels (3 and 4).
    void PositionMouse();

    // Whether a development environment runs on this station.
    bool IDELoaded() const;

private:
    Station &m_station;
    ::ScreenSaver &m_screenSaver;
    DesktopLock &m_lock;
    MousePointer &m_pointer;
    KioskView *m_view = nullptr;
};
