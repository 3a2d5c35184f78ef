#pragma once

#include "backup/DatabaseCopier.h"

#include <QString>
#include <functional>
#include <memory>

class ProgressDisplay;
class SData;

// The compaction of a database file: its free pages given back to the file system.
//
// A file that gives back its free space in steps (SQLite's auto_vacuum INCREMENTAL) is compacted
// while in use: the pages are given back a few hundred at a time, each step a short write of its
// own, off the window thread, while every station keeps its connections and the court loop its
// rhythm (nobody waits for more than one step). The optional saved copy of the uncompacted file,
// "Compact/Courts-" + date and time + ".db", is then a consistent copy taken with the engine's
// online backup before the first step.
//
// A file that does not (every club made before, and a new one) is made so by its first
// compaction, which rewrites it once in full: it is copied with the engine's online backup into
// "Compact/CompactCourts.db" in the data folder and compacted there (VACUUM), off the window
// thread and while the stations go on using the file; the compacted file then takes the file's
// name with one atomic rename, so the original stays in place until the compacted file has
// replaced it. With a saved copy the two files exchange names in one step and the uncompacted one
// is then named as the saved copy: no step leaves a second name of the live file, and a stop
// between the two leaves the uncompacted file as "Compact/CompactCourts.db", which the next start
// or compaction removes. Only that swap of the club database needs the database to itself: it
// runs under exclusive use (the master's handshake), and the data connections are opened again
// afterwards in every case. When a station wrote the file after it was copied, the copy is made
// again under the exclusive use, so no write is lost with the swap. Another file (the archive's
// skeleton) is nobody else's and needs no exclusive use.
//
// On PostgreSQL the server keeps the tables itself: a compaction is VACUUM (ANALYZE) of every
// table of the club's schemas ("courts", "status" and the yearly archives), on a connection of its
// own off the window thread while the stations go on; the file name is not used and no copy is
// saved (nothing is replaced).
class CompactService {
public:
    // The steps of the swap: the compacted copy takes the file's place (with a saved copy: the two
    // exchange names), then the uncompacted file takes the saved copy's name.
    enum class SwapStep { Replace, NameSavedCopy };

    struct Options {
        // True while a development environment runs on this station: the compaction is skipped.
        std::function<bool()> ideLoaded;
        // Renames the compacted file over the original (replacing it). Default:
        // DatabaseCopier::replace. Tests make it fail.
        std::function<bool(const QString &from, const QString &to, QString *error)> replaceFile;
        // How the file is copied while in use.
        OnlineCopy onlineCopy;
        // How a file that frees in steps gives back its pages.
        StepVacuum steps;
        // Called before each step of the swap that renames files (tests: a folder that turns
        // read-only, a stop between two steps).
        std::function<void(SwapStep step)> beforeSwapStep;
    };

    // `progress` is the progress window (not owned; null: shows nothing).
    explicit CompactService(SData &data, ProgressDisplay *progress = nullptr, Options options = {});
    ~CompactService();

    // Compacts the database `fileName`. With saveCopy the uncompacted file is kept in "Compact";
    // with showMessages a missing file and a failure are also shown. Returns whether the
    // compacted file is now in place. Every step and failure is written to the logbook.
    bool CompactDatabase(const QString &fileName, bool saveCopy, bool showMessages);

    // The share of a compaction's worth below which the nightly close leaves the club database
    // as it is: the free pages a compaction would give back, as a share of the file.
    static constexpr double kWorthwhileFreeShare = 0.10;
    // Whether compacting the club database frees at least kWorthwhileFreeShare of it; when not,
    // a logbook line says so. On PostgreSQL always (its VACUUM goes on beside the stations).
    bool CompactionWorthwhile();

    // "Compact" in the data folder, and the engine's output file in it.
    QString compactFolder() const;
    QString targetFile() const;
    // The name of the saved copy made now: "Compact/Courts-" + date and time + ".db", with "-2",
    // "-3", ... before ".db" when an earlier compaction of the same minute took that name.
    QString savedCopyName() const;

private:
    // The compacted copy of `fileName` at targetFile(), made off the window thread. *counter is the
    // change counter of the file it was made from.
    bool compactedCopy(const QString &fileName, quint32 *counter, QString *failure);
    void waitForAWrite(const QString &fileName) const;
    // The swap (under exclusive use for the club database): the compacted copy takes the file's
    // place, made again first when the file changed since `counter`.
    bool swapIn(const QString &fileName, quint32 counter, bool saveCopy, QStringList &noted, QString *failure);
    // The compaction of a file that frees in steps, with its saved copy first.
    bool compactInSteps(const QString &fileName, bool saveCopy, QStringList &noted, QString *failure);
    bool isClubFile(const QString &fileName) const;
    bool vacuumPostgres(QString *failure);
    // What the logbook names as the compaction's target: the output file, or the server's database.
    QString logTarget() const;
    void logbook(const QString &text) const;
    void wait(int ms) const;
    void settle() const;

    SData &m_data;
    ProgressDisplay *m_progress;
    std::unique_ptr<ProgressDisplay> m_nullProgress;
    Options m_options;
};
