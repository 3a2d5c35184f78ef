/*
 * Drives the weekday time switches and the night light from the station's clock. SetupTimers
 * copies the TIMERS rows into DailyTimers, one row per weekday, and on the master runs
 * TimerControl at once. TimerControl compares the time of day with today's four windows and
 * switches output AutomaticMode + n wherever a window and its Active mark disagree.
 * CheckNightLight renews the night light on access events and expires it on periodic calls;
 * ResetNightLight clears the same NightLightTime and NightLightOn state. Each change of an output
 * is written to the member event log as "System".
 */
#include "courts/TimeSwitches.h"

#include "courts/CourtOutputs.h"
#include "database/Dataset.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"

#include <cmath>

namespace {

// Keeps only the time-of-day part of t, in milliseconds, so windows loaded once per weekday
// compare against any date.
std::int64_t msOfDay(DateTime t)
{
    return DateTime::daysToMs(t.timeOfDay().days());
}

}  // namespace

TimeSwitches::TimeSwitches(Station &station, SData &data, Logbook &logbook, CourtOutputs &outputs)
    : m_station(station), m_data(data), m_logbook(logbook), m_outputs(outputs)
{
}

void TimeSwitches::eventLog(const QString &text) const
{
    m_logbook.MemberEventLog(0, QStringLiteral("System"), text, 0);
}

DateTime TimeSwitches::StringToTime(const QString &S)
{
    // Only five characters pass. Hours come from characters 1–2 and minutes from 4–5, each
    // trimmed. So "18:30" gives 1110 minutes and " 6:05" gives 06:05, while "6:05", "24:00" or an
    // empty string give DateTime(0).
    if (S.size() != 5)
        return DateTime(0);
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = S.mid(0, 2).trimmed().toInt(&hoursOk);
    const int minutes = S.mid(3, 2).trimmed().toInt(&minutesOk);
    if (!hoursOk || !minutesOk || hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return DateTime(0);
    return DateTime::fromMinutes(hours * 60 + minutes);
}

bool TimeSwitches::WindowHolds(const TUserTimer &window, DateTime when)
{
    const std::int64_t t = msOfDay(when);
    // Both ends count. A window of 18:00 to 23:59 still holds at exactly 23:59 and stops holding
    // one millisecond later.
    return msOfDay(window.OnTime) <= t && t <= msOfDay(window.OffTime);
}

const TDailyTimer &TimeSwitches::today() const
{
    return DailyTimers[m_station.clock().now().dayOfWeek()];
}

void TimeSwitches::SetupTimers()
{
    Dataset &table = m_data.TimersTable();
    if (table.isActive()) {
        // The current row is saved and restored afterwards, so the reload leaves the table's
        // cursor where it was.
        const Dataset::Bookmark row = table.bookmark();
        const auto time = [&table](const QString &field) { return StringToTime(table.fieldByName(field).asString()); };
        int day = 1;
        // Rows are taken in table order, with the d-th row filling weekday d. With fewer than
        // seven rows, the remaining days keep their earlier windows; rows beyond the seventh are
        // ignored.
        for (table.first(); !table.eof() && day <= 7; table.next(), ++day) {
            TDailyTimer &entry = DailyTimers[day];
            for (int n = 1; n <= 4; ++n) {
                // The Active mark is kept: the outputs are on as it says, and TimerControl below
                // switches (with its event) whatever the new window changes.
                entry.Timers[n].OnTime = time(QStringLiteral("TIME_%1_ON").arg(n));
                entry.Timers[n].OffTime = time(QStringLiteral("TIME_%1_OFF").arg(n));
            }
            entry.Access.OnTime = time(QStringLiteral("ACCESS_ON"));
            entry.Access.OffTime = time(QStringLiteral("ACCESS_OFF"));
            entry.Bell.OnTime = time(QStringLiteral("BELL_ON"));
            entry.Bell.OffTime = time(QStringLiteral("BELL_OFF"));
            entry.Night.OnTime = time(QStringLiteral("NIGHT_ON"));
            entry.Night.OffTime = time(QStringLiteral("NIGHT_OFF"));
        }
        if (row.valid)
            table.gotoBookmark(row);
    }
    if (m_station.isMaster)
        TimerControl();
}

void TimeSwitches::TimerControl()
{
    const DateTime now = m_station.clock().now();
    TDailyTimer &day = DailyTimers[now.dayOfWeek()];
    for (int n = 1; n <= 4; ++n) {
        TUserTimer &timer = day.Timers[n];
        // An output still on from another day's window (a pass held past its off time over
        // midnight) counts as on today: it is judged against today's window, and switched off
        // at once when that does not hold.
        for (int d = 1; d <= 7; ++d) {
            if (&DailyTimers[d] != &day && DailyTimers[d].Timers[n].Active) {
                DailyTimers[d].Timers[n].Active = false;
                timer.Active = true;
            }
        }
        const bool inside = WindowHolds(timer, now);
        // Only a mismatch between window and mark switches. Called once a second, it sends
        // SetOutput and logs once per change, not at every call.
        if (inside && !timer.Active) {
            timer.Active = true;
            m_outputs.SetOutput(TOutputType::AutomaticMode + n, true);
            eventLog(QStringLiteral("Timer: ") + timer.Name + QStringLiteral(" switched from OFF to ON"));
        } else if (!inside && timer.Active) {
            timer.Active = false;
            m_outputs.SetOutput(TOutputType::AutomaticMode + n, false);
            eventLog(QStringLiteral("Timer: ") + timer.Name + QStringLiteral(" switched from ON to OFF"));
        }
    }
}

void TimeSwitches::CheckNightLight(bool Trigger)
{
    const DateTime now = m_station.clock().now();
    const float seconds = m_station.parameters.NightLight;
    if (Trigger) {
        if (!WindowHolds(today().Night, now) || seconds <= 0)
            return;
        // Each trigger restarts the timeout, even while the light is already on. The output is set
        // again, but the event is logged only on the OFF-to-ON change.
        NightLightTime = now;
        m_outputs.SetOutput(TOutputType::NightLight, true);
        if (!NightLightOn)
            eventLog(QStringLiteral("Night light: switched from OFF to ON"));
        NightLightOn = true;
        return;
    }
    // With NightLight 300, the limit is 300,000 ms: the light goes off at the first periodic call
    // more than that long after the last renewal.
    if (!NightLightTime || DateTime::msBetween(*NightLightTime, now) <= std::llround(double(seconds) * 1000.0))
        return;
    NightLightTime.reset();
    m_outputs.SetOutput(TOutputType::NightLight, false);
    if (NightLightOn)
        eventLog(QStringLiteral("Night light: switched from ON to OFF"));
    NightLightOn = false;
}

void TimeSwitches::ResetNightLight()
{
    // The state is read before clearing. The output is sent off only if the light was on or a
    // timeout was pending, and the event is logged only if it was on.
    const bool wasOn = NightLightOn;
    const bool pending = NightLightTime.has_value();
    NightLightTime.reset();
    NightLightOn = false;
    if (!wasOn && !pending)
        return;
    m_outputs.SetOutput(TOutputType::NightLight, false);
    if (wasOn)
        eventLog(QStringLiteral("Night light: switched from ON to OFF"));
}
