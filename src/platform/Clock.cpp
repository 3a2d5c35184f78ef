/*
 * Converts UTC milliseconds to a local DateTime, caching the zone offset per thread by UTC minute,
 * and reads the boot-time clock.
 */
#include "platform/Clock.h"

#include <QDateTime>

#include <limits>

#include <time.h>

namespace {

constexpr std::int64_t kUnixEpochDay = 25569;  // 1970-01-01 counted from 1899-12-30

// Rounds toward minus infinity: floorDiv(-1, 60000) is -1 where plain division gives 0, so
// pre-1970 instants land in the right minute and day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

DateTime SystemClock::localTime(std::int64_t utcMs)
{
    // Per thread: the offset of the UTC minute last asked about.
    thread_local std::int64_t minute = std::numeric_limits<std::int64_t>::min();
    thread_local std::int64_t offsetMs = 0;
    const std::int64_t m = floorDiv(utcMs, 60000);
    if (m != minute) {
        offsetMs = std::int64_t(QDateTime::fromMSecsSinceEpoch(m * 60000, Qt::LocalTime).offsetFromUtc()) * 1000;
        minute = m;
    }
    const std::int64_t local = utcMs + offsetMs;
    const std::int64_t day = floorDiv(local, DateTime::kMsPerDay);
    // Local 90,000,000 ms gives day 1, so 25570 plus 3,600,000/86,400,000, one hour.
    return DateTime(double(day + kUnixEpochDay) + DateTime::msToDays(double(local - day * DateTime::kMsPerDay)));
}

DateTime SystemClock::now() const
{
    return localTime(QDateTime::currentMSecsSinceEpoch());
}

std::int64_t SystemClock::bootTimeMs() const
{
    timespec t{};
    if (clock_gettime(CLOCK_BOOTTIME, &t) != 0)
        return m_timer.elapsed();  // a system without it: the monotonic clock
    return std::int64_t(t.tv_sec) * 1000 + std::int64_t(t.tv_nsec) / 1000000;
}
