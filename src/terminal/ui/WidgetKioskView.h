#pragma once

#include "terminal/KioskView.h"

#include <QPointer>
#include <QWidget>

// The kiosk's view of the program's windows: the main window, its page control and the terminal
// windows, compared with the application's active window.
class WidgetKioskView final : public KioskView {
public:
    WidgetKioskView(QWidget *mainWindow, QWidget *mainPageControl);

    // The terminal windows (not owned; the log-on window may be set when it is made).
    void setLogonForm(QWidget *form) { m_logon = form; }
    void setCourtBookingForm(QWidget *form) { m_booking = form; }
    void setPlayerAccountForm(QWidget *form) { m_account = form; }

    Form activeForm() const override;
    bool logonFormExists() const override { return !m_logon.isNull(); }
    bool mainWindowActive() const override;
    QRect mainPageControlRect() const override;
    QPoint mapToGlobal(const QPoint &point) const override;

private:
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_pageControl;
    QPointer<QWidget> m_logon;
    QPointer<QWidget> m_booking;
    QPointer<QWidget> m_account;
};
