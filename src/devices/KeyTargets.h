#pragma once

#include <QString>

class QObject;

// What the routing of the player keypad's keys asks of the terminal's windows and log-on state:
// which window is active, where its focus lies, and the log-on steps a key starts. The program's
// windows fill it; tests give their own over plain widgets.
class KeyTargets {
public:
    // The terminal windows a key may be meant for.
    enum class Window {
        None,           // none of them (or no window) is the active form
        Logon,          // the log-on window
        CourtBooking,   // the terminal booking window
        PlayerAccount,  // the player account window
    };

    virtual ~KeyTargets() = default;

    // The active form among the terminal windows (while no window is active, the account or the
    // booking window when it shows).
    virtual Window activeWindow() const = 0;
    // The widget that receives a key typed into a window: the window's focused widget (the
    // window itself when nothing in it has the focus); null when the window does not exist.
    virtual QObject *keyReceiver(Window window) const = 0;

    // --- the booking window ---
    virtual bool bookingGridFocused() const = 0;
    virtual bool bookingDateListFocused() const = 0;

    // --- the log-on window and the terminal's log-on state ---
    virtual bool logonFormShown() const = 0;
    // Opens the log-on window for a new log-on (from the terminal, not the office).
    virtual void DisplayLogonForm(bool fromOffice) = 0;
    // The terminal's last input (the log-on's activity time) is now.
    virtual void noteTerminalInput() = 0;
    // How the log-on started ("using keypad").
    virtual void setLogonMethod(const QString &method) = 0;
    // The option menu's mode: -1 while no option menu is up.
    virtual int optionMode() const = 0;
    // The option list's level: above 0 CLR goes back to the main menu.
    virtual int menuLevel() const = 0;
    virtual void hideErrorPanel() = 0;
    // Gives the focus back to the log-on's current input.
    virtual void CheckFocus() = 0;
    // The log-on is marked to close after an error.
    virtual bool closeAfterError() const = 0;
    virtual void clearCloseAfterError() = 0;
    virtual void hideLogonForm() = 0;
    // Marks the log-on being entered as cancelled (CLR).
    virtual void cancelLogon() = 0;
    virtual void RefreshMainMenu(bool clearPanels) = 0;
    virtual bool memberOptionListFocused() const = 0;
    virtual bool memberNumberFieldFocused() const = 0;
};
