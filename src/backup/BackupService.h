#pragma once

#include "backup/DatabaseCopier.h"
#include "database/BackupKind.h"  // IWYU pragma: export (the kinds BackupDataBase takes)
#include "platform/Hook.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class BusyIndicator;
class WorkerLink;
class FolderChooser;
class SData;

// Backups of the club database into dated folders, and the removal of expired ones.
//
// A backup copies the files Courts.db, Status.db, the program file and the current year's archive
// "Archive/Courts-YYYY.db" (when there is one) from the data folder into a backup folder, off the
// window thread, while every station keeps its connections and the court loop its rhythm. Each
// database is copied as a consistent snapshot with the engine's online backup, a few pages at a
// time (DatabaseCopier::onlineCopy); a file written again at every try to copy it (a very busy
// club) is copied under exclusive use of the club database (the master's handshake) instead.
// Every file reaches its final name with an atomic rename, and a folder the backup makes is filled
// under the name + ".partial" and takes its own name once every file is in it. A backup that could
// not copy every file it needs fails: it says so in the logbook, removes what it made (a folder
// whose removal is refused keeps its unfinished name: the next start removes it from "Data
// Backups", the next backup of a later day from its own place) and returns false, so the routines
// that back up before they change data stop; a copy that failed for lack of space says "The
// backup disk is full".
//
// On PostgreSQL the club's database is backed up as one consistent snapshot: pg_dump's custom
// format of the whole database (the schemas "courts", "status" and the yearly archives) in the
// file "Club.dump" of the backup folder, beside the program file; pg_dump reads its snapshot
// while the stations go on working. pg_restore reads it back (docs/postgresql.md).
//
// Backup kinds (the Tags of the menu items):
//  1 remote server: a folder on a mounted share; a target that is not on a mounted file system
//    other than the data folder's (a share that is not mounted) fails the backup. With Setup "Backup Server Name" set the target
//    is remoteMountRoot + "/" + server + "/" + "Backup Data Path" (the share "\\server\path" of a
//    Windows set-up mounted there); without it, "Backup Data Path" alone (absolute, or relative
//    to the data folder). How a club mounts its share: docs/backups.md.
//  2 local disk: "Data Backups" in the data folder.
//  3 a folder the user names in a save dialog.
// Expired dated backups (kinds 1 and 2) are removed after a backup has succeeded, never before.
//
// Every wait of a backup has an end. The folders, the copies, the removals run off the window
// thread, watched (runWatched): a copy that makes no progress for Options::stallMs (pg_dump of a
// server that hangs, a share whose server stopped answering) is stopped and the backup fails,
// saying so; a copy that does not stop (a write the system holds on a hung share) is given up and
// left to itself. pg_dump has the connect time-out and the keep-alives of
// DatabaseCopier::dumpPostgres. A quit while a backup runs stops it at once: what it made is
// removed, and the routine that asked for it stops too. Each run keeps its state to itself.
class BackupService {
public:
    struct Options {
        Options();
        // The program file copied into every backup. Empty: the running program
        // (QCoreApplication::applicationFilePath()).
        QString programFile;
        // Where the servers' shares are mounted (kind 1 with a server name). Empty: "/mnt".
        QString remoteMountRoot;
        // Whether a kind-1 target lies on a mounted file system other than the data folder's
        // and the system's own. Empty: the file systems' device numbers are compared.
        std::function<bool(const QString &target)> onMountedShare;
        // The pg_dump program (PostgreSQL). Empty: "pg_dump" found on the PATH.
        QString pgDumpProgram;
        // How the SQLite files are copied while in use.
        OnlineCopy onlineCopy;
        // How long a copy may go without progress before it is stopped, and how long after that
        // it is given up when it does not stop (on the station's clock).
        std::int64_t stallMs;   // 60 s
        std::int64_t giveUpMs;  // 5 s
    };

