/*
 * Wires the log-on, booking and account windows to the log-on controller, member options and key
 * targets through function hooks. The constructor binds each form to its logic and gives both
 * sub-windows the same two hooks: one takes the log-on window off the top, the other rebuilds the
 * member menu. It also lets the controller hide the sub-windows on time-out and feed booking
 * dates, and lets the option menu open them for the logged-on member. The hooks capture references
 * to the parts, so the parts must outlive this object; the destructor empties the hooks it set.
 */
#include "terminal/ui/TerminalWindows.h"

#include "terminal/LogonController.h"
#include "terminal/MemberOptions.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/PlayerAccountForm.h"

TerminalWindows::TerminalWindows(const Parts &parts, bool stayOnTop, CourtBookingForm::TimerFactory bookingTimers)
    : m_parts(parts), m_targets(parts.logon, parts.logonForm)
{
    LogonController &logon = parts.logon;
    CourtLogonForm &logonForm = parts.logonForm;
    CourtBookingForm &bookingForm = parts.bookingForm;
    PlayerAccountForm &accountForm = parts.accountForm;

    logonForm.setController(&logon);
    logonForm.setStayOnTop(stayOnTop);
    bookingForm.bind(parts.station, parts.booking, std::move(bookingTimers));
    accountForm.bind(parts.account);

    // onTop && stayOnTop: a sub-window can always take the log-on window off the top, but asking
    // it back on top does nothing when stayOnTop was false.
    const auto logonStaysOnTop = [&logonForm, stayOnTop](bool onTop) { logonForm.setStayOnTop(onTop && stayOnTop); };
    const auto setupMemberOptions = [&logon, &logonForm](int mode) {
        // A window closing after the log-on ended has no menu to go back to.
        if (logon.LogonFlags().MemberNo > 0)
            logon.SetupMemberOptions(mode);
        // Whatever a window manager does (or, without one, does not do) with the keyboard, it goes
        // back to the log-on window's input.
        if (logonForm.isVisible())
            logonForm.takeKeyboard();
    };
    bookingForm.hooks().LogonStaysOnTop = logonStaysOnTop;
    bookingForm.hooks().SetupMemberOptions = setupMemberOptions;
    accountForm.hooks().LogonStaysOnTop = logonStaysOnTop;
    accountForm.hooks().SetupMemberOptions = setupMemberOptions;

    // The lambdas ask the booking form on each call, so the key targets see its focus as it is
    // when a key arrives.
    m_targets.setCourtBookingForm(
        &bookingForm, [&bookingForm] { return bookingForm.gridFocused(); },
        [&bookingForm] { return bookingForm.dateListFocused(); });
    m_targets.setPlayerAccountForm(&accountForm);

    LogonController::Hooks &logonHooks = logon.hooks();
    logonHooks.HideCourtBookingForm = [&bookingForm] { bookingForm.hideForTimeout(); };
    logonHooks.HidePlayerAccountForm = [&accountForm] { accountForm.hideForTimeout(); };
    logonHooks.ShowBookingDates = [&bookingForm](const QStringList &dates, int panelHeight) {
        bookingForm.setBookingDates(dates, panelHeight);
    };
    MemberOptions::Hooks &optionHooks = parts.options.hooks();
    // The member number is read from the log-on flags when the menu opens a window, not when the
    // hook is set, so each opening is for the member logged on at that moment.
    optionHooks.ShowCourtBookingForm = [&bookingForm, &logon](bool oneDay) {
        bookingForm.showForMember(logon.LogonFlags().MemberNo, oneDay);
    };
    optionHooks.ShowPlayerAccountForm = [&accountForm, &logon] {
        accountForm.showForMember(logon.LogonFlags().MemberNo, logon.LogonFlags().MemberName);
    };
}

// Resetting the forms' hooks to {} also clears AddWINKey from setBookingKeySender; the
// controller's and options' other hooks are left as they are.
TerminalWindows::~TerminalWindows()
{
    LogonController::Hooks &logonHooks = m_parts.logon.hooks();
    logonHooks.HideCourtBookingForm = nullptr;
    logonHooks.HidePlayerAccountForm = nullptr;
    logonHooks.ShowBookingDates = nullptr;
    MemberOptions::Hooks &optionHooks = m_parts.options.hooks();
    optionHooks.ShowCourtBookingForm = nullptr;
    optionHooks.ShowPlayerAccountForm = nullptr;
    m_parts.bookingForm.hooks() = {};
    m_parts.accountForm.hooks() = {};
}

// Replaces any sender set before.
void TerminalWindows::setBookingKeySender(std::function<void(int keyNumber, int table)> sender)
{
    m_parts.bookingForm.hooks().AddWINKey = std::move(sender);
}

void TerminalWindows::CloseSubForms()
{
    // Each of the first two goes back to the log-on window as it closes, which then closes too.
    for (QWidget *form :
         std::initializer_list<QWidget *>{&m_parts.accountForm, &m_parts.bookingForm, &m_parts.logonForm})
        if (form->isVisible())
            form->hide();
}
