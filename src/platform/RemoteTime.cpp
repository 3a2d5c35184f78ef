/*
 * Turns a source's UTC reading and zone offset into the other computer's wall-clock time. It
 * stores that time together with the zone and the epoch seconds, then later hands the stored time
 * to a clock setter. GetRemoteTime must succeed before SetLocalClock can do anything, and a failed
 * query keeps the previous values.
 */
#include "platform/RemoteTime.h"

#include <QLocale>

#include <cerrno>
#include <cstring>
#include <ctime>

RemoteTime::RemoteTime(Source source, ClockSetter setter) : m_source(std::move(source)), m_setter(std::move(setter)) {}

int RemoteTime::GetRemoteTime(const QString &computer)
{
    if (!m_source)
        return kNoSource;
    Reading reading;
    const int code = m_source(computer, &reading);
    if (code != kSuccess)
        return code;
    if (!reading.utc.isValid())
        return kNoReading;

    const QDateTime utc = reading.utc.toUTC();
    const int zone = reading.zoneMinutesWest.value_or(0);
    // The remote wall clock: the UTC time less the zone, as a plain local date and time.
    const QDateTime wall = utc.addSecs(-qint64(zone) * 60);
    const QTime t = wall.time();
    // Milliseconds are dropped, and the remote wall time is labelled as this machine's local time
    // so that the setter takes it as a local clock reading.
    m_local = QDateTime(wall.date(), QTime(t.hour(), t.minute(), t.second()), Qt::LocalTime);
    m_zoneMinutesWest = zone;
    // The epoch seconds come from the UTC value, not from the shifted wall time.
    m_elapsedSeconds = utc.toSecsSinceEpoch();
    return kSuccess;
}

bool RemoteTime::SetLocalClock(QString *reason) const
{
    if (!m_local.isValid()) {
        if (reason)
            *reason = QStringLiteral("no time was read");
        return false;
    }
    if (!m_setter) {
        if (reason)
            *reason = QStringLiteral("the clock cannot be set here");
        return false;
    }
    return m_setter(m_local, reason);
}

QString RemoteTime::dateTimeText(const QDateTime &localTime)
{
    const QLocale locale = QLocale::system();
    return locale.toString(localTime.date(), QLocale::ShortFormat) + u' '
           + locale.toString(localTime.time(), QLocale::LongFormat);
}

RemoteTime::ClockSetter RemoteTime::systemClockSetter()
{
    return [](const QDateTime &localTime, QString *reason) {
        const QTime t = localTime.time();
        const QDateTime whole(localTime.date(), QTime(t.hour(), t.minute(), t.second()), Qt::LocalTime);
        timespec ts{};
        // toSecsSinceEpoch interprets the whole-second local time in this computer's zone, so the
        // system clock ends up showing the remote wall time.
        ts.tv_sec = time_t(whole.toSecsSinceEpoch());
        ts.tv_nsec = 0;
        if (clock_settime(CLOCK_REALTIME, &ts) == 0)
            return true;
        const int error = errno;
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    };
}
