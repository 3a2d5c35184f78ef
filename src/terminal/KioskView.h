#pragma once

#include <QPoint>
#include <QRect>

// What the kiosk behaviour asks of the windows: which of them is active and where the main
// window's page control lies. The main window provides it (WidgetKioskView); tests give their own.
class KioskView {
public:
    // The application's active form.
    enum class Form {
        None,           // no window of the program is active
        Main,           // MainForm
        Logon,          // LogonForm, the terminal's log-on window
        CourtBooking,   // CourtBookingForm
        PlayerAccount,  // PlayerAccountForm
        Other,          // any other window of the program (member form, a report ...)
    };

    virtual ~KioskView() = default;
    virtual Form activeForm() const = 0;
    // Whether the log-on window has been made (it is made on demand).
    virtual bool logonFormExists() const = 0;
    // Whether the main window has the input focus among the top-level windows of the desktop.
    virtual bool mainWindowActive() const = 0;
    // The main page control's rectangle in the main window's own coordinates.
    virtual QRect mainPageControlRect() const = 0;
    // A point of the main window in screen coordinates.
    virtual QPoint mapToGlobal(const QPoint &point) const = 0;
};
