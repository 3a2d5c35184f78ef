#pragma once

#include "courts/KeysFound.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"
#include "platform/IntervalTimer.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class Station;
class StationJobs;

// The station's monitoring loop: passes driven by a timer on the user-interface thread's event
// loop, so windows, timers and device events are served between passes (and go on while a
// person reads a question in the office). Each pass calls MainLoop (keys, serial ports, cards)
// when more than "Main Loop Period" ms have passed since its last start, and SessionLoop (the
// timed jobs) when more than a second has passed.
//
// The loop sleeps until something is due: after each pass its timer is set to the next session
// pass, or to the next MainLoop while keys, serial characters or cards wait. A key-matrix report
// or a serial character wakes it (wake()), so a key is dealt with within one "Main Loop Period".
// The timer is a precise one: a coarse timer may fire some milliseconds before the pass is due
// and wake the program twice for one pass.
//
// No pass runs while the monitoring is suspended; both schedulers run at the first pass
// afterwards.
//
// Intervals are measured on the clock's monotonic milliseconds, so a wall clock set back stalls
// nothing; the day roll-over and the booking check date follow the wall clock.
//
// While the club database is not there for the station (Station::databaseAway: it cannot be
// reached, or it is held for an exclusive use, by a routine of this master or by the master while
// this slave waits) a pass runs none of the jobs that need it. Once a second it keeps court
// control going from what the station holds (courtControl) and asks the station to come back
// (StationJobs::ReconnectDatabase); keys pressed meanwhile are dropped. Nothing is started, ended
// or charged until the database is back; then every job is due at once. A routine of a pass that
// holds the club database and lets window events run meets these passes inside its own (their
// court control only). A job whose error shows the connection lost (SData::noteFailure) is not
// reported as an exception.
//
// A job may start a long routine (the internet log, the daily close) with runAfterPass(): it runs
// once the pass has ended, outside the pass, so the passes that fall due while it works run
// between its slices, inside its waits (Station::waitMilliSec, runOffThread).
//
// A job that raises is handed to the exception handler (three "EXCEPTION - " lines) and the other
// jobs of the pass still run. A job of the timed groups that fails (a silent abort too) is tried
// again at its own interval, not at every pass; a job that writes waits twice as long after each
// failure in a row (up to a minute), so a database that refuses writes does not hold every pass
// with retries. The other jobs keep their rhythm. After a pass in which a job raised, the loop is
// entered again as after any exception that ended it: a log-on in progress is discarded and
// "Start monitoring loop" is written.
class MonitoringLoop : public QObject {
    Q_OBJECT
public:
    static constexpr int kSessionPeriodMs = 1000;
    static constexpr int kFiveSecondMs = 5000;
    static constexpr int kIOWCheckMs = 10000;
    static constexpr int kRS232CheckMs = 60000;
    static constexpr int kInternetCheckMs = 300000;
    static constexpr int kMaxPassCount = 999999;
    static constexpr int kMaxBackOffMs = 60000;  // the longest wait of a failing job that writes
    static constexpr const char *kTestExceptionMessage =
        "Test exception handling - system should recover after a few seconds!";

    // `jobs` is not owned; setJobs() changes it. `timer` wakes the loop (default: a Qt timer).
    MonitoringLoop(Station &station, StationJobs &jobs, QObject *parent = nullptr,
                   std::unique_ptr<IntervalTimer> timer = {});

    void setJobs(StationJobs &jobs) { m_jobs = &jobs; }
    StationJobs &jobs() const { return *m_jobs; }
    ~MonitoringLoop() override;

    struct Hooks {
        // Receives every exception a job raised (the application's exception handler); unwired,
        // the exception is dropped.
        Hook<void(std::exception_ptr error, const QString &sender)> exceptionHandler{"exceptionHandler"};
        auto all() { return listHooks(*this, exceptionHandler); }
    };
    Hooks &hooks() { return m_hooks; }

    // --- entering and leaving ---
    // Enters the loop: both last starts := now, logbook "Start monitoring loop". Passes are then
    // made by calling pass() (tests) or by the timer that start() runs.
    void enter();
    // enter() and the timer that makes the passes as they fall due.
    void start();
    // Something for MainLoop arrived (a key-matrix report, a serial character): the timer is set
    // to the next MainLoop. Does nothing inside a pass (the pass sets the timer when it ends).
    void wake();
    // The wait the timer was last set to (milliseconds until the next pass); empty while stopped.
    std::optional<std::int64_t> nextPassInMs() const;
    // Whether a loop instance is entered and has not ended.
    bool isRunning() const { return m_running; }
    // Whether the loop has ever made a pass.
    bool hasRun() const { return LoopPassCount >= 0; }
    // After an exception ended the loop: discard a log-on in progress and enter the loop again.
    // Does nothing while the loop runs or the station is terminating.
    void reenter();

    // One pass. Does nothing when another pass is still running (a job waiting for a person) or
    // the loop is not entered; ends the loop once the station is terminating.
    void pass();
    // Whether passes are held: the monitoring is suspended.
    bool paused() const;

