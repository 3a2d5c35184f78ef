#pragma once

// Waiting in the tests for something another thread or process does (a worker's row, a child
// program's end, a server's answer): the test waits on the event itself, for as long as the
// machine takes, and gives up only at a bound that catches a hang. A busy machine makes these
// waits longer, never the test's verdict different; how long things take is measured in bench/.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <cstdint>
#include <functional>

// Far beyond anything a loaded machine takes, and within the run's limit for one test (300 s),
// so a hang fails the test that hung with its own message.
constexpr int kHangMs = 240000;

// Polls `done` (every `pollMs`) until it holds; false only at the hang bound. With `events`, the
// calling thread's events are processed between polls (its timers, queued calls, sockets).
inline bool waitUntil(const std::function<bool()> &done, bool events = false, int pollMs = 1, int boundMs = kHangMs)
{
    const QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (events)
            QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
        if (pollMs > 0)
            QThread::msleep(std::uint64_t(pollMs));
        else
            QThread::yieldCurrentThread();
    }
    return true;
}

// Makes the monitoring loop's passes (`pass`: one second of the club's time) until `done` holds.
// While `looking` (a station's look for its database, off its window thread, is under way) the
// real time the look takes is waited for instead, the club's clock standing still: a look that
// takes long on a busy machine does not turn a short outage into minutes of the club's time.
// False only at the hang bound.
inline bool passUntil(const std::function<bool()> &done, const std::function<bool()> &looking,
                      const std::function<void()> &pass)
{
    const QDeadlineTimer deadline(kHangMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (looking()) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
            continue;
        }
        pass();
    }
    return true;
}

// A child program's start and end, waited for as long as they take (up to the hang bound).
inline bool startedInTime(QProcess &process)
{
    return process.waitForStarted(kHangMs);
}
inline bool finishedInTime(QProcess &process)
{
    return process.waitForFinished(kHangMs);
}
