#pragma once

#include "platform/Clock.h"
#include "platform/IntervalTimer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Timers that run on a ManualClock: a timer started for N ms fires when the test moves the clock
// N ms on with advanceMs(), at that moment of the clock. Timers fire in the order of their
// deadlines; a timer's tick may start or stop timers.
class ClockTimers {
public:
    explicit ClockTimers(ManualClock &clock) : m_clock(clock) {}

    // A timer for the code under test (IntervalTimer; the test keeps no reference).
    std::unique_ptr<IntervalTimer> make()
    {
        auto state = std::make_shared<State>();
        m_states.push_back(state);
        return std::make_unique<Timer>(m_clock, state);
    }
    std::function<std::unique_ptr<IntervalTimer>()> factory()
    {
        return [this] { return make(); };
    }

    // Moves the clock `ms` on, firing every timer that falls due on the way.
    void advanceMs(std::int64_t ms)
    {
        const std::int64_t target = m_clock.monotonicMs() + ms;
        for (;;) {
            std::shared_ptr<State> next;
            for (const auto &weak : m_states) {
                std::shared_ptr<State> s = weak.lock();
                if (s && s->active && s->deadline <= target && (!next || s->deadline < next->deadline))
                    next = s;
            }
            if (!next)
                break;
            if (next->deadline > m_clock.monotonicMs())
                m_clock.advanceMs(next->deadline - m_clock.monotonicMs());
            next->deadline += std::max(1, next->interval);
            std::function<void()> tick = next->tick;
            if (tick)
                tick();
        }
        if (target > m_clock.monotonicMs())
            m_clock.advanceMs(target - m_clock.monotonicMs());
    }
    void advanceSeconds(double s) { advanceMs(std::int64_t(s * 1000.0)); }

private:
    struct State {
        bool active = false;
        int interval = 0;
        std::int64_t deadline = 0;
        std::function<void()> tick;
    };
    class Timer final : public IntervalTimer {
    public:
        Timer(ManualClock &clock, std::shared_ptr<State> state) : m_clock(clock), m_state(std::move(state)) {}
        ~Timer() override { m_state->active = false; }
        void start(int ms, std::function<void()> tick) override
        {
            m_state->active = true;
            m_state->interval = ms;
            m_state->deadline = m_clock.monotonicMs() + ms;
            m_state->tick = std::move(tick);
        }
        void stop() override { m_state->active = false; }
        bool isActive() const override { return m_state->active; }
        int interval() const override { return m_state->interval; }

    private:
        ManualClock &m_clock;
        std::shared_ptr<State> m_state;
    };

    ManualClock &m_clock;
    std::vector<std::weak_ptr<State>> m_states;
};
