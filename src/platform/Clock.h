#pragma once

#include "platform/DateTime.h"

#include <QElapsedTimer>
#include <cstdint>

// Where the program learns the time. The wall clock gives stored and shown times and the day
// roll-over; the monotonic clock measures the loop's intervals so a clock set back stalls nothing.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
    // Milliseconds on a clock that never goes back. It stands still while the PC sleeps or
    // hibernates.
    virtual std::int64_t monotonicMs() const = 0;
    // Milliseconds on a clock that never goes back and goes on while the PC sleeps or hibernates:
    // what it tells apart from the wall clock is a clock that was set, not a night asleep.
    virtual std::int64_t bootTimeMs() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_timer.start(); }
    DateTime now() const override;
    // The local wall-clock time of an instant given in milliseconds since 1970 UTC. The zone's
    // offset is looked up once for each minute of UTC time (every zone in use changes its offset
    // on a whole minute), so the many askings of a minute do not read the zone each time.
    static DateTime localTime(std::int64_t utcMs);
    std::int64_t monotonicMs() const override { return m_timer.elapsed(); }
    std::int64_t bootTimeMs() const override;

private:
    QElapsedTimer m_timer;
};

// A clock that moves only when told; for tests and simulations.
class ManualClock final : public Clock {
public:
    explicit ManualClock(DateTime start = DateTime(46000.5)) : m_now(start) {}
    DateTime now() const override { return m_now; }
    std::int64_t monotonicMs() const override { return m_mono; }
    std::int64_t bootTimeMs() const override { return m_boot; }

    void set(DateTime t) { m_now = t; }
    // Moves every clock forward.
    void advanceMs(std::int64_t ms)
    {
        m_mono += ms;
        m_boot += ms;
        m_now = m_now.addSeconds(double(ms) / 1000.0);
    }
    void advanceSeconds(double s) { advanceMs(std::int64_t(s * 1000.0)); }
    // The PC sleeps or hibernates for `ms`: the wall clock and the boot-time clock move on, the
    // monotonic clock stands still.
    void sleepMs(std::int64_t ms)
    {
        m_boot += ms;
        m_now = m_now.addSeconds(double(ms) / 1000.0);
    }
    // Sets the wall clock without moving the other clocks (the clock was set).
    void setWallClock(DateTime t) { m_now = t; }

private:
    DateTime m_now;
    std::int64_t m_mono = 1000000;
    std::int64_t m_boot = 1000000;
};
