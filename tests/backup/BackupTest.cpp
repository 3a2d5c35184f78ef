#include "MaintenanceRig.h"

#include "backup/BackupFolderName.h"
#include "backup/BackupService.h"
#include "backup/ClubFolderTidy.h"
#include "platform/DateFileName.h"
#include "platform/FolderChooser.h"
#include "platform/OffThread.h"
#include "support/FileModes.h"
#include "support/HangBound.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers the save dialog of kind 3 and records what it was asked.
class ScriptedFolderChooser final : public FolderChooser {
public:
    QString chooseFolder(const QString &initialFolder, const QString &proposedName) override
    {
        asked = true;
        initial = initialFolder;
        proposed = proposedName;
        return answer;
    }
    QString answer;
    bool asked = false;
    QString initial;
    QString proposed;
};

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class BackupTest : public MaintenanceRig {
protected:
    void SetUp() override
    {
        MaintenanceRig::SetUp();
        ASSERT_TRUE(programDir.isValid());
        programFile = programDir.filePath(QStringLiteral("tessoran"));
        writeFile(programFile, QByteArrayLiteral("#!/bin/sh\necho program\n"));
        QFile::setPermissions(programFile, QFile::permissions(programFile) | QFileDevice::ExeOwner);
        ASSERT_TRUE(mounts.isValid());
        station.parameters.DaysOfBackup = 7;
        makeService();
    }
    void makeService()
    {
        BackupService::Options options;
        options.programFile = programFile;
        options.remoteMountRoot = mounts.path();
        backup = std::make_unique<BackupService>(*data, &folders, nullptr, options);
        backup->hooks().lockUserInterface = [this](bool lock) { locks.push_back(lock); };
    }
    // The club database's snapshot in a backup folder: Courts.db, or on PostgreSQL the dump.
    static QString snapshotIn(const QString &folder)
    {
        return folder + u'/' + (testOnPostgres() ? BackupService::kDumpFileName : QStringLiteral("Courts.db"));
    }
    QString localFolder(const QString &reason = QStringLiteral("Manual")) const
    {
        return app + QStringLiteral("/Data Backups/") + BackupFolderName::make(clock.now(), reason);
    }
    // A backup folder as an earlier run would have left it.
    void oldBackup(const QString &parent, const QString &name)
    {
        writeFile(parent + u'/' + name + QStringLiteral("/Courts.db"), "old");
        writeFile(parent + u'/' + name + QStringLiteral("/Status.db"), "old");
        writeFile(parent + u'/' + name + QStringLiteral("/Archive/Courts-2026.db"), "old");
        writeFile(parent + u'/' + name + QStringLiteral("/Archive/Courts-2022.db"), "old");
    }

    QTemporaryDir programDir;
    // Stands for the folder where the club mounts its servers' shares: a file system of its own.
    QTemporaryDir mounts{QStringLiteral("/dev/shm/tessoran-mounts-XXXXXX")};
    QString programFile;
    ScriptedFolderChooser folders;
    std::unique_ptr<BackupService> backup;
    std::vector<bool> locks;
};

TEST(BackupNamesTest, NamesDatesAndZeros)
{
    const DateTime when = DateTime::fromDateAndTime(QDate(2026, 3, 7), QTime(23, 5, 59));
    EXPECT_EQ(StrZero(7, 2), QStringLiteral("07"));
    EXPECT_EQ(StrZero(5, 4), QStringLiteral("0005"));
    EXPECT_EQ(StrZero(2026, 2), QStringLiteral("26"));
    EXPECT_EQ(StrZero(1, 0), QString());
    EXPECT_EQ(DateFileName(false, when), QStringLiteral("20260307"));
    EXPECT_EQ(DateFileName(true, when), QStringLiteral("20260307-23h05"));
    EXPECT_EQ(BackupFolderName::make(when, QStringLiteral("End of Day")),
              QStringLiteral("Backup-2026-03-07 23h05m End of Day"));
    EXPECT_EQ(BackupFolderName::userProposal(when), QStringLiteral("Backup 2026-03-07 User"));

    const struct {
        const char *name;
        bool parses;
    } cases[] = {
        {"Backup-2026-03-07 23h05m End of Day", true},
        {"Backup-2026-03-07 00h00m ", true},
        {"Backup-2026-02-30 10h00m Manual", false},  // no 30th of February
        {"Backup-2026-03-07 24h00m Manual", false},
        {"Backup-2026-03-07", false},
        {"Backup-2026-3-7 10h00m Manual", false},
        {"Backup 2026-03-07 User", false},
        {"Photos", false},
    };
    for (const auto &c : cases) {
        QDate date;
        EXPECT_EQ(BackupFolderName::parse(QString::fromLatin1(c.name), &date), c.parses) << c.name;
        if (c.parses) {
            EXPECT_EQ(date, QDate(2026, 3, 7)) << c.name;
        }
    }
}

