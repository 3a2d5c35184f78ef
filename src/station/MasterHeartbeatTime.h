#pragma once

#include "platform/RemoteTime.h"

#include <QString>

class SData;
class Station;

// The master's clock as a slave reads it: the master writes its local time into the "Date" of
// its "Master" row in the station database every 5 seconds (its heartbeat). One read could be a
// heartbeat old, and a stopped master leaves an old time behind, so the time is taken at the
// moment the heartbeat moves: the row is read every 100 ms for up to 6 s, and the first new
// value is the master's clock at that moment (to about 100 ms). A heartbeat that does not move
// gives no time. The master is taken to run in this computer's time zone.
//
// The waits go through Station::waitMilliSec, so the application keeps processing its messages.
class MasterHeartbeatTime {
public:
    // Error codes, after RemoteTime's own.
    static constexpr int kNoMasterRow = 10;   // no "Master" row with that computer name
    static constexpr int kNoHeartbeat = 11;   // the heartbeat did not move: the master is not running
    static constexpr int kReadFailed = 12;    // the station database could not be read
    static constexpr int kPollMs = 100;
    static constexpr int kWaitMs = 6000;

    MasterHeartbeatTime(Station &station, SData &data);

    // RemoteTime's source.
    int read(const QString &computer, RemoteTime::Reading *reading);
    RemoteTime::Source source();

private:
    // The heartbeat of the computer's "Master" row; false with *code set when there is none.
    bool heartbeat(const QString &computer, QVariant *value, int *code) const;

    Station &m_station;
    SData &m_data;
};
