#include "backup/BackupService.h"

#include "backup/BackupFolderName.h"
#include "backup/DatabaseCopier.h"
#include "platform/OffThread.h"
#include "backup/DateFileName.h"
#include "database/Abort.h"
#include "database/SData.h"
#include "database/Station.h"
#include "station/UserInterfaceLock.h"
#include "platform/BusyIndicator.h"
#include "platform/FolderChooser.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <sys/stat.h>

namespace {

constexpr int kLogbookMaintenance = 2;
constexpr int kSettleMs = 2000;
constexpr int kArchiveYearsKept = 5;  // archive copies looked for in an expired backup

const QString kArchiveFolder = QStringLiteral("Archive");

QString archiveName(int year)
{
    return QStringLiteral("Courts-") + StrZero(year, 4) + QStringLiteral(".db");
}

}  // namespace

const QString BackupService::kDumpFileName = QStringLiteral("Club.dump");
const QString BackupService::kDiskFullText = QStringLiteral("The backup disk is full");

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
    if (m_options.onMountedShare)
        return m_options.onMountedShare(target);
    const std::optional<dev_t> device = deviceOf(QDir::cleanPath(target));
    const std::optional<dev_t> data = deviceOf(m_data.AppPath());
    const std::optional<dev_t> root = deviceOf(QStringLiteral("/"));
    return device && device != data && device != root;
}

void BackupService::BackupData1Click(int kind)
{
    UserInterfaceLock lock(m_hooks.lockUserInterface, m_data.station().UserInterfaceLocked);
    if (!BackupDataBase(kind, QStringLiteral("Manual"), true))
        m_data.station().dialogs().information(QStringLiteral("Unable to backup the data !!!!"));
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

    if (kind == RemoteServer) {
        if (p.BackupServerName.isEmpty() && p.BackupDataPath.isEmpty()) {
            warn(QStringLiteral("Backup server and backup data path undefined !!"));
            return false;
        }
        if (p.BackupDataPath.isEmpty()) {
            warn(QStringLiteral("Server backup data path Undefined !!"));
            return false;
        }
    }

    const DateTime now = station.clock().now();
    m_year = now.toQDate().year();
    QString target;  // where dated backups collect (kinds 1 and 2)
    QString folder;
    switch (kind) {
    case RemoteServer: {
        if (p.BackupDataPath.endsWith(QLatin1Char('\\')) || p.BackupDataPath.endsWith(QLatin1Char('/')))
            p.BackupDataPath.chop(1);
        target = remoteTarget();
        // A share that is not mounted would leave its folder on the local disk: such a backup
        // is no remote backup at all.
        if (!onMountedShare(target)) {
            logbook(QStringLiteral("Remote backup target is not a mounted file system - ") + target);
            warn(QStringLiteral("Unable to create backup folder [") + target + QStringLiteral("] !!"));
            return false;
        }
        if (!QFileInfo(target).isDir() && !PrivateFiles::makeFolder(target)) {
            warn(QStringLiteral("Unable to create backup folder [") + target + QStringLiteral("] !!"));
            return false;
        }
        folder = target + QLatin1Char('/') + BackupFolderName::make(now, reason);
        break;
    }
    case LocalDisk:
        target = m_data.AppPath() + QStringLiteral("/Data Backups");
        PrivateFiles::makeFolder(target);
        folder = target + QLatin1Char('/') + BackupFolderName::make(now, reason);
        break;
    case UserSelected: {
        QString initial;
        if (!p.DefaultSaveDataPath.isEmpty()) {
            QDir().mkpath(p.DefaultSaveDataPath);
            initial = p.DefaultSaveDataPath;
        }
        if (!m_folders)
            return false;
        folder = m_folders->chooseFolder(initial, BackupFolderName::userProposal(now));
        if (folder.isEmpty())
            return false;
        folder = QDir::cleanPath(folder);
        break;
    }
    default:
        return false;
    }
    m_lastFolder = folder;

    bool createdFolder = false;
    if (!QFileInfo(folder).isDir()) {
        if (!PrivateFiles::makeFolder(folder)) {
            logbook(QStringLiteral("Unable to create backup directory - ") + folder
                    + QStringLiteral(". Files cannot be backed up!!"));
            return false;
        }
        createdFolder = true;
        logbook(QStringLiteral("Create backup directory - ") + folder);
    }
    // On PostgreSQL the archives are schemas of the club's database, inside its snapshot.
    const bool createdArchive = !m_data.location().isPostgres()
                                && !QFileInfo(folder + QLatin1Char('/') + kArchiveFolder).isDir()
                                && QDir(folder).mkdir(kArchiveFolder);
    if (createdArchive)
        PrivateFiles::restrict(folder + QLatin1Char('/') + kArchiveFolder);

    // The stations keep their connections and the court loop its rhythm: the databases are
    // copied while in use (pg_dump's snapshot, the engine's online backup of each file) off the
    // window thread.
    BusyIndicator &busy = m_busy ? *m_busy : m_data.BusyForm();
    busy.show(QStringLiteral("Busy creating backup database ....."));
    QStringList failures;
    bool overtaken = false;
    QString error;
    bool copied = copyFilesCatching(folder, &failures, &overtaken, &error);
    if (!copied && overtaken && error.isEmpty()) {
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
            removeFailedBackup(folder, createdFolder, createdArchive);
            return false;
        }
        // The slaves that were connected let go of the files; alone, there is nothing to wait for.
        if (m_data.OtherStationsConnectedAtClose())
            wait(kSettleMs);
        copied = copyFilesCatching(folder, &failures, &overtaken, &error);
        if (!m_data.reopenAfterExclusiveUse(error.isEmpty() ? QString() : QStringLiteral("backup: ") + error))
            copied = false;
    } else if (!error.isEmpty()) {
        logbook(QStringLiteral("Unable to backup database - ") + error);
    }
    busy.hide();

    if (!copied) {
        for (const QString &line : failures)
            logbook(line);
        logbook(QStringLiteral("Unable to backup database to ") + folder);
        removeFailedBackup(folder, createdFolder, createdArchive);
        // A copy that failed for lack of space is said as such: the club clears or changes the disk.
        if (m_diskFull) {
            logbook(kDiskFullText + QStringLiteral(" - ") + folder);
            warn(kDiskFullText);
        }
        return false;
    }

    logbook(QStringLiteral("Backup database to ") + folder);
    if (showMessages)
        dialogs.information(QStringLiteral("Backup of database copied to folder ") + folder);
    if (kind == RemoteServer || kind == LocalDisk)
        DeletePreviousBackups(target);
    return true;
}

