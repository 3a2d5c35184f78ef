#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdint>
#include <optional>
#include <utility>

// Whether an SQLite database has changed since a reader last read it, so a reader that repeats
// its read every second reads nothing while the club is idle. Every commit of another connection
// (another station, the office of another program) moves the file's data version; every row this
// connection writes moves its count of changed rows. Taken before the read, so a write that
// comes between the two only costs one read more.
//
// On other engines, or when the version cannot be read, the database counts as changed each time.
class DataVersion {
public:
    // True when `db` may have changed since the last call that returned true; the version is
    // then taken as read.
    bool changed(const QSqlDatabase &db);
    // The next call reads in any case.
    void forget() { m_seen.reset(); }

    // A write of this station's own that none of its readers waits for (the heartbeat's time
    // stamps, every five seconds): its rows do not count as a change for them. The other stations
    // see it as any other commit.
    static void noteUnwatchedWrite(const QSqlDatabase &db, int rows);

private:
    std::optional<std::pair<std::int64_t, std::int64_t>> read(const QSqlDatabase &db);

    QSqlQuery m_fileVersion;  // PRAGMA data_version
    QString m_connection;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_seen;
};
