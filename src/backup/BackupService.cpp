#include "backup/BackupService.h"

#include "backup/BackupFolderName.h"
#include "backup/DatabaseCopier.h"
#include "platform/DateFileName.h"
#include "database/Abort.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "platform/BusyIndicator.h"
#include "platform/FolderChooser.h"
#include "platform/OffThread.h"
#include "platform/PrivateFiles.h"
#include "station/UserInterfaceLock.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <mutex>
#include <optional>
#include <thread>
#include <sys/stat.h>

namespace {

constexpr int kLogbookMaintenance = 2;
constexpr int kSettleMs = 2000;
constexpr int kArchiveYearsKept = 5;  // archive copies looked for in an expired backup

const QString kArchiveFolder = QStringLiteral("Archive");
const QString kPartialSuffix = QStringLiteral(".partial");

QString archiveName(int year)
{
    return QStringLiteral("Courts-") + StrZero(year, 4) + QStringLiteral(".db");
}

// What a step on a worker reports back (owned by the worker too, which may be given up).
// What a worker that was given up does once it ends at last (a share that answers again): what
// its run leaves behind is removed after the worker, never beside it.
class Handover {
public:
    // The worker's last act.
    void workerEnded()
    {
        std::function<void()> then;
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            then = std::move(m_then);
        }
        if (then)
            then();
    }
    // The run's: `then` runs once the worker has ended (on a thread of its own, when it has).
    void afterWorker(std::function<void()> then)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_ended) {
                m_then = std::move(then);
                return;
            }
        }
        std::thread(std::move(then)).detach();
    }

private:
    std::mutex m_mutex;
    bool m_ended = false;
    std::function<void()> m_then;
};

struct StepResult {
    bool ok = false;
    bool skipped = false;  // an optional file that is not there
    QString error;
    OnlineCopyResult online;
    bool mounted = true;
    bool createdFolder = false;
    bool createdArchive = false;
    QStringList lines;  // logbook lines, written on the window thread
};

}  // namespace

const QString BackupService::kDumpFileName = QStringLiteral("Club.dump");
const QString BackupService::kDiskFullText = QStringLiteral("The backup disk is full");
const QString BackupService::kRoutineName = QStringLiteral("Backup");
const QString BackupService::kStalledText = QStringLiteral(
    "no progress for %1 seconds: the server or the backup folder does not answer, the copy was given up");
const QString BackupService::kStoppedText = QStringLiteral("Backup stopped - the program is closing");

BackupService::Options::Options() : stallMs(60000), giveUpMs(5000) {}

// One run's own state: nothing of it is kept in the service, so a run never sees another's.
struct BackupService::Run {
    int year = 0;           // the year of the backup being made (its archive file)
    QStringList written;    // the files the run has written
    bool diskFull = false;  // a copy failed for lack of space
    bool stalled = false;   // a wait made no progress and was stopped
    bool givenUp = false;   // a wait on the target did not end once stopped: left to itself
    bool stopped = false;   // the program is closing: the run was stopped
    // The worker that was given up, to which what the run leaves behind is handed.
    std::shared_ptr<Handover> givenUpWorker;
};

BackupService::BackupService(SData &data, FolderChooser *folders, BusyIndicator *busyPanel, Options options)
    : m_data(data), m_folders(folders), m_busy(busyPanel), m_options(std::move(options))
{
}

BackupService::~BackupService() = default;

void BackupService::logbook(const QString &text) const
{
    m_data.station().AddLogbookEntry(text, kLogbookMaintenance);
}

void BackupService::wait(int ms) const
{
    if (m_data.station().waitMilliSec)
        m_data.station().waitMilliSec(ms);
}

QString BackupService::programFile() const
{
    return m_options.programFile.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.programFile;
}

