#pragma once

#include <QString>
#include <functional>
#include <memory>

class ProgressDisplay;
class SData;

// The compaction of a database file. The file is written anew with the database engine's
// VACUUM INTO into "Compact/CompactCourts.db" in the data folder, which then takes the file's
// name with one atomic rename, so the original stays in place until the compacted file has
// replaced it. Optionally the uncompacted file is kept as "Compact/Courts-" + date and time + ".db".
// The work runs under exclusive use of the club database (the master's handshake); the data
// connections are opened again afterwards in every case.
//
// On PostgreSQL the server keeps the tables itself: a compaction is VACUUM (ANALYZE) of every
// table of the club's schemas ("courts", "status" and the yearly archives), under the same
// exclusive use; the file name is not used and no copy is saved (nothing is replaced).
class CompactService {
public:
    struct Options {
        // True while a development environment runs on this station: the compaction is skipped.
        std::function<bool()> ideLoaded;
        // Renames the compacted file over the original (replacing it). Default:
        // DatabaseCopier::replace. Tests make it fail.
        std::function<bool(const QString &from, const QString &to, QString *error)> replaceFile;
    };

    // `progress` is the progress window (not owned; null: shows nothing).
    explicit CompactService(SData &data, ProgressDisplay *progress = nullptr, Options options = {});
    ~CompactService();

    // Compacts the database `fileName`. With saveCopy the uncompacted file is kept in "Compact";
    // with showMessages a missing file and a failure are also shown. Returns whether the
    // compacted file is now in place. Every step and failure is written to the logbook.
    bool CompactDatabase(const QString &fileName, bool saveCopy, bool showMessages);

    // "Compact" in the data folder, and the engine's output file in it.
    QString compactFolder() const;
    QString targetFile() const;

private:
    bool compactFile(const QString &fileName, bool saveCopy, QStringList &noted, QString *failure);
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
