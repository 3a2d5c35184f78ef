#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

struct PostgresServer;
class WorkerLink;
struct sqlite3;

// How an online copy goes (onlineCopy()).
struct OnlineCopy {
    // Pages copied a step; the file is free between two steps.
    int pagesPerStep = 256;
    // Copies begun again because another connection wrote the file meanwhile, before giving up.
    int maxRestarts = 5;
    // Runs on the copying thread between two steps (tests write the file there).
    std::function<void()> betweenSteps;
    // The copy's worker link (runWatched): each step is progress, and a stop ends the copy
    // between two steps. Null: none.
    WorkerLink *link = nullptr;
};
// What an online copy found.
struct OnlineCopyResult {
    bool overtaken = false;     // given up: the file was written again at every try
    quint32 changeCounter = 0;  // the source's change counter as the copy holds it
};

// How a file's free pages are given back in steps (giveBackFreePages()).
struct StepVacuum {
    // Pages given back a step: each step is one short write of its own.
    int pagesPerStep = 256;
    // The pause after each step, in which the stations' own writes go first.
    int pauseMs = 20;
    // Runs on the working thread after each step (tests write the file or change its folder there).
    std::function<void()> betweenSteps;
    // Set (by the window thread) to stop after the step in hand.
    const std::atomic<bool> *cancel = nullptr;
};
// What giveBackFreePages() did.
struct StepVacuumResult {
    qint64 pagesGivenBack = 0;
    int steps = 0;
};

// Copies of database files that are safe while other connections may hold the file open, and the
// placing of finished files. The club's databases are SQLite files: a copy of a file the stations
// use is made with the engine's online backup in short steps (onlineCopy), which leaves the file
// to them between the steps; VACUUM INTO reads the source in one read transaction (which holds
// the file's writers off for as long as it reads) and writes a fresh, defragmented database. The
// engine does not flush its output to disk, so every finished file is flushed here before it
// takes its final name with an atomic rename: a file of the final name is always either the old
// one or a complete new one. Every copy is its owner's only (0600) from the moment it is made.
class DatabaseCopier {
public:
    // A consistent copy of the SQLite database `source` at `target`, made with SQLite's online
    // backup on connections of its own, a few hundred pages a step: between two steps the file
    // is free, so the stations keep reading and writing it (a writer waits one step at most). A
    // commit of another connection while it copies begins the copy again; once that has happened
    // more than OnlineCopy::maxRestarts times it gives up with result->overtaken set. Written
    // under a temporary name next to the target, flushed and renamed over it when complete; on
    // failure `target` is left as it was and *error says why. Runs on any one thread (a worker's).
    static bool onlineCopy(const QString &source, const QString &target, QString *error,
                           const OnlineCopy &how = OnlineCopy(), OnlineCopyResult *result = nullptr);
    // VACUUM of a database file that nobody else uses (a copy of this program's own): rewritten in
    // place without its free pages, and set to give back the pages it frees later in steps
    // (auto_vacuum INCREMENTAL).
    static bool vacuumFile(const QString &file, QString *error);
    // Whether the database file gives back its free pages in steps (auto_vacuum INCREMENTAL):
    // only such a file can be compacted while the stations go on using it.
    static bool freesInSteps(const QString &file);
    // The free pages of a database file in use, given back to the file system in short steps
    // (SQLite's incremental vacuum), each a write transaction of its own on a connection of its own,
    // with a pause after each in which the stations write: nobody waits for more than one step.
    // The file must free in steps (freesInSteps()). A step that finds the file locked waits for it
    // (up to 30 s). Runs on any one thread (a worker's).
    static bool giveBackFreePages(const QString &file, const StepVacuum &how, QString *error,
                                  StepVacuumResult *result = nullptr);
    // Every row of every table of a database file that nobody else uses removed in one write, the
    // file then vacuumed; *tables (optional) receives the tables' names.
    static bool emptyFile(const QString &file, QStringList *tables, QString *error);
    // The share of the database's pages that are free (its free-page list), 0 to 1; -1 when the
    // file cannot be read.
    static double freeShare(const QString &file);

    // VACUUM INTO: writes the database `source` as a new database `target`, which must not exist,
    // set to give back its free pages in steps, and flushes it. The source is read in one read
    // transaction and left as it is.
    static bool vacuumInto(const QString &source, const QString &target, QString *error);

    // A consistent snapshot of a PostgreSQL club database: `program` (pg_dump) writes the whole
    // database (every schema of the club) in its custom format, which pg_restore reads back, in
    // one repeatable-read transaction. It connects with the station's own settings (host, port,
    // user, database); the password, where one is needed, comes from the user's ~/.pgpass or
    // PGPASSWORD, never from the command line. Written under a temporary name, flushed and renamed
    // to `target`; on failure *error holds pg_dump's own message.
    //
    // pg_dump waits for no server without end: it gives up a connection not made within
    // kDumpConnectTimeoutS, sends the stations' keep-alives (a link that drops what is sent is
    // noticed within seconds, not the system's two hours) and waits kDumpLockWaitMs at most for a
    // table's lock.
    // A server that hangs while its machine still answers (its processes stopped) is seen by the
    // watcher instead: the output that stops growing (progress on `link`); a stop asked on
    // `link` kills pg_dump.
    static constexpr int kDumpConnectTimeoutS = 15;
    static constexpr int kDumpLockWaitMs = 30000;
    static bool dumpPostgres(const PostgresServer &server, const QString &target, QString *error,
                             const QString &program = QString(), WorkerLink *link = nullptr);
    // The connection string pg_dump is given: the database and the waits' ends above. Values are
    // quoted as libpq reads them, so a name never adds a setting of its own.
    static QString dumpConnection(const PostgresServer &server);

    // A plain file (the program file) copied the same way as onlineCopy(): temporary name, flush,
    // atomic rename. The owner's permissions are copied with the contents, nobody else gets any.
    // Each block written is progress on `link`; a stop asked there ends the copy.
    static bool copyFile(const QString &source, const QString &target, QString *error, WorkerLink *link = nullptr);

    // What a copy that was asked to stop says.
    static const QString kStoppedText;  // "the copy was stopped"

    // Whether an error of the copies above means that the target's disk is full.
    static bool diskFull(const QString &error);

    // Renames `from` to `to` in one step, replacing `to` when it exists (both on one file system).
    static bool replace(const QString &from, const QString &to, QString *error);

    // Exchanges the names of two files in one step (both on one file system): each then holds what
    // the other held. False, with *unsupported set, where the file system cannot (a network share).
    static bool exchange(const QString &a, const QString &b, QString *error, bool *unsupported = nullptr);

    // Flushes a file's data to disk.
    static bool syncFile(const QString &path, QString *error);
    // Flushes a folder's entries (a rename inside it) to disk; quiet where the file system cannot.
    static void syncFolder(const QString &folder);

    // The database file's change counter (bytes 24 to 27 of the header): it moves with every
    // committed write. 0 when the file cannot be read. Read through a connection of the engine's
    // own, never with a descriptor of this program's: on POSIX the close of any descriptor of a
    // file drops every lock the process holds on it, the locks of the station's own writes too.
    static quint32 changeCounter(const QString &path);
    // The same, read through an open connection's own file handle, under a read transaction (one
    // the caller holds, or one taken for the read).
    static quint32 changeCounter(sqlite3 *db);

    // The rollback journal SQLite keeps beside a database while a write is under way.
    static QString journalOf(const QString &database) { return database + QStringLiteral("-journal"); }
};