QString BackupService::remoteTarget() const
{
    const TParameters &p = m_data.station().parameters;
    QString path = p.BackupDataPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty())
        return QString();
    QString target;
    if (!p.BackupServerName.isEmpty()) {
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        const QString root = m_options.remoteMountRoot.isEmpty() ? QStringLiteral("/mnt") : m_options.remoteMountRoot;
        target = root + QLatin1Char('/') + p.BackupServerName + QLatin1Char('/') + path;
    } else if (QDir::isAbsolutePath(path)) {
        target = path;
    } else {
        target = m_data.AppPath() + QLatin1Char('/') + path;
    }
    return QDir::cleanPath(target);
}

namespace {

// The file system of a path: that of its nearest folder that exists.
std::optional<dev_t> deviceOf(QString path)
{
    for (;;) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            return st.st_dev;
        const QString parent = QFileInfo(path).path();
        if (parent == path || parent.isEmpty())
            return std::nullopt;
        path = parent;
    }
}

}  // namespace

bool BackupService::onMountedShare(const QString &target) const
{
    return mountCheck()(target);
}

bool BackupService::onMountedShareOf(const QString &target, const QString &dataFolder)
{
    const std::optional<dev_t> device = deviceOf(QDir::cleanPath(target));
    const std::optional<dev_t> data = deviceOf(dataFolder);
    const std::optional<dev_t> root = deviceOf(QStringLiteral("/"));
    return device && device != data && device != root;
}

void BackupService::BackupData1Click(int kind)
{
    const RoutineAtWork work(m_data.station(), kRoutineName);
    if (!work.begun())
        return;
    UserInterfaceLock lock(m_hooks.lockUserInterface, m_data.station());
    if (!BackupDataBase(kind, QStringLiteral("Manual"), true))
        m_data.station().dialogs().information(QStringLiteral("Unable to backup the data !!!!"));
}

bool BackupService::watched(Run &run, std::function<void(WorkerLink &)> step) const
{
    Station &station = m_data.station();
    WatchedWait bound;
    bound.nowMs = [&station] { return station.clock().monotonicMs(); };
    bound.stallMs = m_options.stallMs;
    bound.giveUpMs = m_options.giveUpMs;
    bound.stop = [&station] { return station.routines().cancelRequested(); };
    const auto handover = std::make_shared<Handover>();
    const WaitEnd end = runWatched(
        [step = std::move(step), handover](WorkerLink &link) {
            const auto ended = qScopeGuard([&handover] { handover->workerEnded(); });
            step(link);
        },
        bound);
    run.stalled = run.stalled || end != WaitEnd::Ended;
    if (end == WaitEnd::GivenUp) {
        run.givenUp = true;
        run.givenUpWorker = handover;
    }
    run.stopped = run.stopped || station.routines().cancelRequested();
    return end == WaitEnd::Ended && !run.stopped;
}

QString BackupService::stalledText() const
{
    return kStalledText.arg(m_options.stallMs / 1000);
}