TEST_F(BackupTest, LocalBackupCopiesTheDatabasesTheProgramAndTheYearsArchive)
{
    skipUnlessSqlite();
    courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Marker Club'"));
    const QVariant version = courts->value(QStringLiteral("PRAGMA user_version"));
    writeFile(app + QStringLiteral("/Archive/Courts-2025.db"), "last year's archive is not copied");
    {
        RawConnection archive(app + QStringLiteral("/Archive/Courts-2026.db"));
        archive.exec(QStringLiteral("CREATE TABLE \"BOOKFILE\" (\"Id\" INTEGER PRIMARY KEY, \"Date\" REAL)"));
        archive.exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\") VALUES (46000)"));
    }

    ASSERT_TRUE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), true));

    const QString folder = localFolder();
    EXPECT_EQ(folder, app + QStringLiteral("/Data Backups/Backup-2026-03-10 23h05m Manual"));
    EXPECT_EQ(backup->lastBackupFolder(), folder);
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("Archive"), QStringLiteral("Courts.db"),
                                            QStringLiteral("Status.db"), QStringLiteral("tessoran")}));
    EXPECT_EQ(entries(folder + QStringLiteral("/Archive")), QStringList{QStringLiteral("Courts-2026.db")});

    RawConnection copy(folder + QStringLiteral("/Courts.db"));
    EXPECT_EQ(copy.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\"")).toString(),
              QStringLiteral("Marker Club"));
    EXPECT_EQ(copy.value(QStringLiteral("PRAGMA user_version")), version);
    EXPECT_EQ(copy.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    RawConnection statusCopy(folder + QStringLiteral("/Status.db"));
    EXPECT_EQ(statusCopy.value(QStringLiteral("SELECT count(*) FROM \"Status\"")).toInt(), 1);
    RawConnection archiveCopy(folder + QStringLiteral("/Archive/Courts-2026.db"));
    EXPECT_EQ(archiveCopy.value(QStringLiteral("SELECT count(*) FROM \"BOOKFILE\"")).toInt(), 1);
    EXPECT_EQ(fileHash(folder + QStringLiteral("/tessoran")), fileHash(programFile));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/tessoran")).isExecutable());
    // The copies hold PINs and the mail password: their user's only, folders and files.
    for (const QString &path :
         {app + QStringLiteral("/Data Backups"), folder, folder + QStringLiteral("/Archive"),
          folder + QStringLiteral("/Courts.db"), folder + QStringLiteral("/Status.db"),
          folder + QStringLiteral("/Archive/Courts-2026.db"), folder + QStringLiteral("/tessoran")})
        EXPECT_FALSE(openToOthers(path)) << path.toStdString();

    // While every station keeps its connections: nobody was asked to close.
    EXPECT_FALSE(logged(QStringLiteral("Close data connections"))) << log.join(u'\n').toStdString();
    const int created = logIndex(QStringLiteral("Create backup directory - ") + folder);
    const int done = logIndex(QStringLiteral("Backup database to ") + folder);
    EXPECT_TRUE(created >= 0 && created < done) << log.join(u'\n').toStdString();
    EXPECT_EQ(categories[done], 2);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Backup of database copied to folder ") + folder});
    EXPECT_TRUE(data->ClublistTable().isActive());
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
}