    // `folders` asks for the folder of kind 3 (null: kind 3 is cancelled); `busyPanel` is the
    // busy panel shown while the files are copied (null: the data module's busy window). Neither
    // is owned.
    explicit BackupService(SData &data, FolderChooser *folders = nullptr, BusyIndicator *busyPanel = nullptr,
                           Options options = {});
    ~BackupService();

    struct Hooks {
        // Disables (true) and enables (false) the main window's menus around the menu's backup
        // (UserLevels::LockUserInterface); unwired, only Station::UserInterfaceLocked follows.
        Hook<void(bool lock)> lockUserInterface{"lockUserInterface"};
        auto all() { return listHooks(*this, lockUserInterface); }
    };
    Hooks &hooks() { return m_hooks; }

    // The three backup menu items: a manual backup of the item's kind (a routine at work,
    // kRoutineName); a failure is shown.
    void BackupData1Click(int kind);
    static const QString kRoutineName;  // "Backup"

    // Makes a backup of the given kind; `reason` ends the folder's name ("Manual", "End of Day",
    // ...). With showMessages, warnings and the final message are shown. True when every file
    // was copied.
    bool BackupDataBase(int kind, const QString &reason, bool showMessages);

    // Removes, in `folder`, the dated backup folders older than Setup "Days of Backup" days
    // (none while that is 0 or less), and the folders of earlier days that a failed backup left
    // under their unfinished name (".partial"). Only folders whose name parses as a dated backup are
    // touched; a name that begins with "Backup-" but does not parse is left alone (and logged while
    // backups expire).
    void DeletePreviousBackups(const QString &folder);

    // The target folder of kind 1 for the current settings (empty when the path is not set).
    QString remoteTarget() const;
    // The backup folder of the last backup that got as far as naming one.
    QString lastBackupFolder() const { return m_lastFolder; }
    QString programFile() const;
    // The snapshot of a PostgreSQL club in a backup folder.
    static const QString kDumpFileName;  // "Club.dump"
    // Said (logbook; a warning with the messages) when a copy failed for lack of space.
    static const QString kDiskFullText;  // "The backup disk is full"
    // Why a copy failed that made no progress (%1: the seconds); the line of a run the program's
    // close stopped.
    static const QString kStalledText;
    static const QString kStoppedText;  // "Backup stopped - the program is closing"
    // Whether a kind-1 target lies on a mounted share (see Options::onMountedShare).
    bool onMountedShare(const QString &target) const;

private:
    struct Run;
    enum class CopyKind { File, SqliteDatabase, PostgresDump };
    struct CopyItem {
        QString source;
        QString target;
        CopyKind kind = CopyKind::SqliteDatabase;
        bool optional = false;  // skipped when the source does not exist
    };
    QList<CopyItem> copyList(const Run &run, const QString &folder) const;
    // *overtaken: a database was written again at every try to copy it.
    bool copyFiles(Run &run, const QString &folder, QStringList *failures, bool *overtaken);
    // copyFiles(), an exception said in *error.
    bool copyFilesCatching(Run &run, const QString &folder, QStringList *failures, bool *overtaken, QString *error);
    void removeFailedBackup(Run &run, const QString &folder, bool createdFolder, bool createdArchive);
    static bool removeBackupFolder(const QString &path, int year);
    // Runs a step of `run` on a worker, watched (runWatched with the stall bound and the quit);
    // false when it did not end by itself (the run says why).
    bool watched(Run &run, std::function<void(WorkerLink &)> step) const;
    QString stalledText() const;
    // Whether a target lies on a mounted share, as a function a worker may call.
    std::function<bool(const QString &)> mountCheck() const;
    static bool onMountedShareOf(const QString &target, const QString &dataFolder);
    void logbook(const QString &text) const;
    void wait(int ms) const;

    Hooks m_hooks;
    SData &m_data;
    FolderChooser *m_folders;
    BusyIndicator *m_busy;
    Options m_options;
    QString m_lastFolder;
};
