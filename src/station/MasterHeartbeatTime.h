#pragma once

#include "platform/Hook.h"
#include "platform/IntervalTimer.h"
#include "platform/RemoteTime.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

class SData;
class Station;

// The master's clock as a slave reads it: the master writes its local time into the "Date" of
// its "Master" row in the station database every 5 seconds (its heartbeat). One read could be a
// heartbeat old, and a stopped master leaves an old time behind, so the time is taken at the
// moment the heartbeat moves: the row is read every 100 ms for up to 6 s, and the first new
// value is the master's clock at that moment (to about 100 ms). A heartbeat that does not move
// gives no time. The master is taken to run in this computer's time zone.
//
// The reading never holds the caller: the first read() starts it and answers kPending, the row is
// then read from a timer of the event loop, and finished() is called once the heartbeat moved or
// the 6 s have passed. The next read() gives the result, carried forward by the time that passed
// since the heartbeat moved.
class MasterHeartbeatTime {
public:
    // Error codes, after RemoteTime's own.
    static constexpr int kNoMasterRow = 10;  // no "Master" row with that computer name
    static constexpr int kNoHeartbeat = 11;  // the heartbeat did not move: the master is not running
    static constexpr int kReadFailed = 12;   // the station database could not be read
    static constexpr int kPollMs = 100;
    static constexpr int kWaitMs = 6000;

    // `timer` makes the polls (null: a timer of the thread's event loop).
    MasterHeartbeatTime(Station &station, SData &data, std::unique_ptr<IntervalTimer> timer = nullptr);
    ~MasterHeartbeatTime();

    // RemoteTime's source: kPending while the reading runs, then its result once.
    int read(const QString &computer, RemoteTime::Reading *reading);
    RemoteTime::Source source();

    struct Hooks {
        // Called when a reading has finished (its result waits for the next read()).
        Hook<void()> finished{"finished"};
        auto all() { return listHooks(*this, finished); }
    };
    Hooks &hooks() { return m_hooks; }
    bool reading() const { return m_running; }

private:
    // The heartbeat of the computer's "Master" row; false with *code set when there is none.
    bool heartbeat(const QString &computer, QVariant *value, int *code) const;
    void poll();
    void finish(int code);

    Hooks m_hooks;
    Station &m_station;
    SData &m_data;
    std::unique_ptr<IntervalTimer> m_timer;
    bool m_running = false;
    QString m_computer;
    QVariant m_first;
    std::int64_t m_startMs = 0;
    // The finished reading.
    std::optional<int> m_code;
    QDateTime m_seen;             // the master's local time when its heartbeat moved
    std::int64_t m_seenAtMs = 0;  // the monotonic clock at that moment
};