// Another station writes while the copy is made: the engine begins the copy again, and the copy
// holds the file as the last write left it, whole. A file written again at every try is copied
// under exclusive use instead; a slave that never closes then fails the backup.
TEST_F(BackupTest, ACopyOvertakenByWritesBeginsAgainAndAtLastTakesExclusiveUse)
{
    skipUnlessSqlite() << "the engine's online copy of SQLite files";
    std::atomic<int> writes{3};
    BackupService::Options options;
    options.programFile = programFile;
    options.onlineCopy = overtakenCopies(&writes);
    BackupService busy(*data, &folders, nullptr, options);

    ASSERT_TRUE(busy.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));
    EXPECT_EQ(writes.load(), 0);
    RawConnection copy(localFolder() + QStringLiteral("/Courts.db"));
    EXPECT_EQ(copy.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\"")).toString(),
              QStringLiteral("Written meanwhile 0"));
    EXPECT_EQ(copy.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_FALSE(logged(QStringLiteral("Close data connections")));
    ASSERT_TRUE(QDir(localFolder()).removeRecursively());

    // Written at every step, for good.
    log.clear();
    writes = 1000000;
    ASSERT_TRUE(busy.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));
    const int overtaken =
        logIndex(QStringLiteral("The database was written while it was copied - backup under exclusive use"));
    const int obtained = logIndex(QStringLiteral("Close data connections - master obtained exclusive use"));
    const int done = logIndex(QStringLiteral("Backup database to ") + localFolder());
    EXPECT_TRUE(overtaken >= 0 && overtaken < obtained && obtained < done) << log.join(u'\n').toStdString();
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
    EXPECT_TRUE(data->ClublistTable().isActive());
    ASSERT_TRUE(QDir(localFolder()).removeRecursively());

    log.clear();
    addLiveSlave();
    EXPECT_FALSE(busy.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));
    EXPECT_TRUE(logged(QStringLiteral("Unable to get exclusive use of database - abort")));
    EXPECT_FALSE(logged(QStringLiteral("Backup database to ")));
    EXPECT_FALSE(QFileInfo::exists(localFolder()));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
    EXPECT_TRUE(data->ClublistTable().isActive());
}

// The pauses of the exclusive use are for the slaves: alone, a backup waits for nothing beyond the
// copy; with a slave connected it waits after disconnecting and lets the files settle.
// On PostgreSQL the backup folder holds one dump of the whole club database (both schemas and the
// year's archive) beside the program, and pg_restore brings it back into an empty database.
TEST_F(BackupTest, PostgresBackupIsOneDumpThatRestoresTheWholeClub)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "about a PostgreSQL club";
    courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Marker Club'"));
    ddl(*courts, QStringLiteral("CREATE SCHEMA \"archive_2026\""));
    ddl(*courts,
        QStringLiteral(
            "CREATE TABLE \"archive_2026\".\"BOOKFILE\" (\"Id\" INTEGER PRIMARY KEY, \"Date\" DOUBLE PRECISION)"));
    courts->exec(QStringLiteral("INSERT INTO \"archive_2026\".\"BOOKFILE\" VALUES (1, 46000)"));
    const int version = courts->value(QStringLiteral("SELECT \"Version\" FROM \"SchemaVersion\"")).toInt();

    ASSERT_TRUE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), true));

    const QString folder = localFolder();
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("Club.dump"), QStringLiteral("tessoran")}));
    EXPECT_FALSE(openToOthers(folder));
    EXPECT_FALSE(openToOthers(folder + QStringLiteral("/Club.dump")));
    EXPECT_TRUE(logged(QStringLiteral("Backup database to ") + folder));
    // pg_dump takes its snapshot while the stations go on.
    EXPECT_FALSE(logged(QStringLiteral("Close data connections")));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
    EXPECT_TRUE(data->ClublistTable().isActive());

    // Restored as docs/postgresql.md says: pg_restore into a new, empty database.
    TestPostgresDatabase restored;
    const PostgresServer server = restored.server();
    QProcess restore;
    restore.start(QStringLiteral("pg_restore"),
                  {QStringLiteral("--no-owner"), QStringLiteral("--host=") + server.host,
                   QStringLiteral("--port=") + QString::number(server.port),
                   QStringLiteral("--username=") + server.user, QStringLiteral("--dbname=") + server.name,
                   folder + QStringLiteral("/Club.dump")});
    ASSERT_TRUE(restore.waitForFinished(60000));
    ASSERT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
    QTemporaryDir restoredFolder;
    ASSERT_TRUE(DatabaseLocation::postgres(restoredFolder.path(), server).write(nullptr));
    RawConnection copy(restoredFolder.filePath(QStringLiteral("Courts.db")));
    EXPECT_EQ(copy.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\"")).toString(),
              QStringLiteral("Marker Club"));
    EXPECT_EQ(copy.value(QStringLiteral("SELECT \"Version\" FROM \"SchemaVersion\"")).toInt(), version);
    EXPECT_EQ(copy.value(QStringLiteral("SELECT count(*) FROM \"archive_2026\".\"BOOKFILE\"")).toInt(), 1);
    RawConnection statusCopy(restoredFolder.filePath(QStringLiteral("Status.db")));
    EXPECT_EQ(statusCopy.value(QStringLiteral("SELECT count(*) FROM \"Status\"")).toInt(), 1);
}

