#pragma once

#include "platform/Hook.h"

#include <QString>
#include <memory>

class CompactService;
class Dataset;
class ProgressDisplay;
class SData;

// The yearly archive of old booking slots. Rows of BOOKFILE older than Setup "Available Days of
// Data" days move into "Archive/Courts-YYYY.db" in the data folder (YYYY the current year),
// which is made on the first run of the year from the skeleton "Archive/Empty.db": a copy of
// the club database with every table emptied and compacted. After a run that moved rows the club
// database is compacted.
//
// The move is one transaction over both files (the club database attached to the archive
// connection), so a row is never in both files or in neither. A failure to reach the archive or
// to move the rows is shown, written to the logbook and moves nothing.
//
// On PostgreSQL the year's archive is the schema "archive_YYYY" of the club's database: made on
// the first run of the year with an empty table shaped like every table of "courts" (its own
// keys numbering its rows, as on SQLite) and the schema version; the move is one transaction
// that holds the club's write lock. A run that moved rows vacuums the club's schemas. The
// archive's connection is the window thread's, watched by the data module's server deadline
// (SData::watchConnection): a server that hangs during the archive holds the window no longer
// than it holds the station's own statements.
//
// A quit while the archive moves rows stops it after the day in hand (each day moved whole); no
// compaction follows.
class ArchiveService {
public:
    // `compact` compacts the club database after a run that moved rows; `progress` is the
    // progress window (not owned; null: shows nothing).
    ArchiveService(SData &data, CompactService &compact, ProgressDisplay *progress = nullptr);
    ~ArchiveService();

    struct Hooks {
        // Disables (true) and enables (false) the main window's menus around the routine
        // (UserLevels::LockUserInterface); unwired, only Station::UserInterfaceLocked follows.
        Hook<void(bool lock)> lockUserInterface{"lockUserInterface"};
        auto all() { return listHooks(*this, lockUserInterface); }
    };
    Hooks &hooks() { return m_hooks; }

    // The end-of-day archive: the booking slots, then a compaction when rows moved. Without
    // `showMessages` (the nightly close) a failure is only logged.
    void ArchiveData(bool showMessages);
    // True when at least one row was archived. A failure is logged and shown as an error.
    bool ArchiveAllTables();
    // Moves the rows of `table` dated before today - |days| (midnight) into the archive's table
    // of the same name, through the table's index "Date Order". The archive connection must be
    // connected. Returns the rows moved (0 also when the table has no such index).
    int ArchiveTable(Dataset &table, int days);
    // Makes "Archive/Empty.db"; false when it could not be made. On PostgreSQL: makes this
    // year's archive schema (false when it could not be made or exists already).
    bool CreateEmptyDatabase();

    QString archiveFolder() const;
    QString archiveFile(int year) const;     // "Archive/Courts-YYYY.db"
    QString emptyFile() const;               // "Archive/Empty.db"
    static QString archiveSchema(int year);  // "archive_YYYY" (PostgreSQL)

private:
    bool connectArchive(const QString &file);
    bool connectPostgresArchive(const QString &schema);
    bool connectionFailed(const QString &error);
    bool createArchiveSchema(const QString &schema);
    bool isPostgres() const;
    void disconnectArchive();
    void failure(const QString &text) const;
    void logbook(const QString &text) const;
    void processMessages() const;

    Hooks m_hooks;
    SData &m_data;
    CompactService &m_compact;
    ProgressDisplay *m_progress;
    std::unique_ptr<ProgressDisplay> m_nullProgress;
    QString m_archiveConnectionName;
    QString m_archiveSchema;     // PostgreSQL: the archive schema the connection works on
    bool m_showMessages = true;  // failures are shown as well as logged
};
