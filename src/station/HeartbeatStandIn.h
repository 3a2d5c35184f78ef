#pragma once

#include "database/DatabaseLocation.h"
#include "platform/DateTime.h"

#include <QVariant>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

// The master's heartbeat while its window thread is busy with a routine of its own (a close that
// catches up several days, a write that keeps the window's events out until it commits): the
// loop's heartbeat then comes late, and a slave would take the busy master for a dead one. A
// thread of its own looks once a second; while the loop's last heartbeat is more than `lateMs`
// old and the window thread has run since the last look, it writes the master row's "Date" on a
// connection of its own to the station database, every `lateMs`, as the loop would have. While
// the loop's heartbeat is fresh the thread sleeps until one look before it could be late.
//
// The loop's own heartbeat comes 5 seconds after the end of the last one, at the first pass after
// that (up to a second later): `lateMs` lies beyond that, so an idle master's heartbeat is the
// loop's alone.
//
// A window thread that has not run at all since the last look is not busy but stuck or waiting,
// and the heartbeat stops with it, as it would with the loop: a master whose program hangs is seen
// as offline. The time written is the loop's last time moved on by the time that passed since.
// The thread's own waits for the server are cut at the deadline of the window's (ServerDeadline),
// so it never holds the program's close for long.
class HeartbeatStandIn {
public:
    static constexpr int kLateMs = 7000;
    static constexpr int kLookMs = 1000;

    explicit HeartbeatStandIn(DatabaseLocation location, int lateMs = kLateMs, int lookMs = kLookMs);
    // Stops the thread (a write in hand ends first).
    ~HeartbeatStandIn();
    HeartbeatStandIn(const HeartbeatStandIn &) = delete;
    HeartbeatStandIn &operator=(const HeartbeatStandIn &) = delete;

    // The loop's heartbeat, on the window thread, whether or not it wrote: `now` is the station's
    // time, `masterRowId` the master row's "Id" (invalid: not known yet; nothing is written). The
    // first call starts the thread and makes the calling thread the one whose work is watched.
    void noteBeat(DateTime now, const QVariant &masterRowId);
    // The heartbeats the thread wrote, and the looks it took.
    int written() const;
    int looks() const;

private:
    void run();
    bool windowThreadRan();

    const DatabaseLocation m_location;
    const int m_lateMs;
    const int m_lookMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    // What the window thread last said, and when (steady milliseconds).
    DateTime m_beat;
    QVariant m_rowId;
    std::int64_t m_beatMs = 0;
    int m_written = 0;
    int m_looks = 0;
    clockid_t m_windowClock{};
    std::int64_t m_windowCpuNs = -1;
    std::thread m_thread;
};
