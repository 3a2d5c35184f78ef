/*
 * Counts spontaneous input in any widget (mouse moves, button presses, double-clicks, the wheel,
 * key presses and shortcut overrides) as operator activity, through an application-wide filter.
 * Tracking is switched on for every widget that exists at construction and for later ones on
 * Polish, and no event is consumed.
 */
#include "terminal/ui/OperatorActivityFilter.h"

#include "terminal/Kiosk.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

OperatorActivityFilter::OperatorActivityFilter(Kiosk &kiosk, QObject *parent) : QObject(parent), m_kiosk(kiosk)
{
    for (QWidget *widget : QApplication::allWidgets())
        widget->setMouseTracking(true);
    qApp->installEventFilter(this);
}

OperatorActivityFilter::~OperatorActivityFilter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool OperatorActivityFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // Spontaneous events come from the window system, so keys the program posts itself do not
        // count.
        if (event->spontaneous() && watched->isWidgetType())
            m_kiosk.MouseMover();
        break;
    case QEvent::Polish:
        // A control made later: its moves are reported too.
        if (watched->isWidgetType() && !static_cast<QWidget *>(watched)->hasMouseTracking())
            static_cast<QWidget *>(watched)->setMouseTracking(true);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