// pg_dump's own message says why a backup failed; nothing of it is left.
TEST_F(BackupTest, PostgresDumpThatFailsIsLoggedWithItsMessage)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "about a PostgreSQL club";
    const QString fake = programDir.filePath(QStringLiteral("pg_dump"));
    writeFile(fake, QByteArrayLiteral("#!/bin/sh\necho \"pg_dump: error: connection refused\" >&2\nexit 1\n"));
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    BackupService::Options options;
    options.programFile = programFile;
    options.pgDumpProgram = fake;
    BackupService failing(*data, &folders, nullptr, options);

    EXPECT_FALSE(failing.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));

    EXPECT_TRUE(logged(QStringLiteral("Unable to copy ") + data->courtsFile().section(u' ', 0, 0)
                       + QStringLiteral(" to the backup folder - pg_dump: error: connection refused")))
        << log.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(localFolder()));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
}

// The window thread goes on while pg_dump runs: this dump ends only once the window thread's
// timer has marked a file, and gives up (failing the backup) when no mark comes.
TEST_F(BackupTest, TheWindowThreadTurnsWhilePgDumpRuns)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "about a PostgreSQL club";
    const QString mark = programDir.filePath(QStringLiteral("turned"));
    const QString fake = programDir.filePath(QStringLiteral("pg_dump"));
    writeFile(fake, QStringLiteral(
                        "#!/bin/sh\n"
                        "for a; do case \"$a\" in --file=*) out=\"${a#--file=}\";; esac; done\n"
                        "i=0\n"
                        "while [ ! -f '%1' ]; do\n"
                        "  i=$((i+1)); if [ $i -gt 600 ]; then echo 'no turn of the window thread' >&2; exit 1; fi\n"
                        "  sleep 0.05\n"
                        "done\n"
                        "echo dump > \"$out\"\n")
                        .arg(mark)
                        .toUtf8());
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    BackupService::Options options;
    options.programFile = programFile;
    options.pgDumpProgram = fake;
    BackupService dumping(*data, &folders, nullptr, options);
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&mark] { writeFile(mark, "turned"); });
    turn.start(10);

    EXPECT_TRUE(dumping.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(localFolder() + QStringLiteral("/Club.dump")));
}

// A connected slave keeps its connection and the backup waits for nobody.
TEST_F(BackupTest, BackupLeavesTheSlavesConnectedAndWaitsForNobody)
{
    addLiveSlave();
    const std::int64_t before = clock.monotonicMs();
    ASSERT_TRUE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));
    EXPECT_EQ(clock.monotonicMs() - before, 0);
    EXPECT_EQ(
        status->value(QStringLiteral("SELECT \"Status\" FROM \"Status\" WHERE \"Computer Name\" = 'PC2'")).toString(),
        QStringLiteral("Open"));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
    EXPECT_TRUE(QFileInfo(snapshotIn(localFolder())).isFile());
}

TEST_F(BackupTest, BackupBeforeTheFirstArchiveRunSucceedsWithAnEmptyArchiveFolder)
{
    ASSERT_TRUE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("End of Day"), false));
    const QString folder = localFolder(QStringLiteral("End of Day"));
    EXPECT_TRUE(QFileInfo(snapshotIn(folder)).isFile());
    EXPECT_TRUE(entries(folder + QStringLiteral("/Archive")).isEmpty());
    EXPECT_TRUE(shownTexts().isEmpty());
}

TEST_F(BackupTest, RemoteBackupGoesToTheMountedShareNamedBySetup)
{
    const QString absolute = mounts.filePath(QStringLiteral("usb/backups"));
    const struct {
        QString server;
        QString path;
        QString target;
        QString pathAfter;  // the setting in memory loses one trailing separator
    } cases[] = {
        {QStringLiteral("NAS1"), QStringLiteral("club\\backups\\"),
         mounts.path() + QStringLiteral("/NAS1/club/backups"), QStringLiteral("club\\backups")},
        {QStringLiteral("NAS1"), QStringLiteral("\\club"), mounts.path() + QStringLiteral("/NAS1/club"),
         QStringLiteral("\\club")},
        {QString(), absolute + u'/', absolute, absolute},
    };
    for (const auto &c : cases) {
        station.parameters.BackupServerName = c.server;
        station.parameters.BackupDataPath = c.path;
        ASSERT_TRUE(backup->BackupDataBase(BackupKind::RemoteServer, QStringLiteral("End of Day"), false))
            << c.path.toStdString();
        EXPECT_EQ(station.parameters.BackupDataPath, c.pathAfter);
        EXPECT_EQ(backup->lastBackupFolder(), c.target + QStringLiteral("/Backup-2026-03-10 23h05m End of Day"));
        EXPECT_TRUE(QFileInfo(snapshotIn(backup->lastBackupFolder())).isFile());
    }
}