    // --- the long routines of the jobs ---
    // Runs `routine` (a routine at work named `name`, StationRoutines) when the pass running now
    // has ended, from the window thread's event loop rather than inside the pass: a pass that
    // falls due while the routine waits for its next slice runs there, so keys, cards, sessions
    // and lights keep their rhythm. Routines asked for meanwhile (by a job of such a pass) run
    // after it, one at a time, in the order asked. Asked outside a pass and outside a routine, it
    // runs at once. While another routine is at work (a person's backup, year end or report job,
    // inside whose wait the pass ran) it waits, and begins at the first pass after that work has
    // ended; a routine that waits for a person holds it back no longer. A routine that raises is
    // handed to the exception handler and the loop is entered again, as after a job that raised;
    // once the station is terminating or a quit waits for the routine in hand, the routines not
    // yet begun are dropped; while the club database is lost they wait for it.
    void runAfterPass(std::function<void()> routine, const QString &name = QStringLiteral("Loop routine"));
    // Whether routines wait to begin.
    bool routinesWaiting() const { return !m_routines.empty(); }
    // Whether one of those routines is running.
    bool routineRunning() const { return m_inRoutine; }

    // The two schedulers, public for the tests of their order.
    void MainLoop();
    void SessionLoop();

    // --- state shared with the devices ---
    KeysFoundRing &keysFound() { return m_keys; }
    // A key-matrix report came in: the board check waits another 10 s.
    void noteKeyMatrixReport();
    // A character came in on a serial port: the serial check waits another 60 s.
    void noteSerialCharacter();

    // Asks the next 5-second group to raise the test exception.
    void requestTestException() { TestExceptionDone = false; }

    // The schedule of one timed job: its last run and its failures in a row.
    struct JobSchedule {
        std::optional<std::int64_t> lastRun;
        int failures = 0;
    };
    // The wait of a job of period `periodMs` after `failures` failures in a row.
    static int retryIntervalMs(int periodMs, int failures, bool writes);

    // --- run-time state of the loop ---
    int LoopPassCount = -1;
    int CurrentDay = -1;        // day number of the last day roll-over
    DateTime BookingCheckDate;  // the day the master last built booking slots from the loop
    bool TestExceptionDone = true;
    // Last runs on the monotonic clock; empty = never.
    std::optional<std::int64_t> Last5SecJobs;
    std::optional<std::int64_t> LastIOWCheck;
    std::optional<std::int64_t> LastRS232Check;
    std::optional<std::int64_t> LastInternetCheck;
    // The 5-second group's jobs, each on its own schedule.
    JobSchedule BookingDataJob, SwitchLightsJob, EndOfDayJob, MasterStatusJob, SavedTimeJob, BookingRecordJob,
        ModifiedTablesJob;

    // The main-loop period in use: "Main Loop Period", 100 when below 1.
    int mainLoopPeriodMs() const;

Q_SIGNALS:
    // A session pass ran (the heartbeat panel flashes with it): one that ran the station's jobs,
    // or one that kept court control only while the club database was away.
    void sessionLoopRan();
    // A session pass ran the station's jobs on the club database (on the master the session
    // check among them), right before its sessionLoopRan. The passes made while the database is
    // away do not emit it: the time between two of these is how long the sessions went unchecked.
    void sessionJobsRan();
    // The loop ended because the station is terminating.
    void finished();

private:
    // Runs one job; false when it raised or aborted (the handler has been told of a raise).
    bool run(const std::function<void()> &job);
    void handOn(std::exception_ptr error);
    // The pass while the club database is not there for the station; `nested` inside a pass
    // whose routine holds it.
    void awayPass(bool nested);
    void courtControl();
    void outputJobs();
    static bool due(const std::optional<std::int64_t> &last, std::int64_t now, int periodMs);
    // Runs a job of the timed groups when its own schedule says so; false when it failed.
    bool runScheduled(JobSchedule &schedule, int periodMs, bool writes, const std::function<void()> &job);
    bool scheduleDue(const JobSchedule &schedule, int periodMs, bool writes) const;
    void dealWithKeys();
    void dayRollOver();
    // Whether MainLoop has work: keys in the ring, characters or cards waiting, or a wake().
    bool inputWaiting() const;
    // Sets the timer to the next pass that falls due.
    void schedule();
    // Runs the routines runAfterPass() holds, unless a pass or a routine runs.
    void runRoutines();

    Hooks m_hooks;
    Station &m_station;
    StationJobs *m_jobs;
    KeysFoundRing m_keys;
    std::unique_ptr<IntervalTimer> m_timer;
    bool m_timerRunning = false;  // start() was called; schedule() sets the timer
    bool m_woken = false;         // wake() since the last MainLoop
    bool m_running = false;
    bool m_inPass = false;
    bool m_inAwayPass = false;
    bool m_passFailed = false;
    bool m_inRoutine = false;
    bool m_routineFailed = false;
    struct Routine {
        std::function<void()> work;
        QString name;
    };
    std::deque<Routine> m_routines;  // waiting for the end of the pass or of another routine's work
    std::int64_t m_lastMainLoop = 0;
    std::int64_t m_lastSessionLoop = 0;
    int m_rollOverFailing = -1;  // the day whose roll-over failed (logged once); -1: none
};
