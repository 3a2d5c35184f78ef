#pragma once

#include <QTimer>
#include <functional>

// A timer that calls back at a fixed interval until it is stopped. Windows take one so that a
// test can fire it instead of waiting for it.
class IntervalTimer {
public:
    virtual ~IntervalTimer() = default;
    // Calls `tick` every `ms` milliseconds from now on (a running timer starts over).
    virtual void start(int ms, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The interval given to start(); 0 before.
    virtual int interval() const = 0;
};

// The timer of the running program: a QTimer of the thread's event loop. A coarse timer (the
// default) may fire a little early or late to share the wake-up with other timers; a precise one
// fires on its millisecond.
class QtIntervalTimer final : public IntervalTimer {
public:
    explicit QtIntervalTimer(Qt::TimerType type = Qt::CoarseTimer);
    void start(int ms, std::function<void()> tick) override;
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
    std::function<void()> m_tick;
};