TEST_F(BackupTest, RemoteBackupWithoutUsableSettingsFails)
{
    const struct {
        QString server;
        QString path;
        QString warning;
    } cases[] = {
        {QString(), QString(), QStringLiteral("Backup server and backup data path undefined !!")},
        {QStringLiteral("NAS1"), QString(), QStringLiteral("Server backup data path Undefined !!")},
    };
    for (const auto &c : cases) {
        station.parameters.BackupServerName = c.server;
        station.parameters.BackupDataPath = c.path;
        dialogs.shown.clear();
        EXPECT_FALSE(backup->BackupDataBase(BackupKind::RemoteServer, QStringLiteral("Manual"), true));
        EXPECT_EQ(shownTexts(), QStringList{c.warning});
        dialogs.shown.clear();
        EXPECT_FALSE(backup->BackupDataBase(BackupKind::RemoteServer, QStringLiteral("Manual"), false));
        EXPECT_TRUE(shownTexts().isEmpty());
    }

    // A target that cannot be made (a file stands in its way).
    writeFile(mounts.filePath(QStringLiteral("NAS1/blocked")), "a file");
    station.parameters.BackupServerName = QStringLiteral("NAS1");
    station.parameters.BackupDataPath = QStringLiteral("blocked/backups");
    dialogs.shown.clear();
    EXPECT_FALSE(backup->BackupDataBase(BackupKind::RemoteServer, QStringLiteral("Manual"), true));
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Unable to create backup folder [") + mounts.path()
                                        + QStringLiteral("/NAS1/blocked/backups] !!")});
    EXPECT_FALSE(logged(QStringLiteral("Close data connections before backup")));
}

TEST_F(BackupTest, RemoteTargetThatIsNoMountedShareFailsWithoutWritingTheLocalDisk)
{
    // The share of NAS1 is not mounted: its mount folder is a plain folder on the data folder's
    // disk. A path relative to the data folder is on that disk too.
    QTemporaryDir unmountedRoot;
    ASSERT_TRUE(unmountedRoot.isValid());
    BackupService::Options options;
    options.programFile = programFile;
    options.remoteMountRoot = unmountedRoot.path();
    BackupService unmounted(*data, &folders, nullptr, options);
    const struct {
        QString server;
        QString target;
    } cases[] = {
        {QStringLiteral("NAS1"), unmountedRoot.path() + QStringLiteral("/NAS1/club")},
        {QString(), app + QStringLiteral("/club")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        station.parameters.BackupServerName = c.server;
        station.parameters.BackupDataPath = QStringLiteral("club");
        dialogs.shown.clear();
        log.clear();
        EXPECT_FALSE(unmounted.BackupDataBase(BackupKind::RemoteServer, QStringLiteral("Manual"), true));
        EXPECT_EQ(shownTexts(),
                  QStringList{QStringLiteral("Unable to create backup folder [") + c.target + QStringLiteral("] !!")});
        EXPECT_TRUE(logged(QStringLiteral("Remote backup target is not a mounted file system - ") + c.target));
        EXPECT_FALSE(QFileInfo::exists(c.target));
        EXPECT_FALSE(logged(QStringLiteral("Close data connections before backup")));
    }
}

TEST_F(BackupTest, UserSelectedFolderStartsInTheDefaultSavePathAndPurgesNothing)
{
    QTemporaryDir home;
    const QString saves = home.filePath(QStringLiteral("saves"));
    station.parameters.DefaultSaveDataPath = saves;
    oldBackup(saves, QStringLiteral("Backup-2020-01-01 10h00m Manual"));
    folders.answer = saves + QStringLiteral("/Backup 2026-03-10 User");

    backup->BackupData1Click(BackupKind::UserSelected);

    EXPECT_EQ(folders.initial, saves);
    EXPECT_TRUE(QFileInfo(saves).isDir());
    EXPECT_EQ(folders.proposed, QStringLiteral("Backup 2026-03-10 User"));
    EXPECT_TRUE(QFileInfo(snapshotIn(folders.answer)).isFile());
    EXPECT_TRUE(QFileInfo(saves + QStringLiteral("/Backup-2020-01-01 10h00m Manual")).isDir());
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Backup of database copied to folder ") + folders.answer});
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
}

TEST_F(BackupTest, CancelledFolderDialogReportsThatNothingWasBackedUp)
{
    folders.answer.clear();
    backup->BackupData1Click(BackupKind::UserSelected);
    EXPECT_TRUE(folders.asked);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Unable to backup the data !!!!")});
    EXPECT_FALSE(logged(QStringLiteral("Close data connections before backup")));
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
}

TEST_F(BackupTest, SuccessfulBackupRemovesOnlyExpiredBackupsOfItsOwn)
{
    const QString target = app + QStringLiteral("/Data Backups");
    // "Days of Backup" 7 on the 10th: the 2nd is expired, the 3rd is kept.
    oldBackup(target, QStringLiteral("Backup-2026-03-02 10h00m Manual"));
    oldBackup(target, QStringLiteral("Backup-2026-03-03 10h00m Manual"));
    oldBackup(target, QStringLiteral("Backup-2026-02-30 10h00m Manual"));  // not a date: left alone
    oldBackup(target, QStringLiteral("Backup 2026-03-01 User"));
    oldBackup(target, QStringLiteral("Photos"));
    oldBackup(target, QStringLiteral("Backup-2026-03-01 09h00m Manual"));
    writeFile(target + QStringLiteral("/Backup-2026-03-01 09h00m Manual/Keep/notes.txt"), "mine");
    writeFile(target + QStringLiteral("/Backup-2026-01-01 00h00m Manual"), "a file, not a folder");

    ASSERT_TRUE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));

    EXPECT_EQ(entries(target),
              (QStringList{QStringLiteral("Backup 2026-03-01 User"), QStringLiteral("Backup-2026-01-01 00h00m Manual"),
                           QStringLiteral("Backup-2026-02-30 10h00m Manual"),
                           QStringLiteral("Backup-2026-03-01 09h00m Manual"),
                           QStringLiteral("Backup-2026-03-03 10h00m Manual"),
                           QStringLiteral("Backup-2026-03-10 23h05m Manual"), QStringLiteral("Photos")}));
    // The folder with a sub-folder of someone else's stays with that sub-folder only.
    EXPECT_EQ(entries(target + QStringLiteral("/Backup-2026-03-01 09h00m Manual")),
              QStringList{QStringLiteral("Keep")});
    EXPECT_TRUE(logged(QStringLiteral("Error deleting old backup data: Backup-2026-03-01 09h00m Manual")));
    EXPECT_TRUE(logged(QStringLiteral("Error in backup folder name: Backup-2026-02-30 10h00m Manual")));
    EXPECT_TRUE(logged(QStringLiteral("Delete expired backup folder: ") + target
                       + QStringLiteral("/Backup-2026-03-02 10h00m Manual")));
    // Removed only after the new backup was complete.
    EXPECT_LT(logIndex(QStringLiteral("Backup database to ")),
              logIndex(QStringLiteral("Delete expired backup folder: ")));
}