bool BackupService::BackupDataBase(int kind, const QString &reason, bool showMessages)
{
    Station &station = m_data.station();
    TParameters &p = station.parameters;
    Dialogs &dialogs = station.dialogs();
    auto warn = [&](const QString &text) {
        if (showMessages)
            dialogs.warning(text);
    };

    if (kind == BackupKind::RemoteServer) {
        if (p.BackupServerName.isEmpty() && p.BackupDataPath.isEmpty()) {
            warn(QStringLiteral("Backup server and backup data path undefined !!"));
            return false;
        }
        if (p.BackupDataPath.isEmpty()) {
            warn(QStringLiteral("Server backup data path Undefined !!"));
            return false;
        }
    }

    Run run;
    const DateTime now = station.clock().now();
    run.year = now.toQDate().year();
    QString target;  // where dated backups collect (kinds 1 and 2)
    QString folder;
    switch (kind) {
    case BackupKind::RemoteServer:
        if (p.BackupDataPath.endsWith(QLatin1Char('\\')) || p.BackupDataPath.endsWith(QLatin1Char('/')))
            p.BackupDataPath.chop(1);
        target = remoteTarget();
        folder = target + QLatin1Char('/') + BackupFolderName::make(now, reason);
        break;
    case BackupKind::LocalDisk:
        target = m_data.AppPath() + QStringLiteral("/Data Backups");
        folder = target + QLatin1Char('/') + BackupFolderName::make(now, reason);
        break;
    case BackupKind::UserSelected: {
        QString initial;
        if (!p.DefaultSaveDataPath.isEmpty()) {
            QDir().mkpath(p.DefaultSaveDataPath);
            initial = p.DefaultSaveDataPath;
        }
        if (!m_folders)
            return false;
        {
            // The routine waits for a person's choice.
            const PersonWait choosing(station.routines());
            folder = m_folders->chooseFolder(initial, BackupFolderName::userProposal(now));
        }
        if (folder.isEmpty())
            return false;
        folder = QDir::cleanPath(folder);
        break;
    }
    default:
        return false;
    }
    m_lastFolder = folder;

    // Every step on the target runs off the window thread, watched: a backup folder on a share
    // whose server stopped answering holds nothing but this backup, which is given up.
    // A folder made for the backup is filled under a name of its own ("....partial") and takes
    // its name only once every file is in it: a backup that fails half-way never leaves a folder
    // that looks like a good backup, not even where the folder cannot be removed (its disk went
    // read-only). What a failed one leaves is removed by the next start or backup.
    const QString partial = folder + kPartialSuffix;
    const bool postgres = m_data.location().isPostgres();
    const auto prepared = std::make_shared<StepResult>();
    {
        const auto mountedShare = mountCheck();
        watched(run, [kind, target, folder, partial, postgres, mountedShare, prepared](WorkerLink &) {
            if (kind == BackupKind::RemoteServer) {
                // A share that is not mounted would leave its folder on the local disk: such a
                // backup is no remote backup at all.
                if (!mountedShare(target)) {
                    prepared->mounted = false;
                    return;
                }
                if (!QFileInfo(target).isDir() && !PrivateFiles::makeFolder(target))
                    return;
            } else if (kind == BackupKind::LocalDisk) {
                PrivateFiles::makeFolder(target);
            }
            QString filling = folder;
            if (!QFileInfo(folder).isDir()) {
                // (One that failed earlier in the same minute left its unfinished folder.)
                if (QFileInfo(partial).isDir())
                    QDir(partial).removeRecursively();
                if (!PrivateFiles::makeFolder(partial)) {
                    prepared->lines << QStringLiteral("Unable to create backup directory - ") + folder
                                           + QStringLiteral(". Files cannot be backed up!!");
                    return;
                }
                filling = partial;
                prepared->createdFolder = true;
                prepared->lines << QStringLiteral("Create backup directory - ") + folder;
            }
            // On PostgreSQL the archives are schemas of the club's database, inside its snapshot.
            const QString archive = filling + QLatin1Char('/') + kArchiveFolder;
            prepared->createdArchive = !postgres && !QFileInfo(archive).isDir() && QDir(filling).mkdir(kArchiveFolder);
            if (prepared->createdArchive)
                PrivateFiles::restrict(archive);
            prepared->ok = true;
        });
    }
    for (const QString &line : std::as_const(prepared->lines))
        logbook(line);
    if (run.givenUpWorker) {
        // What the folders' step makes once the target answers again is taken away after it.
        run.givenUpWorker->afterWorker([partial, prepared] {
            if (prepared->createdFolder)
                QDir(partial).removeRecursively();
        });
    }
    // The folder the copies go to: the unfinished one the step made, or the one that was there.
    const QString filling = prepared->createdFolder ? partial : folder;
    if (run.stopped) {
        // The step ended (a step given up has its removal handed over above).
        if (!run.givenUpWorker)
            removeFailedBackup(run, filling, prepared->createdFolder, prepared->createdArchive);
        logbook(kStoppedText);
        return false;
    }
    if (run.stalled) {
        logbook(QStringLiteral("Unable to create backup directory - ") + folder + QStringLiteral(" - ")
                + stalledText());
        warn(QStringLiteral("Unable to create backup folder [") + target + QStringLiteral("] !!"));
        return false;
    }
    if (!prepared->mounted) {
        logbook(QStringLiteral("Remote backup target is not a mounted file system - ") + target);
        warn(QStringLiteral("Unable to create backup folder [") + target + QStringLiteral("] !!"));
        return false;
    }
    if (!prepared->ok) {
        if (prepared->lines.isEmpty())
            warn(QStringLiteral("Unable to create backup folder [") + target + QStringLiteral("] !!"));
        return false;
    }
    const bool createdFolder = prepared->createdFolder;
    const bool createdArchive = prepared->createdArchive;

    // The stations keep their connections and the court loop its rhythm: the databases are
    // copied while in use (pg_dump's snapshot, the engine's online backup of each file) off the
    // window thread.
    BusyIndicator &busy = m_busy ? *m_busy : m_data.BusyForm();
    busy.show(QStringLiteral("Busy creating backup database ....."));
    QStringList failures;
    bool overtaken = false;
    QString error;
    bool copied = copyFilesCatching(run, filling, &failures, &overtaken, &error);
    if (!copied && overtaken && error.isEmpty() && !run.stalled && !run.stopped) {
        // Written again at every try (a busy club): copied while the stations hold still.
        logbook(QStringLiteral("The database was written while it was copied - backup under exclusive use"));
        failures.clear();
        logbook(QStringLiteral("Close data connections before backup"));
        if (!m_data.CloseDataConnections(false)) {
            m_data.reopenAfterExclusiveUse();
            if (m_data.OtherStationsConnectedAtClose())
                wait(kSettleMs);
            logbook(QStringLiteral("Unable to get exclusive use of database - abort"));
            busy.hide();
            removeFailedBackup(run, filling, createdFolder, createdArchive);
            return false;
        }
        // The slaves that were connected let go of the files; alone, there is nothing to wait for.
        if (m_data.OtherStationsConnectedAtClose())
            wait(kSettleMs);
        copied = copyFilesCatching(run, filling, &failures, &overtaken, &error);
        if (!m_data.reopenAfterExclusiveUse(error.isEmpty() ? QString() : QStringLiteral("backup: ") + error))
            copied = false;
    } else if (!error.isEmpty()) {
        logbook(QStringLiteral("Unable to backup database - ") + error);
    }
    // Complete: the folder takes its own name.
    if (copied && createdFolder) {
        const auto named = std::make_shared<StepResult>();
        const bool ended = watched(run, [partial, folder, named](WorkerLink &) {
            named->ok = DatabaseCopier::replace(partial, folder, &named->error);
        });
        if (!ended || !named->ok) {
            const QString why = ended ? named->error : run.stopped ? DatabaseCopier::kStoppedText : stalledText();
            failures << QStringLiteral("Unable to name the backup folder ") + folder + QStringLiteral(" - ") + why;
            copied = false;
        }
    }
    busy.hide();

    if (!copied) {
        for (const QString &line : std::as_const(failures))
            logbook(line);
        logbook(QStringLiteral("Unable to backup database to ") + folder);
        removeFailedBackup(run, filling, createdFolder, createdArchive);
        if (run.stopped) {
            logbook(kStoppedText);
            return false;
        }
        // A copy that failed for lack of space is said as such: the club clears or changes the disk.
        if (run.diskFull) {
            logbook(kDiskFullText + QStringLiteral(" - ") + folder);
            warn(kDiskFullText);
        } else if (run.stalled) {
            warn(QStringLiteral("Unable to backup database to ") + folder + QStringLiteral(" - ") + stalledText());
        }
        return false;
    }

    logbook(QStringLiteral("Backup database to ") + folder);
    if (showMessages)
        dialogs.information(QStringLiteral("Backup of database copied to folder ") + folder);
    if (kind == BackupKind::RemoteServer || kind == BackupKind::LocalDisk)
        DeletePreviousBackups(target);
    return true;
}

