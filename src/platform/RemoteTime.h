#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// The time of day of another computer of the club, and the setting of this computer's clock from
// it. Where the other computer's clock is read is the source's business (a slave reads the
// master's heartbeat in the station database); this class turns the reading into the other
// computer's local time and sets this computer's clock only where the process is allowed to.
class RemoteTime {
public:
    // Result codes of GetRemoteTime. A source may answer with codes of its own above these.
    static constexpr int kSuccess = 0;
    static constexpr int kNoSource = 1;   // nothing to ask: no source is set
    static constexpr int kNoReading = 2;  // the source answered success without a valid time
    static constexpr int kPending = 3;    // the source is still reading: ask again later

    // What a source reports about the other computer's clock.
    struct Reading {
        QDateTime utc;                       // its clock, in UTC
        std::optional<int> zoneMinutesWest;  // its time zone in minutes west of UTC; none: undefined
    };
    // Reads the named computer's clock into *reading; kSuccess or an error code.
    using Source = std::function<int(const QString &computer, Reading *reading)>;
    // Sets this computer's clock to a local date and time. False, with the reason, when the
    // process may not or the system refuses.
    using ClockSetter = std::function<bool(const QDateTime &localTime, QString *reason)>;

    explicit RemoteTime(Source source = {}, ClockSetter setter = systemClockSetter());

    void setSource(Source source) { m_source = std::move(source); }
    void setClockSetter(ClockSetter setter) { m_setter = std::move(setter); }

    // Asks the source for the computer's time; kPending while the source is still reading. On
    // success the remote local time and zone below are filled: the reported UTC time less the zone, taken in whole minutes (a half-hour zone
    // stays a half-hour zone); an undefined zone counts as 0. Otherwise returns the error code
    // and leaves the last values.
    int GetRemoteTime(const QString &computer);

    // The remote local date and time of the last successful query, to the second.
    QDateTime RemoteLocalTime() const { return m_local; }
    // The zone of the last successful query in minutes west of UTC (0 when undefined).
    int TimeZone() const { return m_zoneMinutesWest; }
    // Seconds since 1970 (UTC) of the last successful query.
    qint64 ElapsedSeconds() const { return m_elapsedSeconds; }

    // The remote local date and time as text: the short date, a blank, the long time.
    QString RemoteDateTimeText() const { return dateTimeText(m_local); }

    // Sets this computer's clock to the remote local time with 0 milliseconds. False, with the
    // reason, when the clock was not set (no successful query, no right to set the clock).
    bool SetLocalClock(QString *reason) const;

    // A date and time as the program shows it: the system's short date format, a blank, the
    // long time format.
    static QString dateTimeText(const QDateTime &localTime);

    // Sets the system clock (CLOCK_REALTIME). A process without the right to set the clock
    // gets the system's refusal as its reason.
    static ClockSetter systemClockSetter();

private:
    Source m_source;
    ClockSetter m_setter;
    QDateTime m_local;
    int m_zoneMinutesWest = 0;
    qint64 m_elapsedSeconds = 0;
};
