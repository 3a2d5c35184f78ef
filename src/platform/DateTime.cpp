#include "platform/DateTime.h"

#include <cmath>

namespace {
// A function, not a namespace-scope object, so date-times made during static initialisation in
// other files see the right epoch.
QDate epoch()
{
    return QDate::fromJulianDay(2415019);  // 1899-12-30
}
}  // namespace

DateTime DateTime::fromQDateTime(const QDateTime &dt)
{
    return fromDateAndTime(dt.date(), dt.time());
}

DateTime DateTime::fromDate(const QDate &d)
{
    return DateTime(double(epoch().daysTo(d)));
}

DateTime DateTime::fromDateAndTime(const QDate &d, const QTime &t)
{
    const double ms = t.isValid() ? t.msecsSinceStartOfDay() : 0;
    return DateTime(double(epoch().daysTo(d)) + msToDays(ms));
}

bool DateTime::parseHHMM(const QString &text, DateTime *out)
{
    const QString t = text.trimmed();
    const int colon = t.indexOf(QLatin1Char(':'));
    if (colon < 1)
        return false;
    bool okH = false, okM = false;
    const int h = t.left(colon).trimmed().toInt(&okH);
    const int m = t.mid(colon + 1).trimmed().toInt(&okM);
    if (!okH || !okM || h < 0 || h > 23 || m < 0 || m > 59)
        return false;
    if (out)
        *out = fromMinutes(h * 60 + m);
    return true;
}

std::int64_t DateTime::daysToMs(double days)
{
    return std::llround(days * double(kMsPerDay));
}

int DateTime::dayNumber() const
{
    // A tiny epsilon keeps 23:59:59.9999 stored as x.99999999 on its own day while
    // values that are a hair below a whole day after arithmetic still land on it.
    return int(std::floor(m_days + 1e-9));
}

int DateTime::minuteOfDay() const
{
    const double frac = m_days - dayNumber();
    return int(std::floor(frac * 1440.0 + 1e-6));
}

QDate DateTime::toQDate() const
{
    return epoch().addDays(dayNumber());
}

QTime DateTime::toQTime() const
{
    const double frac = m_days - dayNumber();
    qint64 ms = daysToMs(frac);
    if (ms >= kMsPerDay)
        ms = kMsPerDay - 1;
    if (ms < 0)
        ms = 0;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime(toQDate(), toQTime());
}

QString DateTime::toHHMM() const
{
    return ShortTimeToStr(m_days - dayNumber());
}

QString DateTime::toShortDate() const
{
    return toQDate().toString(QStringLiteral("dd/MM/yyyy"));
}

int DateTime::dayOfWeek() const
{
    // Qt: Monday = 1 .. Sunday = 7; the club: Sunday = 1 .. Saturday = 7.
    return toQDate().dayOfWeek() % 7 + 1;
}

QString ShortTimeToStr(double timeOfDay)
{
    int minutes = int(std::floor(timeOfDay * 1440.0 + 1e-6));
    minutes = ((minutes % 1440) + 1440) % 1440;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
