#pragma once

#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/TerminalKeyTargets.h"

#include <functional>

class CourtBooking;
class CourtLogonForm;
class LogonController;
class MemberOptions;
class PlayerAccount;
class PlayerAccountForm;
class Station;

// The terminal's three windows joined to the terminal's logic, as the program runs them: the
// log-on window is the log-on's view; the option menu opens the booking and the account window,
// which take the log-on window off the top while they show and build the menu again when they
// close, the keyboard going back to the log-on window's input; the log-on's idle time-out hides
// them; and the player keypad reaches all three through the key targets. Made once by the program (and by the tests, the same way); the destructor
// leaves every hook it set empty.
class TerminalWindows {
public:
    struct Parts {
        Station &station;
        LogonController &logon;
        MemberOptions &options;
        CourtBooking &booking;
        PlayerAccount &account;
        CourtLogonForm &logonForm;
        CourtBookingForm &bookingForm;
        PlayerAccountForm &accountForm;
    };

    // stayOnTop: the log-on window stays on top (not while a development environment runs).
    // bookingTimers: the booking window's message timer (default: a Qt timer).
    TerminalWindows(const Parts &parts, bool stayOnTop, CourtBookingForm::TimerFactory bookingTimers = {});
    ~TerminalWindows();
    TerminalWindows(const TerminalWindows &) = delete;
    TerminalWindows &operator=(const TerminalWindows &) = delete;

    // The daily close starts: the account and booking windows close, then the log-on window
    // (which ends a log-on in progress).
    void CloseSubForms();
    // What the player keypad's key routing sends keys to.
    TerminalKeyTargets &keyTargets() { return m_targets; }
    // An on-screen key of the booking window: its keystroke through the key routing.
    void setBookingKeySender(std::function<void(int keyNumber, int table)> sender);

private:
    Parts m_parts;
    TerminalKeyTargets m_targets;
};
