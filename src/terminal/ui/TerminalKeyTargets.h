#pragma once

#include "devices/KeyTargets.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class CourtLogonForm;
class LogonController;

// The terminal's windows and log-on as the player keypad's key routing sees them: the log-on
// window and its LogonController, and the booking and account windows once they are given.
class TerminalKeyTargets final : public KeyTargets {
public:
    TerminalKeyTargets(LogonController &logon, CourtLogonForm &logonForm);

    // The booking window and which of its inputs has the focus (the slot grid, the date list).
    void setCourtBookingForm(QWidget *form, std::function<bool()> gridFocused, std::function<bool()> dateListFocused);
    void setPlayerAccountForm(QWidget *form) { m_account = form; }

    Window activeWindow() const override;
    QObject *keyReceiver(Window window) const override;
    bool bookingGridFocused() const override { return m_gridFocused && m_gridFocused(); }
    bool bookingDateListFocused() const override { return m_dateListFocused && m_dateListFocused(); }
    bool logonFormShown() const override;
    void DisplayLogonForm(bool fromOffice) override;
    void noteTerminalInput() override;
    void setLogonMethod(const QString &method) override;
    int optionMode() const override;
    int menuLevel() const override;
    void hideErrorPanel() override;
    void CheckFocus() override;
    bool closeAfterError() const override;
    void clearCloseAfterError() override;
    void hideLogonForm() override;
    void cancelLogon() override;
    void RefreshMainMenu(bool clearPanels) override;
    bool memberOptionListFocused() const override;
    bool memberNumberFieldFocused() const override;

private:
    static QObject *focusedIn(QWidget *window);

    LogonController &m_logon;
    QPointer<CourtLogonForm> m_logonForm;
    QPointer<QWidget> m_booking;
    QPointer<QWidget> m_account;
    std::function<bool()> m_gridFocused;
    std::function<bool()> m_dateListFocused;
};
