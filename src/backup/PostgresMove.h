#pragma once

#include "database/DatabaseLocation.h"

#include <QString>
#include <functional>

// Moves an existing club from its SQLite files (Courts.db, Status.db) into a PostgreSQL database.
//
// The folder must hold an SQLite club that no station has open: every row of its Status table
// says "Closed", and the files' write locks are held for the whole copy, so no station can write
// meanwhile. The PostgreSQL database must exist and hold no club. A club of an older schema is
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

    // `progress` receives a line per step (may be empty).
    explicit PostgresMove(std::function<void(const QString &)> progress = {});

    // Moves the club of `folder` into the database `server` names. *message says what was done
    // or why nothing was.
    Outcome move(const QString &folder, const PostgresServer &server, QString *message);

private:
    void say(const QString &line) const;

    std::function<void(const QString &)> m_progress;
};