std::function<bool(const QString &)> BackupService::mountCheck() const
{
    if (m_options.onMountedShare)
        return m_options.onMountedShare;
    const QString data = m_data.AppPath();
    return [data](const QString &target) { return onMountedShareOf(target, data); };
}

QList<BackupService::CopyItem> BackupService::copyList(const Run &run, const QString &folder) const
{
    const QString app = m_data.AppPath();
    const QString archive = kArchiveFolder + QLatin1Char('/') + archiveName(run.year);
    const QString program = programFile();
    const CopyItem programItem{program, folder + QLatin1Char('/') + QFileInfo(program).fileName(), CopyKind::File,
                               false};
    if (m_data.location().isPostgres())
        return {
            {m_data.courtsFile().section(u' ', 0, 0), folder + u'/' + kDumpFileName, CopyKind::PostgresDump, false},
            programItem,
        };
    return {
        {m_data.courtsFile(), folder + QStringLiteral("/Courts.db"), CopyKind::SqliteDatabase, false},
        {m_data.statusFile(), folder + QStringLiteral("/Status.db"), CopyKind::SqliteDatabase, false},
        programItem,
        {app + QLatin1Char('/') + archive, folder + QLatin1Char('/') + archive, CopyKind::SqliteDatabase, true},
    };
}

