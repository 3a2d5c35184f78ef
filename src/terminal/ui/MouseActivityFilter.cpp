/*
 * Counts mouse movement over the main window or any of its controls as activity, through a filter
 * installed on the whole application. Mouse tracking is switched on for the window's controls at
 * construction and for later ones when they are polished, and every event passes on unconsumed.
 */
#include "terminal/ui/MouseActivityFilter.h"

#include "terminal/Kiosk.h"

#include <QApplication>
#include <QEvent>

MouseActivityFilter::MouseActivityFilter(Kiosk &kiosk, QWidget *mainWindow, QObject *parent)
    : QObject(parent), m_kiosk(kiosk), m_main(mainWindow)
{
    if (mainWindow) {
        track(mainWindow);
        for (QWidget *child : mainWindow->findChildren<QWidget *>())
            track(child);
    }
    qApp->installEventFilter(this);
}

MouseActivityFilter::~MouseActivityFilter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void MouseActivityFilter::track(QWidget *widget)
{
    if (!widget->hasMouseTracking())
        widget->setMouseTracking(true);
}

bool MouseActivityFilter::eventFilter(QObject *watched, QEvent *event)
{
    // m_main is a QPointer, so it turns null once the main window is destroyed and no more moves
    // are reported.
    if (m_main && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::MouseMove && widget->window() == m_main)
            m_kiosk.MouseMover();
        else if (event->type() == QEvent::Polish && widget->window() == m_main)
            track(widget);  // a control added later
    }
    return QObject::eventFilter(watched, event);
}
