#pragma once

#include "courts/KeysFound.h"
#include "platform/DateTime.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class Station;
class StationJobs;

// The station's monitoring loop: passes driven by a timer on the user-interface thread's event
// loop, so windows, timers and device events are served between passes (and go on while a
// person reads a question in the office). Each pass calls MainLoop (keys, serial ports, cards)
// when more than "Main Loop Period" ms have passed since its last start, and SessionLoop (the
// timed jobs) when more than a second has passed.
//
// Intervals are measured on the clock's monotonic milliseconds, so a wall clock set back stalls
// nothing; the day roll-over and the booking check date follow the wall clock.
//
// A job that raises is handed to the exception handler (three "EXCEPTION - " lines), the other
// jobs of the pass still run, and the group whose job raised keeps its last-run time, so it runs
// again at the next session pass. After such a pass the loop is entered again as after any
// exception that ended it: a log-on in progress is discarded and "Start monitoring loop" is
// written.
class MonitoringLoop : public QObject {
    Q_OBJECT
public:
    static constexpr int kPassIntervalMs = 10;
    static constexpr int kSessionPeriodMs = 1000;
    static constexpr int kFiveSecondMs = 5000;
    static constexpr int kIOWCheckMs = 10000;
    static constexpr int kRS232CheckMs = 60000;
    static constexpr int kInternetCheckMs = 300000;
    static constexpr int kMaxPassCount = 999999;
    static constexpr const char *kTestExceptionMessage =
        "Test exception handling - system should recover after a few seconds!";

    // `jobs` is not owned; setJobs() changes it.
    MonitoringLoop(Station &station, StationJobs &jobs, QObject *parent = nullptr);

    void setJobs(StationJobs &jobs) { m_jobs = &jobs; }
    StationJobs &jobs() const { return *m_jobs; }
    ~MonitoringLoop() override;

    // Receives every exception a job raised (the application's exception handler). Without it
    // the exception is dropped.
    std::function<void(std::exception_ptr error, const QString &sender)> exceptionHandler;

    // --- entering and leaving ---
    // Enters the loop: both last starts := now, logbook "Start monitoring loop". Passes are then
    // made by calling pass() (tests) or by the timer that start() runs.
    void enter();
    // enter() and the timer that makes a pass every 10 ms.
    void start();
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

    // --- run-time state of the loop ---
    int LoopPassCount = -1;
    int CurrentDay = -1;                 // day number of the last day roll-over
    DateTime BookingCheckDate;           // the day the master last built booking slots from the loop
    bool TestExceptionDone = true;
    // Last runs on the monotonic clock; empty = never.
    std::optional<std::int64_t> Last5SecJobs;
    std::optional<std::int64_t> LastIOWCheck;
    std::optional<std::int64_t> LastRS232Check;
    std::optional<std::int64_t> LastInternetCheck;

    // The main-loop period in use: "Main Loop Period", 100 when below 1.
    int mainLoopPeriodMs() const;

Q_SIGNALS:
    // A session pass ran (the heartbeat panel flashes with it).
    void sessionLoopRan();
    // The loop ended because the station is terminating.
    void finished();

private:
    // Runs one job; false when it raised (the handler has been told).
    bool run(const std::function<void()> &job);
    static bool due(const std::optional<std::int64_t> &last, std::int64_t now, int periodMs);
    void dealWithKeys();
    void dayRollOver();

    Station &m_station;
    StationJobs *m_jobs;
    KeysFoundRing m_keys;
    QTimer m_timer;
    bool m_running = false;
    bool m_inPass = false;
    bool m_passFailed = false;
    std::int64_t m_lastMainLoop = 0;
    std::int64_t m_lastSessionLoop = 0;
    int m_rollOverFailing = -1;   // the day whose roll-over failed (logged once); -1: none
};
