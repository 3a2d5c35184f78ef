#include "MaintenanceRig.h"

#include "backup/BackupService.h"
#include "backup/CompactService.h"
#include "platform/RemoteTime.h"
#include "station/StationStatus.h"

namespace {

// The master's Status writes fail while the exclusive-use wait runs: another program takes the
// station database's write lock once the wait has begun, so the Status table's rule gives the
// master's heartbeat write up after three tries.
class ExclusiveFailureTest : public MaintenanceRig {
protected:
    void SetUp() override
    {
        MaintenanceRig::SetUp();
        stationStatus = std::make_unique<StationStatus>(station, *data, remoteTime);
        addLiveSlave();
        // Once the master's row says "Exclusive" (its wait has begun), another program takes
        // the station database's write lock.
        betweenWaits = [this] {
            if (!locked && masterStatus() == QStringLiteral("Exclusive")) {
                // SQLite: the file's write lock; PostgreSQL: the table's, which lets readers read.
                if (testOnPostgres()) {
                    ddl(*status, QStringLiteral("BEGIN"));
                    ddl(*status, QStringLiteral("LOCK TABLE \"Status\" IN EXCLUSIVE MODE"));
                } else {
                    ddl(*status, QStringLiteral("BEGIN IMMEDIATE"));
                }
                locked = true;
            }
        };
    }
    void TearDown() override
    {
        if (locked)
            ddl(*status, QStringLiteral("ROLLBACK"));
    }

    RemoteTime remoteTime;
    std::unique_ptr<StationStatus> stationStatus;
    bool locked = false;
};

TEST_F(ExclusiveFailureTest, AGivenUpStatusWriteReopensTheTablesAndTheMasterBecomesSharedAgain)
{
    // The routines that take exclusive use: the swap of a compacted file, and the backup of a file
    // written again at every try to copy it (on a server neither needs it).
    skipUnlessSqlite() << "no routine takes exclusive use of a club on a server";
    std::atomic<int> writes{1000000};
    // Any file of the folder stands for the program.
    const QString programFile = club.path() + QStringLiteral("/Courts.db");
    BackupService::Options backupOptions;
    backupOptions.programFile = programFile;
    backupOptions.onlineCopy = overtakenCopies(&writes);
    BackupService backup(*data, nullptr, nullptr, backupOptions);
    CompactService compact(*data);
    struct Case {
        const char *routine;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"backup", [&] { return backup.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), false); }},
        {"compaction", [&] { return compact.CompactDatabase(club.courtsFile(), false, false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routine);
        log.clear();
        writes = 1000000;
        bool result = true;
        EXPECT_NO_THROW(result = c.run());
        EXPECT_FALSE(result);
        EXPECT_TRUE(locked);
        // The failure is logged and the club tables are open again.
        EXPECT_TRUE(logged(
            QStringLiteral("Close data connections - exclusive use failed: a station status write was given up")))
            << log.join(u'\n').toStdString();
        EXPECT_TRUE(data->ClublistTable().isActive());
        EXPECT_TRUE(data->UsageQuery().isActive());
        // The word could not be written yet: it is written by the heartbeat once writes work.
        EXPECT_EQ(masterStatus(), QStringLiteral("Exclusive"));
        EXPECT_TRUE(data->statusWordPending());
        EXPECT_TRUE(logged(QStringLiteral("Unable to set the station status to Shared - ")));

        ddl(*status, QStringLiteral("ROLLBACK"));
        locked = false;
        stationStatus->UpdateSavedTime();
        EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
        EXPECT_FALSE(data->statusWordPending());
        EXPECT_TRUE(logged(QStringLiteral("Station status set to Shared after failed attempts")));
    }
}

}  // namespace
