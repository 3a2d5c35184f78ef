#pragma once

#include <QDateTime>
#include <QString>
#include <compare>
#include <cstdint>

// A date and time as the club database stores it: days since 1899-12-30, the fraction being the
// time of day (one minute = 1/1440, one second = 1/86400). Local wall-clock time, no zone.
class DateTime {
public:
    static constexpr double kMinute = 1.0 / 1440.0;
    static constexpr double kSecond = 1.0 / 86400.0;
    static constexpr std::int64_t kMsPerDay = 86400000;
    static constexpr std::int64_t kMsPerMinute = 60000;

    constexpr DateTime() = default;
    constexpr explicit DateTime(double days) : m_days(days) {}

    static DateTime fromQDateTime(const QDateTime &dt);
    static DateTime fromDate(const QDate &d);
    static DateTime fromDateAndTime(const QDate &d, const QTime &t);
    static DateTime fromMinutes(int minutesOfDay) { return DateTime(minutesOfDay * kMinute); }
    // Parses "HH:MM" into a time of day; nullopt-like invalid result (isValid false) on bad text.
    static bool parseHHMM(const QString &text, DateTime *out);

    constexpr double days() const { return m_days; }
    // The whole-day part (the date) and the fraction (the time of day).
    int dayNumber() const;
    DateTime date() const { return DateTime(dayNumber()); }
    DateTime timeOfDay() const { return DateTime(m_days - dayNumber()); }
    int minuteOfDay() const;

    QDateTime toQDateTime() const;
    QDate toQDate() const;
    QTime toQTime() const;

    // "HH:MM" of the time of day.
    QString toHHMM() const;
    // "dd/MM/yyyy" as the terminal and reports show a date.
    QString toShortDate() const;

    // A span of days in whole milliseconds (halves away from zero), and back: times worked out
    // different ways (a slot's start and a session's, a time-out of exactly N seconds) meet
    // exactly, not by the rounding of the day fractions.
    static std::int64_t daysToMs(double days);
    static constexpr double msToDays(double ms) { return ms / double(kMsPerDay); }
    // Whole milliseconds from `from` to `to` (negative when `to` is earlier).
    static std::int64_t msBetween(DateTime from, DateTime to) { return daysToMs(to.m_days - from.m_days); }
    // Minutes from `from` to `to`, with their fraction.
    static double minutesBetween(DateTime from, DateTime to) { return (to.m_days - from.m_days) * 1440.0; }

    DateTime addDays(double d) const { return DateTime(m_days + d); }
    DateTime addMinutes(double m) const { return DateTime(m_days + m * kMinute); }
    DateTime addSeconds(double s) const { return DateTime(m_days + s * kSecond); }

    // Days of week as the club counts them: 1 = Sunday .. 7 = Saturday.
    int dayOfWeek() const;

    // Instants are compared in whole milliseconds: a slot's start and a time worked out another
    // way (a typed time plus a minute, a clock's reading) that fall on the same millisecond are the
    // same instant, whatever the rounding of their day fractions. (Values beyond any date compare
    // as they are.)
    friend bool operator==(DateTime a, DateTime b) { return (a <=> b) == 0; }
    friend std::partial_ordering operator<=>(DateTime a, DateTime b)
    {
        if (comparable(a.m_days) && comparable(b.m_days))
            return daysToMs(a.m_days) <=> daysToMs(b.m_days);
        return a.m_days <=> b.m_days;
    }
    // The same for a comparison the database makes on stored days: a stored time lies before `t`
    // in whole milliseconds exactly when it is below lowerEdge(t), and after it exactly when it is
    // at or above upperEdge(t).
    static double lowerEdge(DateTime t) { return msToDays(double(daysToMs(t.m_days)) - 0.5); }
    static double upperEdge(DateTime t) { return msToDays(double(daysToMs(t.m_days)) + 0.5); }

private:
    // Whole milliseconds of up to ten million days fit a 64-bit count with room to spare.
    static constexpr bool comparable(double days) { return days > -1e7 && days < 1e7; }

    double m_days = 0.0;
};

// "HH:MM" of a time of day held in days.
QString ShortTimeToStr(double timeOfDay);
