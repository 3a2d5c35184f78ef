/*
 * Tells the kiosk which window is active by comparing QApplication::activeWindow with the windows
 * held in QPointers. An unset or destroyed window is null, and the early return for no active
 * window means it never matches.
 */
#include "terminal/ui/WidgetKioskView.h"

#include <QApplication>

WidgetKioskView::WidgetKioskView(QWidget *mainWindow, QWidget *mainPageControl)
    : m_main(mainWindow), m_pageControl(mainPageControl)
{
}

KioskView::Form WidgetKioskView::activeForm() const
{
    QWidget *active = QApplication::activeWindow();
    if (!active)
        return Form::None;
    if (active == m_main)
        return Form::Main;
    if (active == m_logon)
        return Form::Logon;
    if (active == m_booking)
        return Form::CourtBooking;
    if (active == m_account)
        return Form::PlayerAccount;
    return Form::Other;
}

bool WidgetKioskView::mainWindowActive() const
{
    return m_main && m_main->isActiveWindow();
}

QRect WidgetKioskView::mainPageControlRect() const
{
    // Either widget gone gives an empty QRect.
    if (!m_main || !m_pageControl)
        return {};
    return QRect(m_pageControl->mapTo(m_main, QPoint(0, 0)), m_pageControl->size());
}

QPoint WidgetKioskView::mapToGlobal(const QPoint &point) const
{
    // Without a main window the point comes back unmapped.
    return m_main ? m_main->mapToGlobal(point) : point;
}
