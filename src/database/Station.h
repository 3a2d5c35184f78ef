#pragma once

#include "database/ConfigRecords.h"
#include "database/StationRoutines.h"
#include "platform/Clock.h"
#include "database/User.h"
#include "platform/Dialogs.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class SData;
class Logbook;

// The run-time state of one running station: what the data module, the loaders, the logs and
// the routines of every subsystem share. One object per station, so a test can run a master and
// a slave side by side on one database. Subsystems above the database layer keep their own state
// objects and hold a reference to this one.
class Station {
public:
    Station(Clock &clock, Dialogs &dialogs);
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    Clock &clock() const { return m_clock; }
    // Every question and message of the station's routines. A question a routine asks itself sets
    // it aside while a person answers (PersonWait); once the program is closing (a routine was
    // cancelled) no question waits for a person: a message is dropped, a question answered No.
    Dialogs &dialogs() const { return m_routineDialogs; }
    // The routines at work on this station: one at a time (StationRoutines).
    StationRoutines &routines() const { return m_routines; }

    // --- run-time flags shared by the subsystems ---
    bool terminating = false;          // the program is closing or restarting
    bool monitoringSuspended = false;  // the loop's work is paused (mail being received)
    bool mainFormActivated = false;    // the start-up has run; the logbook writes from here on
    bool configurationMode = false;    // the configuration pages are open for editing
    bool memberDetailsOpen = false;    // the member form is shown
    bool logonFormShowing = false;     // the terminal log-on window is shown
    // The club database is held for exclusive use (this master's backup or compaction, or the
    // master's while this slave waits for it to end), or its tables could not be opened again
    // after such a use yet: the club connection is closed, the station database stays open.
    bool connectionsHeldClosed = false;
    // The club database cannot be reached (a server restarted or gone silent, a share that
    // disappeared): the station has let go of its connections and looks for the database again.
    bool connectionLost = false;
    // Both are one state, "the club database is not there for this station now": the monitoring
    // loop keeps court control going from what the station holds (while the station database is
    // at hand, the lights, doors and time switches; without it the outputs stay as they are),
    // drops the keys pressed meanwhile and looks once a second whether the database is back. What
    // fell due is done once it is.
    bool databaseAway() const { return connectionsHeldClosed || connectionLost; }

    // --- the station itself ---
    QString appPath;  // the data folder
    bool isMaster = false;
    QString stationName;  // the upper-cased computer name; names this station's Status rows

    // --- the configuration in memory (filled by ConfigurationLoader) ---
    TParameters parameters;         // the Setup row and this station's values
    std::vector<TCourts> courts;    // index = court number - 1
    PeriodArray<TPeriods> periods;  // index = tariff period
    std::vector<TLevyFieldDetails> levyFields;
    bool dataInitialised = false;  // DataInit has run
    bool copyingBookings = false;  // the booking-time copy is writing BOOKTIME rows

    // --- the stations' coordination (StationStatus, TableStamps) ---
    // The slave's watch on the master.
    int MasterCheckCount = 0;    // calls of the master check; it works on every second call
    DateTime MasterHeartbeat;    // the master's heartbeat "Date" seen at the previous check
    bool MasterOnline = true;    // the master's heartbeat moved since the previous check
    bool ExclusiveWait = false;  // the slave waits for the master's exclusive use to end
    // The last attempt to take the time from the master, on the monotonic clock; empty: never.
    std::optional<std::int64_t> LastTimeSync;
    int StatusRetryCount = 0;  // failed attempts of the current Status write
    // This station's copy of the change stamps of table Tables ("Last Modified" by "Id").
    std::map<int, DateTime> TableStamps;

    // --- the operator ---
    TUser CurrentUser;                 // the operator logged in
    bool UserInterfaceLocked = false;  // a long routine holds the menus disabled
    // Counts the locks of the menus (a routine that runs inside another's wait locks them too):
    // true when the menus change, at the first lock and at the unlock of the last; an unlock
    // without a lock changes nothing. UserInterfaceLocked follows.
    bool countUserInterfaceLock(bool lock);
    // The edit mask of the date fields, built from the short date format at start-up.
    QString DateEditMask;

    // The data module of this station (set while one exists).
    SData &data() const;
    bool hasData() const { return m_data != nullptr; }
    void setData(SData *data) { m_data = data; }

    // Waits `ms` milliseconds while the application processes its messages; 0 processes the
    // pending messages once (an EventWait: what an event starts meanwhile is inside this wait). Production: Qt's event loop until the time has passed on the
    // monotonic clock; while a write is open on the club connection it only waits, so no window
    // event (a click, the loop's timer) runs inside a routine's write. Tests replace it (advance
    // a ManualClock, act as the other stations).
    std::function<void(int ms)> waitMilliSec;

    // Where logbook lines go (text, category); the system logbook plugs itself in here.
    // Empty: lines are dropped.
    std::function<void(const QString &text, int category)> logbookSink;
    void AddLogbookEntry(const QString &text, int category) const
    {
        if (logbookSink)
            logbookSink(text, category);
    }
    // A line that is on disk when this returns, for what a person is told at once (a write that was
    // refused or not confirmed): written to the logbook, or, while the logbook cannot take it, to
    // the station's own file of waiting lines. Empty: as logbookSink.
    std::function<void(const QString &text, int category)> logbookSinkNow;
    void AddLogbookEntryNow(const QString &text, int category) const
    {
        if (logbookSinkNow)
            logbookSinkNow(text, category);
        else
            AddLogbookEntry(text, category);
    }

    // Ends the program at once with an exit code (a table missing from the club database).
    // Sets `terminating` and `exitCode` and calls exitHook; without a hook the process exits.
    // Tests install a hook that only records.
    std::function<void(int code)> exitHook;
    int exitCode = 0;
    void exitProgram(int code);

private:
    // The station's dialogs as its routines see them (dialogs()).
    class RoutineDialogs final : public Dialogs {
    public:
        RoutineDialogs(Dialogs &dialogs, StationRoutines &routines) : m_dialogs(dialogs), m_routines(routines) {}
        void message(Kind kind, const QString &text) override;
        Answer ask(const QString &text) override;

    private:
        Dialogs &m_dialogs;
        StationRoutines &m_routines;
    };

    Clock &m_clock;
    Dialogs &m_dialogs;
    mutable StationRoutines m_routines;
    mutable RoutineDialogs m_routineDialogs{m_dialogs, m_routines};
    SData *m_data = nullptr;
    int m_userInterfaceLocks = 0;
};
