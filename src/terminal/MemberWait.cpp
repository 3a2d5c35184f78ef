/*
 * Shows a wait text and swallows key, mouse, wheel and touch input across the whole application
 * while a save is being checked. open installs the object as an application-wide event filter and
 * shows kWaitText through the callback. close removes the filter and clears the text. Repeated
 * opens or closes do nothing, and the destructor closes.
 */
#include "terminal/MemberWait.h"

#include <QCoreApplication>
#include <QEvent>

const QString MemberWait::kWaitText = QStringLiteral("Please wait - checking that this was saved ...");

MemberWait::MemberWait(std::function<void(const QString &text)> show) : m_show(std::move(show)) {}

MemberWait::~MemberWait()
{
    close();
}

// The arguments are ignored. A second open while waiting neither reinstalls the filter nor reshows
// the text.
void MemberWait::open(const QString &, const QString &, int, int)
{
    if (m_waiting)
        return;
    m_waiting = true;
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    if (m_show)
        m_show(kWaitText);
}

void MemberWait::close()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
    if (m_show)
        m_show(QString());
}

// Returning true drops the input event before any widget sees it, while paint, timer and other
// events still pass.
bool MemberWait::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}
