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

    constexpr auto operator<=>(const DateTime &) const = default;

private:
    double m_days = 0.0;
};

// "HH:MM" of a time of day held in days.
QString ShortTimeToStr(double timeOfDay);