TEST_F(BackupTest, DaysOfBackupZeroKeepsEveryBackup)
{
    const QString target = app + QStringLiteral("/Data Backups");
    oldBackup(target, QStringLiteral("Backup-2001-01-01 10h00m Manual"));
    station.parameters.DaysOfBackup = 0;
    backup->DeletePreviousBackups(target);
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Backup-2001-01-01 10h00m Manual/Courts.db")).isFile());
    EXPECT_TRUE(log.isEmpty());
}

// A backup that fails (here the refused exclusive use of a copy overtaken at every step) is said
// by the menu, purges nothing and unlocks the menus.
TEST_F(BackupTest, AFailedMenuBackupIsShownAndPurgesNothing)
{
    skipUnlessSqlite() << "the engine's online copy of SQLite files";
    const QString target = app + QStringLiteral("/Data Backups");
    oldBackup(target, QStringLiteral("Backup-2026-03-01 10h00m Manual"));
    addLiveSlave();
    std::atomic<int> writes{1000000};
    BackupService::Options options;
    options.programFile = programFile;
    options.onlineCopy = overtakenCopies(&writes);
    BackupService busy(*data, &folders, nullptr, options);
    busy.hooks().lockUserInterface = [this](bool lock) { locks.push_back(lock); };

    busy.BackupData1Click(BackupKind::LocalDisk);

    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Unable to backup the data !!!!")});
    EXPECT_TRUE(logged(QStringLiteral("Unable to get exclusive use of database - abort")));
    EXPECT_FALSE(QFileInfo::exists(localFolder()));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Backup-2026-03-01 10h00m Manual/Courts.db")).isFile());
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
}

