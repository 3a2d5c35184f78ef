#pragma once

#include <QString>

struct PostgresServer;

// Copies of database files that are safe while other connections may hold the file open, and the
// placing of finished files. The club's databases are SQLite files: a copy is made with
// VACUUM INTO, which reads the source in one read transaction (a consistent snapshot, never a
// half-written page) and writes a fresh, defragmented database. The engine does not flush that
// output to disk, so every finished file is flushed here before it takes its final name with an
// atomic rename: a file of the final name is always either the old one or a complete new one.
// Every copy is its owner's only (0600) from the moment it is made.
class DatabaseCopier {
public:
    // A consistent copy of the database `source` at `target`. The copy is written next to the
    // target under a temporary name and renamed over it when complete; on failure `target` is
    // left as it was and *error says why.
    static bool snapshot(const QString &source, const QString &target, QString *error);

    // VACUUM INTO: writes the database `source` as a new database `target`, which must not exist,
    // and flushes it. `changeCounter` (optional) receives the source's change counter as read
    // just before the copy (see changeCounter()).
    static bool vacuumInto(const QString &source, const QString &target, QString *error,
                           quint32 *changeCounter = nullptr);

    // A consistent snapshot of a PostgreSQL club database: `program` (pg_dump) writes the whole
    // database (every schema of the club) in its custom format, which pg_restore reads back, in
    // one repeatable-read transaction. It connects with the station's own settings (host, port,
    // user, database); the password, where one is needed, comes from the user's ~/.pgpass or
    // PGPASSWORD, never from the command line. Written under a temporary name, flushed and renamed
    // to `target`; on failure *error holds pg_dump's own message.
    static bool dumpPostgres(const PostgresServer &server, const QString &target, QString *error,
                             const QString &program = QString());

    // A plain file (the program file) copied the same way as snapshot(): temporary name, flush,
    // atomic rename. The owner's permissions are copied with the contents, nobody else gets any.
    static bool copyFile(const QString &source, const QString &target, QString *error);

    // Whether an error of the copies above means that the target's disk is full.
    static bool diskFull(const QString &error);

    // Renames `from` to `to` in one step, replacing `to` when it exists (both on one file system).
    static bool replace(const QString &from, const QString &to, QString *error);

    // Gives the file `from` the second name `to` (a hard link: the same file, no copy); where the
    // file system has no hard links, a flushed copy instead. `to` must not exist yet for the link.
    static bool keepCopy(const QString &from, const QString &to, QString *error);

    // Flushes a file's data to disk.
    static bool syncFile(const QString &path, QString *error);
    // Flushes a folder's entries (a rename inside it) to disk; quiet where the file system cannot.
    static void syncFolder(const QString &folder);

    // The database file's change counter (bytes 24 to 27 of the header): it moves with every
    // committed write. 0 when the file cannot be read.
    static quint32 changeCounter(const QString &path);

    // The rollback journal SQLite keeps beside a database while a write is under way.
    static QString journalOf(const QString &database) { return database + QStringLiteral("-journal"); }
};
