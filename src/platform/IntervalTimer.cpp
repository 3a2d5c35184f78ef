/*
 * Wraps a repeating QTimer: start stores the callback and restarts the timer, and each timeout
 * calls that callback inside a guarded connection.
 */
#include "platform/IntervalTimer.h"

#include "platform/GuardedConnect.h"

QtIntervalTimer::QtIntervalTimer(Qt::TimerType type)
{
    m_timer.setSingleShot(false);
    m_timer.setTimerType(type);
    connectGuarded(&m_timer, &QTimer::timeout, [this] {
        // Before start, or when start was given an empty callback, a timeout does nothing.
        if (m_tick)
            m_tick();
    });
}

void QtIntervalTimer::start(int ms, std::function<void()> tick)
{
    m_tick = std::move(tick);
    m_timer.start(ms);
}