bool BackupService::copyFilesCatching(Run &run, const QString &folder, QStringList *failures, bool *overtaken,
                                      QString *error)
{
    try {
        return copyFiles(run, folder, failures, overtaken);
    } catch (const Abort &) {
        *error = QStringLiteral("operation aborted");
    } catch (const std::exception &e) {
        *error = SData::errorText(e);
    }
    return false;
}

// Copies every file of the list; a file that is needed and cannot be copied fails the backup.
// The year's archive is copied when it exists (there is none before the first archive run).
bool BackupService::copyFiles(Run &run, const QString &folder, QStringList *failures, bool *overtaken)
{
    bool all = true;
    run.diskFull = false;
    *overtaken = false;
    const PostgresServer server = m_data.location().server();
    const QString dumpProgram = m_options.pgDumpProgram;
    const OnlineCopy how = m_options.onlineCopy;
    for (const CopyItem &item : copyList(run, folder)) {
        // Each copy (the dump program, a database snapshot, a file) runs off the window thread,
        // which goes on serving the court loop meanwhile; the worker owns what it uses.
        const auto result = std::make_shared<StepResult>();
        const bool ended = watched(run, [item, server, dumpProgram, how, result](WorkerLink &link) {
            if (item.optional && !QFileInfo::exists(item.source)) {
                result->ok = result->skipped = true;
                return;
            }
            switch (item.kind) {
            case CopyKind::SqliteDatabase: {
                OnlineCopy linked = how;
                linked.link = &link;
                result->ok =
                    DatabaseCopier::onlineCopy(item.source, item.target, &result->error, linked, &result->online);
                break;
            }
            case CopyKind::PostgresDump:
                result->ok = DatabaseCopier::dumpPostgres(server, item.target, &result->error, dumpProgram, &link);
                break;
            case CopyKind::File:
                result->ok = DatabaseCopier::copyFile(item.source, item.target, &result->error, &link);
                break;
            }
        });
        if (ended && result->ok && !result->skipped)
            run.written << item.target;
        if (!ended || !result->ok) {
            all = false;
            const QString why = ended ? result->error : run.stopped ? DatabaseCopier::kStoppedText : stalledText();
            *overtaken = *overtaken || (ended && result->online.overtaken);
            run.diskFull = run.diskFull || (ended && DatabaseCopier::diskFull(result->error));
            *failures << QStringLiteral("Unable to copy ") + item.source + QStringLiteral(" to the backup folder - ")
                             + why;
            // A target that does not answer, or a run the program's close stopped, copies nothing more.
            if (!ended)
                break;
        }
        wait(0);
    }
    return all;
}

