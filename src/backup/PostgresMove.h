#pragma once

#include "database/DatabaseLocation.h"

#include <QString>
#include <functional>

// Moves an existing club from its SQLite files (Courts.db, Status.db) into a PostgreSQL database.
//
// The folder must hold an SQLite club that no station runs on: no copy of the program runs for
// the folder on this computer, and no station's heartbeat moves (a station row that does not say
// "Closed" is watched for kHeartbeatWatchMs, longer than two heartbeats; a master that closed
// leaves its row "Shared", a station that died leaves it as it was, and neither moves). The
// files' write locks are held for the whole copy, so no station can write meanwhile. The PostgreSQL database must exist and hold no club. A club of an older schema is
// first upgraded in its files, as the program would on its start. The schemas "courts" and
// "status" are then made at the club's schema version, every row of every table is copied with
// its Id (a table without a key gets new hidden row ids on the server), the key counters are set
// past the copied keys, and every table's row count is compared. Only when all of that succeeded
// does the folder get its Database.ini that points the stations at the server; a failure removes
// the schemas this run made and leaves the folder as it was. After a move the SQLite files are
// renamed Courts.db.moved and Status.db.moved: kept, but under names no station opens.
class PostgresMove {
public:
    enum class Outcome {
        Moved,
        Refused,  // not an SQLite club, in use, or the database already holds a club
        Failed,   // the server could not be reached, or the copy failed (nothing was kept)
    };

    static constexpr int kHeartbeatWatchMs = 12000;

    struct Options {
        // Whether a copy of the program runs for the folder on this computer. Empty: none is
        // asked about.
        std::function<bool(const QString &folder)> programRunning;
        // Waits while the heartbeats are watched. Empty: the thread sleeps.
        std::function<void(int ms)> wait;
    };

    // `progress` receives a line per step (may be empty).
    explicit PostgresMove(std::function<void(const QString &)> progress = {}, Options options = {});

    // Moves the club of `folder` into the database `server` names. *message says what was done
    // or why nothing was.
    Outcome move(const QString &folder, const PostgresServer &server, QString *message);

private:
    void say(const QString &line) const;

    std::function<void(const QString &)> m_progress;
    Options m_options;
};