TEST_F(BackupTest, FileThatCannotBeCopiedFailsTheBackupAndPurgesNothing)
{
    const QString target = app + QStringLiteral("/Data Backups");
    oldBackup(target, QStringLiteral("Backup-2026-03-01 10h00m Manual"));
    programFile = programDir.filePath(QStringLiteral("gone"));
    makeService();

    EXPECT_FALSE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("End of Day"), true));

    const QString folder = localFolder(QStringLiteral("End of Day"));
    EXPECT_TRUE(logged(QStringLiteral("Unable to copy ") + programFile + QStringLiteral(" to the backup folder - ")));
    EXPECT_TRUE(logged(QStringLiteral("Unable to backup database to ") + folder));
    EXPECT_FALSE(logged(QStringLiteral("Backup database to ")));
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));  // no half backup that looks like a good one
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Backup-2026-03-01 10h00m Manual")).isDir());
    EXPECT_TRUE(data->ClublistTable().isActive());
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
}

// The backup's disk turns read-only while a database is copied: the copy fails, and so does the
// removal of the half-made folder, which keeps the name that says it is unfinished. The next start
// removes it from "Data Backups"; the next backup of a later day removes one left in its own place.
TEST_F(BackupTest, ABackupThatMeetsAReadOnlyDiskLeavesNothingThatLooksLikeABackup)
{
    skipUnlessSqlite() << "the copies of SQLite files";
    const QString target = app + QStringLiteral("/Data Backups");
    const QString folder = localFolder();
    const QString unfinished = folder + QStringLiteral(".partial");
    std::atomic<bool> turned{false};
    const auto writable = qScopeGuard([&] {
        makeWritable(unfinished);
        makeWritable(target);
    });
    BackupService::Options options;
    options.programFile = programFile;
    options.onlineCopy.pagesPerStep = 1;
    options.onlineCopy.betweenSteps = [&] {
        if (!turned.exchange(true)) {
            makeUnwritable(unfinished);
            makeUnwritable(target);
        }
    };
    BackupService failing(*data, nullptr, nullptr, options);

    EXPECT_FALSE(failing.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));
    ASSERT_TRUE(turned.load());
    EXPECT_TRUE(logged(QStringLiteral("Unable to backup database to ") + folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    for (const QString &name : entries(target))
        EXPECT_TRUE(name.endsWith(QStringLiteral(".partial"))) << name.toStdString();

    // The disk is writable again; the master starts.
    makeWritable(unfinished);
    makeWritable(target);
    const QStringList tidied = ClubFolderTidy::tidy(app);
    EXPECT_TRUE(tidied.contains(QStringLiteral("Data Backups/") + QFileInfo(unfinished).fileName()))
        << tidied.join(u'\n').toStdString();
    EXPECT_TRUE(entries(target).isEmpty());

    // One left on a share by a backup of yesterday goes with today's backup there.
    const QString yesterday = target + u'/' + BackupFolderName::make(clock.now().addDays(-1), QStringLiteral("Manual"))
                              + QStringLiteral(".partial");
    writeFile(yesterday + QStringLiteral("/Courts.db.partial"), "half");
    writeFile(yesterday + QStringLiteral("/Archive/Courts-2026.db.partial"), "half");
    log.clear();
    ASSERT_TRUE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));
    EXPECT_TRUE(logged(QStringLiteral("Delete failed backup folder: ") + yesterday));
    EXPECT_EQ(entries(target), QStringList{QFileInfo(folder).fileName()});
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("Archive"), QStringLiteral("Courts.db"),
                                            QStringLiteral("Status.db"), QStringLiteral("tessoran")}));
}

// The backup's copies read the club file while the station holds its write lock: no lock of the
// process is dropped (on POSIX the close of any descriptor of a file drops them all), so another
// program still finds the file locked.
TEST_F(BackupTest, ABackupDropsNoLockThatTheStationHolds)
{
    skipUnlessSqlite() << "the locks of SQLite files";
    courts->exec(QStringLiteral("BEGIN IMMEDIATE"));
    courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Being written'"));
    ASSERT_TRUE(writeLockSeenFromOutside(club.courtsFile()));

    EXPECT_NE(DatabaseCopier::changeCounter(club.courtsFile()), 0u);
    EXPECT_TRUE(writeLockSeenFromOutside(club.courtsFile()));
    EXPECT_TRUE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));
    EXPECT_TRUE(writeLockSeenFromOutside(club.courtsFile()));

    courts->exec(QStringLiteral("ROLLBACK"));
    EXPECT_FALSE(writeLockSeenFromOutside(club.courtsFile()));
}

