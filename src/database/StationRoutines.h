#pragma once

#include "platform/EventWait.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class Station;

// One routine at a time on a station. A routine is long work a person or the monitoring loop
// starts (a backup, the daily close, a year end, a report job, a mail run, the internet log), which
// lets the window thread serve its events while it waits (for a worker, between its slices), so
// the court loop keeps its rhythm meanwhile. Those waits must not become the place where a second
// routine runs:
//
//  - A routine is "at work" from its beginning to its end, except while it waits for a person (a
//    question, a preview or another window it shows and a person may leave open): PersonWait.
//  - A routine the loop asks for (MonitoringLoop::runAfterPass) waits while another is at work
//    and begins once that work has ended; the passes' court work goes on meanwhile. It does begin
//    while the routine below waits for a person: a window left open does not hold the nightly
//    close back.
//  - A routine started from an event inside the wait of a routine at work (a click while a
//    backup copies) is refused, and the person is told which routine runs. A routine that calls
//    another as a step of its own (the close's backup, the internet log's report job) is one
//    routine. What a person starts from a window a routine waits on (printing from a preview) is
//    a routine of its own, which the loop's routines wait for in turn.
//  - A quit while a routine runs cancels it (requestCancel): each routine stops at its next safe
//    point, or goes on to its end where stopping would leave its work half done; the program
//    closes once it has ended (StationApp). From then on no question waits for a person.
//
// Everything here belongs to the window thread; workers read only cancelFlag().
class StationRoutines {
public:
    StationRoutines() = default;
    StationRoutines(const StationRoutines &) = delete;
    StationRoutines &operator=(const StationRoutines &) = delete;

    // Whether a routine has begun and not ended, at work or waiting for a person.
    bool running() const { return !m_routines.empty(); }
    // Whether the routine in hand is at work: begun, and not waiting for a person.
    bool atWork() const { return !m_routines.empty() && m_routines.back()->personWaits == 0; }
    // The name of the routine in hand ("End of Day routine"); empty when none runs.
    QString inHand() const { return m_routines.empty() ? QString() : m_routines.back()->name; }

    // The quit: every routine begun is asked to stop (its onCancel runs), and so is each routine
    // begun from now on, at once.
    void requestCancel();
    bool cancelRequested() const { return m_cancel.load(); }
    // For a routine's worker, which stops at its next safe point once this is set. It lives as
    // long as the station.
    const std::atomic<bool> &cancelFlag() const { return m_cancel; }

    // What a person is told when the routine he started is refused (%1: the routine in hand).
    static const QString kBusyText;

private:
    friend class RoutineAtWork;
    friend class PersonWait;
    struct Entry {
        QString name;
        int eventLevel = 0;  // EventWait::level() when it began
        int personWaits = 0;
        std::function<void()> onCancel;
    };
    // The routine in hand when it asks a person itself (not from an event inside its waits).
    Entry *askingRoutine();

    std::vector<Entry *> m_routines;  // the routine in hand last
    std::atomic<bool> m_cancel{false};
};

// A routine at work on the station, for the life of this object: a routine's first line.
//
//     const RoutineAtWork work(station, QStringLiteral("Backup"));
//     if (!work.begun())
//         return;  // begun inside the wait of a routine at work: refused, the person was told
//
// `onCancel` (optional) tells the routine's own machinery to stop when the program is closing;
// the routine may also look at StationRoutines::cancelRequested() at its safe points.
class RoutineAtWork {
public:
    enum class Start {
        Event,  // by a person or an event: refused inside the wait of a routine at work
        Loop,   // by the monitoring loop, which begins it only while no other routine is at work
    };
    RoutineAtWork(Station &station, const QString &name, std::function<void()> onCancel = {},
                  Start start = Start::Event);
    ~RoutineAtWork();
    RoutineAtWork(const RoutineAtWork &) = delete;
    RoutineAtWork &operator=(const RoutineAtWork &) = delete;

    bool begun() const { return m_begun; }

private:
    friend class PersonWait;
    StationRoutines &m_routines;
    mutable StationRoutines::Entry m_entry;
    bool m_begun = false;
};

// A wait for a person (a question, a window shown modally), for the life of this object; it serves
// the window's events meanwhile (an EventWait). Asked by the routine in hand itself, the routine
// is not at work meanwhile, and a routine the loop asks for may run. Asked from an event inside
// the routine's own wait (a message of a window the person uses while a backup copies), the
// routine below is still at work.
class PersonWait {
public:
    explicit PersonWait(StationRoutines &routines);
    // The routine `routine` waits for a person, whatever the level it asks from (a window its
    // own machinery shows from inside its wait, as a report job's preview).
    explicit PersonWait(const RoutineAtWork &routine);
    ~PersonWait();
    PersonWait(const PersonWait &) = delete;
    PersonWait &operator=(const PersonWait &) = delete;

private:
    StationRoutines::Entry *m_entry;  // before m_wait: taken at the caller's level
    EventWait m_wait;
};
