/*
 * Answers the player keypad's key routing from the terminal's windows and log-on controller: which
 * terminal window has the keys, which object in it receives them, and the log-on state the routing
 * reads or changes. Most methods pass straight through to the LogonController and its LogonFlags.
 * activeWindow and keyReceiver work from the application's active window and the widgets held in
 * QPointers, so a destroyed window reads as not set. The booking and account windows count only
 * once setCourtBookingForm and setPlayerAccountForm have given them.
 */
#include "terminal/ui/TerminalKeyTargets.h"

#include "terminal/LogonController.h"
#include "terminal/ui/CourtLogonForm.h"

#include <QApplication>

TerminalKeyTargets::TerminalKeyTargets(LogonController &logon, CourtLogonForm &logonForm)
    : m_logon(logon), m_logonForm(&logonForm)
{
}

void TerminalKeyTargets::setCourtBookingForm(QWidget *form, std::function<bool()> gridFocused,
                                             std::function<bool()> dateListFocused)
{
    m_booking = form;
    m_gridFocused = std::move(gridFocused);
    m_dateListFocused = std::move(dateListFocused);
}

KeyTargets::Window TerminalKeyTargets::activeWindow() const
{
    const QWidget *active = QApplication::activeWindow();
    // The log-on window counts only while it is the active window; unlike the other two, being
    // visible without the keyboard does not make it the target.
    if (active && active == m_logonForm.data())
        return Window::Logon;
    // The account and booking windows lie over the log-on window while they show: the keypad's
    // keys are theirs, also when no window has the keyboard (without a window manager a window
    // can be on the screen before it is the active one).
    if (m_account && (active == m_account.data() || (!active && m_account->isVisible())))
        return Window::PlayerAccount;
    // The account window is tested first, so when both are visible and no window is active, the
    // account window gets the keys.
    if (m_booking && (active == m_booking.data() || (!active && m_booking->isVisible())))
        return Window::CourtBooking;
    // Any other active window, such as the main window, gives None, and keyReceiver then gives
    // nullptr.
    return Window::None;
}

// The window's focus widget receives the keys, or the window itself when nothing in it has focus;
// a null window (a QPointer never set or whose widget is gone) gives nullptr.
QObject *TerminalKeyTargets::focusedIn(QWidget *window)
{
    if (!window)
        return nullptr;
    QWidget *focus = window->focusWidget();
    return focus ? focus : window;
}

QObject *TerminalKeyTargets::keyReceiver(Window window) const
{
    switch (window) {
    case Window::Logon:
        return focusedIn(m_logonForm.data());
    case Window::CourtBooking:
        return focusedIn(m_booking.data());
    case Window::PlayerAccount:
        return focusedIn(m_account.data());
    case Window::None:
        break;
    }
    return nullptr;
}

bool TerminalKeyTargets::logonFormShown() const
{
    return m_logon.windowShowing();
}

void TerminalKeyTargets::DisplayLogonForm(bool fromOffice)
{
    m_logon.DisplayLogonForm(fromOffice);
}

void TerminalKeyTargets::noteTerminalInput()
{
    m_logon.NoteTerminalInput();
}

void TerminalKeyTargets::setLogonMethod(const QString &method)
{
    m_logon.LogonFlags().LogonMethod = method;
}

int TerminalKeyTargets::optionMode() const
{
    return m_logon.LogonFlags().OptionMode;
}

int TerminalKeyTargets::menuLevel() const
{
    return m_logon.LogonFlags().MenuLevel;
}

void TerminalKeyTargets::hideErrorPanel()
{
    m_logon.hideMessage();
}

void TerminalKeyTargets::CheckFocus()
{
    m_logon.CheckFocus();
}

bool TerminalKeyTargets::closeAfterError() const
{
    return m_logon.LogonFlags().CloseAfterError;
}

void TerminalKeyTargets::clearCloseAfterError()
{
    m_logon.LogonFlags().CloseAfterError = false;
}

void TerminalKeyTargets::hideLogonForm()
{
    m_logon.HideLogonForm();
}

void TerminalKeyTargets::cancelLogon()
{
    // Only sets the controller's LogonCancelled flag; nothing is hidden or closed here.
    m_logon.LogonCancelled = true;
}

void TerminalKeyTargets::RefreshMainMenu(bool clearPanels)
{
    m_logon.RefreshMainMenu(clearPanels);
}

bool TerminalKeyTargets::memberOptionListFocused() const
{
    // Both focus tests compare the controller's active control, so they stay false while it
    // reports any other item.
    return m_logon.ActiveControl() == LogonItem::MemberOptionsList;
}

bool TerminalKeyTargets::memberNumberFieldFocused() const
{
    return m_logon.ActiveControl() == LogonItem::MemberNumberEdit;
}
