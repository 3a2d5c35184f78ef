/*
 * Gives a window the keyboard now if its native window is exposed, otherwise on the first Expose
 * event while the take still waits.
 */
#include "terminal/ui/WindowKeyboard.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

WindowKeyboard::WindowKeyboard(QWidget *window) : QObject(window), m_window(window) {}

void WindowKeyboard::take()
{
    if (!m_window->isVisible())
        return;
    m_window->raise();
    m_window->activateWindow();
    m_waiting = true;
    // A window made anew (new flags) has a new handle: the one watched is always the current one.
    QWindow *handle = m_window->windowHandle();
    if (handle != m_watched) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = handle;
        if (handle)
            handle->installEventFilter(this);
    }
    // Not yet exposed: m_waiting stays true and eventFilter finishes the take.
    if (handle && handle->isExposed())
        takeNow();
}

void WindowKeyboard::cancel()
{
    m_waiting = false;
}

void WindowKeyboard::takeNow()
{
    m_waiting = false;
    m_window->raise();
    m_window->activateWindow();
    // Focus is set again on the window's remembered focus widget once the window is active.
    if (QWidget *input = m_window->focusWidget())
        input->setFocus(Qt::ActiveWindowFocusReason);
}

bool WindowKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    // The extra tests drop an Expose arriving after cancel or after the window hid.
    if (watched == m_watched && event->type() == QEvent::Expose && m_waiting && m_watched->isExposed()
        && m_window->isVisible())
        takeNow();
    // The event always goes on to the window.
    return QObject::eventFilter(watched, event);
}