// A backup that failed leaves nothing that looks like a good backup: a folder this run made goes
// with everything in it (where that is refused, its name still says it is unfinished); in a
// folder that was there before (one the user picked) the files this run wrote go, which are no
// backup without the others, and the folder keeps its other files. Off the window thread; a
// target that did not answer is left alone (what is there is removed by nobody waiting for it).
void BackupService::removeFailedBackup(Run &run, const QString &folder, bool createdFolder, bool createdArchive)
{
    QStringList partials;
    for (const CopyItem &item : copyList(run, folder))
        partials << item.target + kPartialSuffix;
    const auto remove = [folder, written = run.written, partials, createdFolder, createdArchive](WorkerLink &) {
        if (createdFolder) {
            QDir(folder).removeRecursively();
            return;
        }
        for (const QString &target : written)
            QFile::remove(target);
        for (const QString &target : partials)
            QFile::remove(target);
        if (createdArchive)
            QDir(folder).rmdir(kArchiveFolder);
    };
    if (run.givenUpWorker) {
        // The target hangs: the removal follows the copy that was given up, whenever it ends.
        run.givenUpWorker->afterWorker([remove] {
            WorkerLink link;
            remove(link);
        });
        return;
    }
    Run cleanup;
    watched(cleanup, remove);
}

void BackupService::DeletePreviousBackups(const QString &folder)
{
    const Station &station = m_data.station();
    // "Days of Backup" 0 or less keeps every backup (but not what a failed one left).
    const int days = station.parameters.DaysOfBackup;
    const QDate today = station.clock().now().toQDate();
    const QDate oldestKept = today.addDays(-days);
    const int year = today.year();

    // The folder may be on a share: listed and cleared off the window thread.
    const auto result = std::make_shared<StepResult>();
    Run run;
    watched(run, [folder, days, today, oldestKept, year, result](WorkerLink &link) {
        const QDir dir(folder);
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        for (const QString &name : names) {
            link.progressed();
            if (link.stopRequested())
                return;
            if (!BackupFolderName::hasPrefix(name))
                continue;
            const QFileInfo info(dir.filePath(name));
            if (info.isSymLink() || !info.isDir())
                continue;
            QDate date;
            if (!BackupFolderName::parse(name, &date)) {
                if (days > 0)
                    result->lines << QStringLiteral("Error in backup folder name: ") + name;
                continue;
            }
            // What a backup of an earlier day that failed left (under its unfinished name) goes now.
            if (name.endsWith(kPartialSuffix)) {
                if (date >= today)
                    continue;
                if (QDir(info.filePath()).removeRecursively())
                    result->lines << QStringLiteral("Delete failed backup folder: ") + info.filePath();
                else
                    result->lines << QStringLiteral("Error deleting old backup data: ") + name;
                continue;
            }
            if (days <= 0 || date >= oldestKept)
                continue;
            if (removeBackupFolder(info.filePath(), year))
                result->lines << QStringLiteral("Delete expired backup folder: ") + info.filePath();
            else
                result->lines << QStringLiteral("Error deleting old backup data: ") + name;
        }
    });
    for (const QString &line : std::as_const(result->lines))
        logbook(line);
    if (run.stalled && !run.stopped)
        logbook(QStringLiteral("Error deleting old backup data: ") + folder + QStringLiteral(" - ") + stalledText());
}

// Removes a backup folder made by this program: the archive copies of the last five years and
// the "Archive" folder, then every file directly in the folder, then the folder. Other
// sub-folders are left alone, and so is the folder that holds them.
bool BackupService::removeBackupFolder(const QString &path, int year)
{
    const QDir dir(path);
    if (dir.exists(kArchiveFolder)) {
        const QDir archive(dir.filePath(kArchiveFolder));
        for (int y = year - kArchiveYearsKept + 1; y <= year; ++y)
            if (archive.exists(archiveName(y)))
                QFile::remove(archive.filePath(archiveName(y)));
        dir.rmdir(kArchiveFolder);
    }
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(file));
    return QDir().rmdir(path);
}
