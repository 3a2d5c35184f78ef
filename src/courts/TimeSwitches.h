#pragma once

#include "database/ConfigRecords.h"
#include "platform/DateTime.h"

#include <QString>
#include <optional>

class CourtOutputs;
class Logbook;
class SData;
class Station;

// One daily on/off window.
struct TUserTimer {
    DateTime OnTime;      // time of day
    DateTime OffTime;     // time of day
    bool Active = false;  // the window's output is on
    QString Name;         // left empty
};

// The windows of one weekday.
struct TDailyTimer {
    IndexedArray<TUserTimer, 1, 4> Timers;  // the time switches (outputs 21 to 24)
    TUserTimer Access;                      // the access hours of the doors
    TUserTimer Bell;                        // loaded; no output uses it
    TUserTimer Night;                       // the night-light hours
};

// The weekday time switches and the night light, from table TIMERS (one row per weekday, Sunday
// first). The master switches the outputs through CourtOutputs; every switching is written to the
// member event log.
class TimeSwitches {
public:
    TimeSwitches(Station &station, SData &data, Logbook &logbook, CourtOutputs &outputs);

    IndexedArray<TDailyTimer, 1, 7> DailyTimers;  // by weekday, 1 = Sunday
    std::optional<DateTime> NightLightTime;       // when the night light was last switched on or renewed
    bool NightLightOn = false;

    // Loads DailyTimers from TIMERS (entry d from the d-th row). On the master the time switches
    // then follow their new windows at once, so a reload never leaves one on outside its window.
    void SetupTimers();

    // "HH:MM" (exactly five characters, the third not checked) as a time of day; anything else,
    // hours above 23 or minutes above 59 give midnight.
    static DateTime StringToTime(const QString &S);

    // The time switches, once a second on the master: each window's output on from its on time
    // up to and including its off time. A window whose on time is after its off time is never on.
    void TimerControl();

    // True on an access event: within today's night hours (and with a night-light time above 0)
    // the night light goes on or is renewed. False, the periodic call: the night light goes off
    // once "NIGHTLIGHT" seconds have passed since it was last renewed.
    void CheckNightLight(bool Trigger);

    // The keypads' reload resets the night light: off, with its output.
    void ResetNightLight();

    // Today's windows, by the clock's weekday.
    const TDailyTimer &today() const;
    // Whether a window holds the time of day of `when`: on time <= time <= off time.
    static bool WindowHolds(const TUserTimer &window, DateTime when);

private:
    void eventLog(const QString &text) const;

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    CourtOutputs &m_outputs;
};