QList<BackupService::CopyItem> BackupService::copyList(const QString &folder) const
{
    const QString app = m_data.AppPath();
    const QString archive = kArchiveFolder + QLatin1Char('/') + archiveName(m_year);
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

bool BackupService::copyFilesCatching(const QString &folder, QStringList *failures, bool *overtaken, QString *error)
{
    try {
        return copyFiles(folder, failures, overtaken);
    } catch (const Abort &) {
        *error = QStringLiteral("operation aborted");
    } catch (const std::exception &e) {
        *error = SData::errorText(e);
    }
    return false;
}

// Copies every file of the list; a file that is needed and cannot be copied fails the backup.
// The year's archive is copied when it exists (there is none before the first archive run).
bool BackupService::copyFiles(const QString &folder, QStringList *failures, bool *overtaken)
{
    bool all = true;
    m_diskFull = false;
    *overtaken = false;
    for (const CopyItem &item : copyList(folder)) {
        if (item.optional && !QFileInfo::exists(item.source))
            continue;
        QString error;
        bool ok = false;
        // Each copy (the dump program, a database snapshot, a file) runs off the window thread,
        // which goes on serving the court loop meanwhile.
        const PostgresServer server = m_data.location().server();
        const QString dumpProgram = m_options.pgDumpProgram;
        OnlineCopyResult online;
        runOffThread([&] {
            switch (item.kind) {
            case CopyKind::SqliteDatabase:
                ok = DatabaseCopier::onlineCopy(item.source, item.target, &error, m_options.onlineCopy, &online);
                break;
            case CopyKind::PostgresDump:
                ok = DatabaseCopier::dumpPostgres(server, item.target, &error, dumpProgram);
                break;
            case CopyKind::File:
                ok = DatabaseCopier::copyFile(item.source, item.target, &error);
                break;
            }
        });
        if (!ok) {
            all = false;
            *overtaken = *overtaken || online.overtaken;
            m_diskFull = m_diskFull || DatabaseCopier::diskFull(error);
            *failures << QStringLiteral("Unable to copy ") + item.source + QStringLiteral(" to the backup folder - ")
                             + error;
        }
        wait(0);
    }
    return all;
}

// A backup that failed leaves no folder that looks like a good backup: what this run made is
// removed again. A folder that existed before (a folder the user picked) keeps its other files.
void BackupService::removeFailedBackup(const QString &folder, bool createdFolder, bool createdArchive)
{
    if (!createdFolder)
        return;
    for (const CopyItem &item : copyList(folder)) {
        QFile::remove(item.target);
        QFile::remove(item.target + QStringLiteral(".partial"));
    }
    if (createdArchive)
        QDir(folder).rmdir(kArchiveFolder);
    QDir().rmdir(folder);
}

void BackupService::DeletePreviousBackups(const QString &folder)
{
    const Station &station = m_data.station();
    const int days = station.parameters.DaysOfBackup;
    if (days <= 0)
        return;
    const QDate oldestKept = station.clock().now().toQDate().addDays(-days);

    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (!BackupFolderName::hasPrefix(name))
            continue;
        const QFileInfo info(dir.filePath(name));
        if (info.isSymLink() || !info.isDir())
            continue;
        QDate date;
        if (!BackupFolderName::parse(name, &date)) {
            logbook(QStringLiteral("Error in backup folder name: ") + name);
            continue;
        }
        if (date >= oldestKept)
            continue;
        if (removeBackupFolder(info.filePath()))
            logbook(QStringLiteral("Delete expired backup folder: ") + info.filePath());
        else
            logbook(QStringLiteral("Error deleting old backup data: ") + name);
    }
}

// Removes a backup folder made by this program: the archive copies of the last five years and
// the "Archive" folder, then every file directly in the folder, then the folder. Other
// sub-folders are left alone, and so is the folder that holds them.
bool BackupService::removeBackupFolder(const QString &path)
{
    const QDir dir(path);
    const int year = m_data.station().clock().now().toQDate().year();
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
