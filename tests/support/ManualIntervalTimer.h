#pragma once

#include "platform/IntervalTimer.h"

// An IntervalTimer that fires only when a test says so.
class ManualIntervalTimer final : public IntervalTimer {
public:
    // Counts kept after the timer is handed over (the owner may delete the timer).
    struct Record {
        int starts = 0;
        int interval = 0;
        bool active = false;
    };
    explicit ManualIntervalTimer(Record *record = nullptr) : m_record(record ? record : &m_own) {}

    void start(int ms, std::function<void()> tick) override
    {
        m_tick = std::move(tick);
        ++m_record->starts;
        m_record->interval = ms;
        m_record->active = true;
    }
    void stop() override { m_record->active = false; }
    bool isActive() const override { return m_record->active; }
    int interval() const override { return m_record->interval; }

    // One tick, as when the interval has passed.
    void fire()
    {
        if (m_record->active && m_tick)
            m_tick();
    }

private:
    Record m_own;
    Record *m_record;
    std::function<void()> m_tick;
};