// A backup of a small share that runs out of space says so, as the club has to free or change the
// disk; nothing that looks like a backup is left on it.
TEST_F(BackupTest, ACopyThatFindsTheDiskFullSaysTheBackupDiskIsFull)
{
    const QString share = mounts.filePath(QStringLiteral("NAS1"));
    ASSERT_TRUE(QDir().mkpath(share));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=256k"), QStringLiteral("tmpfs"), share});
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        GTEST_SKIP() << "a small file system needs mount (superuser): " << mount.readAllStandardError().toStdString();
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{share};
    // A program file that does not fit.
    writeFile(programFile, QByteArray(1024 * 1024, 'x'));
    station.parameters.BackupServerName = QStringLiteral("NAS1");
    station.parameters.BackupDataPath = QStringLiteral("club");

    for (const bool showMessages : {true, false}) {
        dialogs.shown.clear();
        log.clear();
        EXPECT_FALSE(backup->BackupDataBase(BackupKind::RemoteServer, QStringLiteral("Manual"), showMessages));
        const QString folder = share + QStringLiteral("/club/")
                               + BackupFolderName::make(clock.now(), QStringLiteral("Manual"));
        EXPECT_TRUE(logged(QStringLiteral("The backup disk is full - ") + folder)) << log.join(u'\n').toStdString();
        EXPECT_TRUE(logged(QStringLiteral("Unable to backup database to ") + folder));
        EXPECT_EQ(shownTexts(), showMessages ? QStringList{QStringLiteral("The backup disk is full")} : QStringList{});
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
    }
}

// The program is built without its debug information (kept beside it): a backup copies the
// program, not the debug information.
TEST_F(BackupTest, TheProgramInABackupCarriesNoDebugInformation)
{
    const QString built = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran");
    if (!QFileInfo::exists(built + QStringLiteral(".debug")))
        GTEST_SKIP() << "a build without debug information";
    programFile = built;
    makeService();
    ASSERT_TRUE(backup->BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false));
    const QString folder = localFolder();
    EXPECT_FALSE(entries(folder).contains(QStringLiteral("tessoran.debug")));
    QFile copied(folder + QStringLiteral("/tessoran"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_FALSE(copied.readAll().contains(".debug_info"));
    EXPECT_TRUE(QFileInfo(copied).isExecutable());
}

}  // namespace

// A copy that makes no progress (a share whose server stopped answering: here the program file is
// a pipe nobody writes, whose opening the system holds) is given up after the stall bound on the
// station's clock, while the window thread goes on; the backup fails and says why, and nothing
// waits for the copy, which goes on by itself until the pipe answers.
TEST_F(BackupTest, ACopyThatMakesNoProgressIsGivenUpAndSaid)
{
    const QString pipe = programDir.filePath(QStringLiteral("tessoran-pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    BackupService::Options options;
    options.programFile = pipe;
    options.onMountedShare = [](const QString &) { return true; };
    BackupService stalling(*data, &folders, nullptr, options);
    station.parameters.BackupDataPath = mounts.filePath(QStringLiteral("club"));
    // (Filled under its unfinished name.)
    const QString made = mounts.filePath(QStringLiteral("club/"))
                         + BackupFolderName::make(clock.now(), QStringLiteral("End of Day"))
                         + QStringLiteral(".partial");
    // The window thread's turns inside the backup's wait, a second of the club's time each, once
    // the databases are copied and the program file's copy has begun. A turn comes at most a
    // fifth of the wait's look apart, so the looks see the club's time in steps of a few seconds
    // however busy the machine is.
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(snapshotIn(made))
            || (!testOnPostgres() && !QFileInfo::exists(made + QStringLiteral("/Status.db"))))
            return;
        ++turns;
        clock.advanceMs(1000);
    });
    turn.start(WatchedWait().lookMs / 5);

    EXPECT_FALSE(stalling.BackupDataBase(BackupKind::RemoteServer, QStringLiteral("End of Day"), true));
    turn.stop();

    const std::int64_t boundS = (options.stallMs + options.giveUpMs) / 1000;
    EXPECT_GE(turns, boundS);
    EXPECT_LT(turns, boundS + 60) << "the copy was waited for after its bound";
    const QString why = BackupService::kStalledText.arg(options.stallMs / 1000);
    EXPECT_TRUE(logged(QStringLiteral("Unable to copy ") + pipe + QStringLiteral(" to the backup folder - ") + why))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(shownTexts().join(u'\n').contains(why)) << shownTexts().join(u'\n').toStdString();

    // The pipe answers at last: the copy that was given up ends by itself and takes its folder
    // away.
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ::close(writer);
    EXPECT_TRUE(waitUntil([&] { return entries(mounts.filePath(QStringLiteral("club"))).isEmpty(); }))
        << entries(mounts.filePath(QStringLiteral("club"))).join(u'\n').toStdString();
}
