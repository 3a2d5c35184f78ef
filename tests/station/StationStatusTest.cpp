/*
 * Checks how stations share the club's Status table and keep watch on one another. A master and a
 * slave run as CoordinatedStation objects on one ManualClock over a TestClub folder. The raw
 * connections to the courts and status files set up rows and read results without going through
 * any station. The first test runs both stations side by side in Lockstep through an exclusive-use
 * hand-over. The rest drive one call at a time and cover the master watch, row making, heartbeats,
 * write retries, down time, remote shutdown and time taken from the master. Time moves only when a
 * test advances the clock, so every interval checked is exact.
 */
#include "CoordinatedStation.h"

#include "database/Abort.h"
#include "station/MasterHeartbeatTime.h"
#include "support/ManualIntervalTimer.h"
#include "support/StatementTrace.h"
#include "support/TestClub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>

namespace {

// These names are the "Computer Name" keys of the Status rows, and they appear bracketed in the
// log and panel texts the tests compare.
const QString kMaster = QStringLiteral("MASTER1");
const QString kSlave = QStringLiteral("SLAVE1");

// The status word of a row as the station's own Status table sees it now.
QString wordOf(Dataset &status, const QString &name, const QString &role)
{
    // Reads the table again first, so that a row another station changed since the last read is
    // seen as it is now.
    status.requery();
    if (!status.locate({QStringLiteral("Computer Name"), QStringLiteral("Master")}, {name, role}))
        return QStringLiteral("<none>");
    // The status word is returned as text and compared with the StationStatus constants.
    return status.fieldByName(QStringLiteral("Status")).asString();
}

class StationStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test if the club folder could not be made; the two raw connections open that
        // folder's files, so they must come after this check.
        ASSERT_TRUE(club.made());
        courts = std::make_unique<RawConnection>(club.courtsFile());
        status = std::make_unique<RawConnection>(club.statusFile());
    }

    // Uses EXPECT rather than ASSERT because the helper returns a value; when start fails, the
    // message lists every dialog text the station showed.
    std::unique_ptr<CoordinatedStation> startStation(bool master, const QString &name)
    {
        auto s = std::make_unique<CoordinatedStation>(clock, club.path(), master, name);
        EXPECT_TRUE(s->start()) << s->dialogs.texts().join('\n').toStdString();
        return s;
    }
    // Inserts straight into the table. The three digital columns get 5, 6 and 7, so a test can see
    // whether a station's start sets them back to 0.
    void addStatusRow(const QString &name, const QString &role, const QString &word, const QVariant &date)
    {
        status->exec(QStringLiteral(
                         "INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\", \"Date\", "
                         "\"Digital Out 1\", \"Digital Out 2\", \"Digital In 0\") VALUES (?, ?, ?, ?, 5, 6, 7)"),
                     {name, role, word, date});
    }
    // The column name is put into the text because it cannot be bound; the name and the role are
    // bound.
    QVariant rowValue(const QString &column, const QString &name, const QString &role)
    {
        return status->value(
            QStringLiteral("SELECT \"%1\" FROM \"Status\" WHERE \"Computer Name\" = ? AND \"Master\" = ?").arg(column),
            {name, role});
    }
    // The count tells a deleted or renamed row apart from one whose value merely changed.
    int rowCount(const QString &name, const QString &role)
    {
        return status
            ->value(QStringLiteral("SELECT COUNT(*) FROM \"Status\" WHERE \"Computer Name\" = ? AND \"Master\" = ?"),
                    {name, role})
            .toInt();
    }

    // DateTime counts in days, so the .5 is midday. The stations, the club files and the tests all
    // read this one clock.
    ManualClock clock{DateTime(46000.5)};  // 2025-12-09 12:00
    TestClub club{clock};
    std::unique_ptr<RawConnection> courts;
    std::unique_ptr<RawConnection> status;
};

// --- the hand-over of exclusive use, two stations running side by side ---

TEST_F(StationStatusTest, SlaveGivesWayToTheMastersExclusiveUseAndReconnectsThirtySecondsAfterShared)
{
    // Lockstep runs each lambda as an actor and lets the other go on while one waits. The limit of
    // 3600 * 1000 ms is one simulated hour, and run returns false if an actor is still waiting
    // when it passes.
    Lockstep lockstep(clock, 3600 * 1000);
    // The master actor sets this when it has finished; the slave's loop reads it to know when to
    // stop.
    std::atomic<bool> masterDone{false};

    // What each actor saw is copied into these two structs before its station is destroyed, so
    // that the checks can run after lockstep.run returns.
    struct {
        bool started = false;
        bool firstHandshake = false;
        bool secondHandshake = false;
        QString slaveWordWhileExclusive;
        std::int64_t shared1 = 0;
        std::int64_t shared2 = 0;
    } m;
    struct {
        bool started = false;
        bool connectedDuringWait = false;
        bool connectedAtEnd = false;
        bool uiLockedDuringWait = false;
        bool uiLockedAtEnd = true;
        QString finalWord;
        std::vector<CoordinatedStation::LogLine> log;
        RecordingStatusView view;
        std::vector<QDateTime> clockSets;
    } s;

    const bool inTime = lockstep.run({
        [&](int actor) {
            CoordinatedStation master(clock, club.path(), true, kMaster);
            // Sends every wait of this station through lockstep, so simulated time passes for both
            // actors together.
            master.waiter = [&](int ms) { lockstep.wait(actor, ms); };
            m.started = master.start();
            // A heartbeat every five seconds, as the station's own loop gives it.
            const auto beat = [&](int times) {
                for (int i = 0; i < times; ++i) {
                    master.status->UpdateSavedTime();
                    master.station.waitMilliSec(5000);
                }
            };
            if (m.started) {
                // Twenty simulated seconds of heartbeats before the first request for exclusive
                // use.
                beat(4);
                // CloseDataConnections(false) asks the slave to let go. Its result says whether
                // the handshake completed, and the assertions below expect true.
                m.firstHandshake = master.data->CloseDataConnections(false);
                // The master reads the slave's write row through its own Status table while it
                // holds exclusive use.
                m.slaveWordWhileExclusive = wordOf(master.data->StatusTable(), kSlave, StationStatus::kSlaveWriteRole);
                master.station.waitMilliSec(5 * 60 * 1000);  // five minutes of exclusive use
                master.data->OpenDataConnections();
                m.shared1 = clock.monotonicMs();
                master.station.waitMilliSec(10000);
                // Exclusive again before the slave's quiet period has run out.
                m.secondHandshake = master.data->CloseDataConnections(false);
                // Five seconds of exclusive use, then shared again; shared2 marks the last
                // "Shared", and the slave's quiet period must be counted from it.
                master.station.waitMilliSec(5000);
                master.data->OpenDataConnections();
                m.shared2 = clock.monotonicMs();
                // Twelve beats are sixty simulated seconds, which is more than the slave's thirty
                // quiet seconds, so the slave has reconnected before masterDone stops its loop.
                beat(12);
            }
            masterDone = true;
        },
        [&](int actor) {
            CoordinatedStation slave(clock, club.path(), false, kSlave);
            slave.waiter = [&](int ms) { lockstep.wait(actor, ms); };
            // The timer's ownership moves into the heartbeat reader; poller keeps a raw pointer so
            // the loop can fire polls by hand for as long as heartbeat lives.
            auto timer = std::make_unique<ManualIntervalTimer>();
            ManualIntervalTimer *poller = timer.get();
            MasterHeartbeatTime heartbeat(slave.station, *slave.data, std::move(timer));
            // The slave's remote time now comes from the master's heartbeat, and a reading that
            // ends finishes the sync in the station status.
            slave.remoteTime.setSource(heartbeat.source());
            heartbeat.hooks().finished = [&] { slave.status->FinishTimeSync(); };
            // Each wait reports its length here. Only the one-second steps taken while
            // ExclusiveWait is set are sampled, and connectedDuringWait is ORed, so a single open
            // sample fails the check.
            slave.betweenWaits = [&](int ms) {
                // The seconds of the wait itself, after the connection was closed.
                if (!slave.station.ExclusiveWait || ms != 1000)
                    return;
                s.connectedDuringWait = s.connectedDuringWait || slave.data->ADOConnection().isOpen();
                s.uiLockedDuringWait = slave.station.UserInterfaceLocked;
            };
            s.started = slave.start();
            // Runs as long as the master actor is busy, with both the sync wait and the exclusive
            // wait driven from here.
            while (s.started && !masterDone) {
                // While it waits for the master the slave's loop goes on with the wait once a
                // second, and with its heartbeat every five.
                if (slave.station.ExclusiveWait) {
                    // Up to five one-second steps, ending early once the wait is over, and then a
                    // heartbeat, so the five-second rhythm holds during the wait too.
                    for (int i = 0; i < 5 && slave.station.ExclusiveWait; ++i) {
                        slave.station.waitMilliSec(1000);
                        slave.status->ContinueExclusiveWait();
                    }
                    slave.status->UpdateSavedTime();
                    continue;
                }
                slave.status->CheckMasterStatus();
                slave.status->UpdateSavedTime();
                // The reading of the master's time polls between the slave's passes.
                for (int i = 0; i < 50; ++i) {
                    slave.station.waitMilliSec(MasterHeartbeatTime::kPollMs);
                    poller->fire();
                }
            }
            // Copied out while the slave still exists; the checks run after both actors have
            // ended.
            s.connectedAtEnd = slave.data->ADOConnection().isOpen();
            s.uiLockedAtEnd = slave.station.UserInterfaceLocked;
            s.finalWord = wordOf(slave.data->StatusTable(), kSlave, StationStatus::kSlaveWriteRole);
            s.log = slave.log;
            s.view = slave.view;
            s.clockSets = slave.clockSets;
        },
    });

    // False means one station was still blocked in a wait when the hour's limit ran out.
    ASSERT_TRUE(inTime) << "a station was still waiting when the simulated hour ran out";
    ASSERT_TRUE(m.started);
    ASSERT_TRUE(s.started);

    // The master gets exclusive use because the slave has really closed.
    EXPECT_TRUE(m.firstHandshake);
    EXPECT_EQ(m.slaveWordWhileExclusive, StationStatus::kClosed);
    EXPECT_TRUE(m.secondHandshake);
    EXPECT_FALSE(s.connectedDuringWait);
    EXPECT_TRUE(s.uiLockedDuringWait);

    // One wait from the first "Exclusive" to 30 quiet seconds after the last "Shared": the flip
    // back started the count again.
    std::vector<std::int64_t> starts, ends;
    // Collects the monotonic times of the wait's start and end lines, and checks that each such
    // line is in the master status category.
    for (const auto &line : s.log) {
        if (line.text == QLatin1String("Master exclusive request - start"))
            starts.push_back(line.atMs);
        if (line.text == QLatin1String("Master exclusive request - end"))
            ends.push_back(line.atMs);
        if (line.text.startsWith(QLatin1String("Master exclusive request"))) {
            EXPECT_EQ(line.category, StationStatus::kMasterStatusCategory);
        }
    }
    // Exactly one start and one end: the second request, which came during the wait, did not open
    // a second wait.
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    // The end must come more than 30000 ms after the last "Shared" and at most 32000 ms after it.
    // The 2 s of slack allow for the one-second steps and the five-second heartbeat pass in the
    // slave's loop.
    EXPECT_GT(ends[0] - m.shared2, 30000);
    EXPECT_LE(ends[0] - m.shared2, 32000);

    // Connected again, and its row says so.
    EXPECT_TRUE(s.connectedAtEnd);
    EXPECT_FALSE(s.uiLockedAtEnd);
    EXPECT_EQ(s.finalWord, StationStatus::kOpen);

    // The busy panel of the wait.
    EXPECT_EQ(s.view.windowsHidden, 1);
    EXPECT_TRUE(s.view.busyTexts.contains(
        QStringLiteral("Master Computer [MASTER1] Request for EXCLUSIVE Use of Database ....")));
    // The busy bar counts up to the thirty quiet seconds, and no progress value ever went past
    // that maximum.
    EXPECT_EQ(s.view.busyMaximum, 30);
    EXPECT_FALSE(s.view.busyVisible);
    ASSERT_FALSE(s.view.progress.empty());
    EXPECT_LE(*std::max_element(s.view.progress.begin(), s.view.progress.end()), 30);

    // The time was taken from the master's moving heartbeat once in these minutes.
    int syncLines = 0;
    // Every time-sync line must be in its own category; one line and one clock set mean the time
    // was taken exactly once in the run.
    for (const auto &line : s.log)
        if (line.text.startsWith(QLatin1String("Time sync with server [MASTER1] from "))) {
            ++syncLines;
            EXPECT_EQ(line.category, StationStatus::kTimeSyncCategory);
        }
    EXPECT_EQ(syncLines, 1);
    EXPECT_EQ(s.clockSets.size(), 1u);
}

// --- the slave's watch, single-threaded: the master never asks for exclusive use here ---

TEST_F(StationStatusTest, SlaveShowsMasterOfflineWhileTheHeartbeatStandsStill)
{
    auto master = startStation(true, kMaster);
    auto slave = startStation(false, kSlave);
    // Every reading the slave asks for returns this fixed time at once, so these checks never wait
    // on a real reading.
    slave->remoteTime.setSource([](const QString &, RemoteTime::Reading *r) {
        r->utc = QDateTime(QDate(2025, 12, 9), QTime(10, 0), Qt::UTC);
        return RemoteTime::kSuccess;
    });
    // One pass is an optional master heartbeat, one slave check and five seconds of clock time.
    const auto passes = [&](int count, bool masterBeats) {
        for (int i = 0; i < count; ++i) {
            if (masterBeats)
                master->status->UpdateSavedTime();
            slave->status->CheckMasterStatus();
            clock.advanceSeconds(5);
        }
    };
    // The online text carries the build's version string; the offline text drops it and is shown
    // as an alarm.
    const QString online = QStringLiteral("Slave [SLAVE1][Ver: ") + QStringLiteral(TESSORAN_VERSION) + u']';
    const QString offline = QStringLiteral("Slave [SLAVE1] Master Offline");

    passes(1, true);
    EXPECT_TRUE(slave->view.panels.empty()) << "the check works on every second call";
    passes(3, true);
    // Checks five to eight run with no heartbeat; the expected list below is the order of panels
    // the slave's view received.
    passes(4, false);  // the master stops: offline at the first check that sees it
    passes(2, true);   // and back

    std::vector<std::pair<QString, bool>> shown;
    for (const auto &p : slave->view.panels)
        shown.push_back({p.text, p.alarm});
    const std::vector<std::pair<QString, bool>> expected = {{online, false},
                                                            {online, false},
                                                            {offline, true},
                                                            {online, false}};
    EXPECT_EQ(shown, expected);
    // The last panel was the online one, so the flag ends online too.
    EXPECT_TRUE(slave->station.MasterOnline);
}

TEST_F(StationStatusTest, SlaveWithoutAMasterRowJudgesNothing)
{
    // Only the slave is started, so the Status table has no master row.
    auto slave = startStation(false, kSlave);
    slave->station.MasterOnline = false;
    slave->status->CheckMasterStatus();
    slave->status->CheckMasterStatus();
    // With no master heartbeat to compare, no panel is shown and MasterOnline keeps the false it
    // was given.
    EXPECT_TRUE(slave->view.panels.empty());
    EXPECT_FALSE(slave->station.MasterOnline);
}

// --- the rows ---

TEST_F(StationStatusTest, MasterMakesItsFirstRowByNameTheMasterRowAndDeletesOtherMasters)
{
    // OLDMASTER's master row should be deleted; MASTER1 has old slave read and write rows;
    // SLAVE2's row is a control that must stay as it is.
    addStatusRow(QStringLiteral("OLDMASTER"), StationStatus::kMasterRole, StationStatus::kShared, 45999.0);
    addStatusRow(kMaster, StationStatus::kSlaveReadRole, StationStatus::kClosed, 45990.25);  // was a slave
    addStatusRow(kMaster, StationStatus::kSlaveWriteRole, StationStatus::kClosed, 45990.25);
    addStatusRow(QStringLiteral("SLAVE2"), StationStatus::kSlaveWriteRole, StationStatus::kOpen, 45999.5);

    // Start does the clean-up and takes over a row by name.
    auto master = startStation(true, kMaster);

    EXPECT_EQ(rowCount(QStringLiteral("OLDMASTER"), StationStatus::kMasterRole), 0);
    EXPECT_TRUE(master->logTexts().contains(QStringLiteral("Delete expired master station  - OLDMASTER")));
    // An existing row by this name was reused, so no new station is logged.
    EXPECT_FALSE(master->logTexts().join('\n').contains(QStringLiteral("Add new station")));
    // The former "Slave R" row is the master's row now, its heartbeat kept.
    EXPECT_EQ(rowCount(kMaster, StationStatus::kMasterRole), 1);
    EXPECT_EQ(rowCount(kMaster, StationStatus::kSlaveReadRole), 0);
    // The taken-over row keeps its Date but gets the "Shared" word, and its digital columns, set
    // to 5, 6 and 7 by addStatusRow, are zeroed.
    EXPECT_EQ(rowValue("Status", kMaster, StationStatus::kMasterRole).toString(), StationStatus::kShared);
    EXPECT_DOUBLE_EQ(rowValue("Date", kMaster, StationStatus::kMasterRole).toDouble(), 45990.25);
    for (const char *bytes : {"Digital Out 1", "Digital Out 2", "Digital In 0"})
        EXPECT_EQ(rowValue(bytes, kMaster, StationStatus::kMasterRole).toInt(), 0) << bytes;
    // Other rows are left alone.
    EXPECT_EQ(rowCount(kMaster, StationStatus::kSlaveWriteRole), 1);
    EXPECT_EQ(rowValue("Status", QStringLiteral("SLAVE2"), StationStatus::kSlaveWriteRole).toString(),
              StationStatus::kOpen);
}

TEST_F(StationStatusTest, NewStationsAddTheirRows)
{
    // A row in the older single slave role; the slave's start is expected to replace it with a
    // read row and a write row.
    addStatusRow(kSlave, StationStatus::kOldSlaveRole, StationStatus::kOpen, 45999.0);  // older layout

    auto master = startStation(true, kMaster);
    auto slave = startStation(false, kSlave);

    EXPECT_TRUE(master->logTexts().contains(QStringLiteral("Add new station - MASTER1")));
    // The read row is made too, as the checks below find, but only the write row's addition is
    // logged.
    EXPECT_FALSE(slave->logTexts().contains(QStringLiteral("Add new station - SLAVE1 [Read]")));
    EXPECT_TRUE(slave->logTexts().contains(QStringLiteral("Add new station - SLAVE1 [Write]")));
    EXPECT_EQ(rowCount(kSlave, StationStatus::kOldSlaveRole), 0);
    // The new read row is "Closed", has no date and has zeroed digital columns.
    EXPECT_EQ(rowValue("Status", kSlave, StationStatus::kSlaveReadRole).toString(), StationStatus::kClosed);
    EXPECT_TRUE(rowValue("Date", kSlave, StationStatus::kSlaveReadRole).isNull());
    EXPECT_EQ(rowValue("Digital Out 1", kSlave, StationStatus::kSlaveReadRole).toInt(), 0);
    // Connected: its write row says so from the start, with no heartbeat yet.
    EXPECT_EQ(rowValue("Status", kSlave, StationStatus::kSlaveWriteRole).toString(), StationStatus::kOpen);
    EXPECT_TRUE(rowValue("Date", kSlave, StationStatus::kSlaveWriteRole).isNull());
}

TEST_F(StationStatusTest, SlaveRowSaysOpenOnlyWhileConnected)
{
    auto slave = startStation(false, kSlave);
    // One heartbeat first, so the row has a date; the assertion makes sure it does.
    slave->status->UpdateSavedTime();
    ASSERT_FALSE(rowValue("Date", kSlave, StationStatus::kSlaveWriteRole).isNull());

    // A reload of the digital I/O while connected keeps "Open".
    slave->status->SetupStatus();
    // SetupStatus rewrites the row's status while reloading, and it picks the word from whether
    // the connection is open.
    EXPECT_EQ(rowValue("Status", kSlave, StationStatus::kSlaveWriteRole).toString(), StationStatus::kOpen);

    // Closed for the master: a reload or a heartbeat then says "Closed".
    slave->data->CloseDataConnections(false);
    slave->status->SetupStatus();
    // After CloseDataConnections(false) the slave's own connection is closed, so both the reload
    // and the heartbeat write "Closed".
    EXPECT_EQ(rowValue("Status", kSlave, StationStatus::kSlaveWriteRole).toString(), StationStatus::kClosed);
    slave->status->UpdateSavedTime();
    EXPECT_EQ(rowValue("Status", kSlave, StationStatus::kSlaveWriteRole).toString(), StationStatus::kClosed);
    // Opening again writes "Open" at once, without waiting for a heartbeat.
    slave->data->OpenDataConnections();
    EXPECT_EQ(rowValue("Status", kSlave, StationStatus::kSlaveWriteRole).toString(), StationStatus::kOpen);
}

TEST_F(StationStatusTest, HeartbeatsStampTheRowsAndTheSavedTime)
{
    auto master = startStation(true, kMaster);
    auto slave = startStation(false, kSlave);
    clock.advanceSeconds(90);
    // Date columns hold days, so now is taken in days to compare with them.
    const double now = clock.now().days();

    master->status->UpdateSavedTime();
    slave->status->UpdateSavedTime();
    // Both stations write the same Setup row, so its value is now whichever beat came last.
    EXPECT_DOUBLE_EQ(courts->value(QStringLiteral("SELECT \"Saved Date Time\" FROM \"Setup\"")).toDouble(), now);
    EXPECT_DOUBLE_EQ(rowValue("Date", kMaster, StationStatus::kMasterRole).toDouble(), now);
    EXPECT_DOUBLE_EQ(rowValue("Date", kSlave, StationStatus::kSlaveWriteRole).toDouble(), now);

    // Nothing in configuration mode, while suspended or terminating.
    const auto untouched = [&](const std::function<void(Station &)> &set) {
        // Each call moves the clock five seconds, sets the flag on both stations, beats, and sets
        // it back. The dates must still equal the earlier now, which proves that neither beat
        // wrote.
        clock.advanceSeconds(5);
        set(master->station);
        set(slave->station);
        master->status->UpdateSavedTime();
        slave->status->UpdateSavedTime();
        set(master->station);  // toggles back
        set(slave->station);
        EXPECT_DOUBLE_EQ(rowValue("Date", kMaster, StationStatus::kMasterRole).toDouble(), now);
        EXPECT_DOUBLE_EQ(rowValue("Date", kSlave, StationStatus::kSlaveWriteRole).toDouble(), now);
    };
    untouched([](Station &s) { s.configurationMode = !s.configurationMode; });
    untouched([](Station &s) { s.monitoringSuspended = !s.monitoringSuspended; });
    untouched([](Station &s) { s.terminating = !s.terminating; });

    // The master row made again by another routine (a new "Id"): the next heartbeat finds it; a
    // row that is no longer the master's is not stamped.
    status->exec(QStringLiteral("UPDATE \"Status\" SET \"Master\" = ? WHERE \"Master\" = ?"),
                 {StationStatus::kSlaveWriteRole, StationStatus::kMasterRole});
    // The old master row has been renamed to the slave write role, and this insert makes a master
    // row with a new Id. The heartbeat's update is keyed on Id and role, so it must look the row
    // up again, and only one row may carry the new time.
    addStatusRow(kMaster, StationStatus::kMasterRole, StationStatus::kShared, 45000.0);
    clock.advanceSeconds(5);
    master->status->UpdateSavedTime();
    EXPECT_DOUBLE_EQ(rowValue("Date", kMaster, StationStatus::kMasterRole).toDouble(), clock.now().days());
    EXPECT_EQ(status->value(QStringLiteral("SELECT COUNT(*) FROM \"Status\" WHERE \"Date\" = ?"), {clock.now().days()})
                  .toInt(),
              1);
}

// The heartbeat's writes run every five seconds for as long as the station runs: on SQLite they
// are prepared once, and after the files were closed and opened again (a lost connection) the
// heartbeat writes on. (A server's connection keeps its statements itself.)
TEST_F(StationStatusTest, TheHeartbeatKeepsItsStatementsAndWritesOnOverConnectionsOpenedAgain)
{
    // Kept prepared statements are checked on SQLite only.
    skipUnlessSqlite();
    auto master = startStation(true, kMaster);
    const QString savedTime = QStringLiteral("UPDATE \"Setup\" SET \"Saved Date Time\" = ?");
    const QString masterRow = QStringLiteral("UPDATE \"Status\" SET \"Date\" = ? WHERE \"Id\" = ? AND \"Master\" = ?");
    for (int beat = 0; beat < 3; ++beat) {
        clock.advanceSeconds(5);
        master->status->UpdateSavedTime();
    }
    // At least three runs of each kept statement, one for each beat above.
    EXPECT_GE(StatementTrace::runsOfKept(master->data->ADOConnection(), savedTime), 3);
    EXPECT_GE(StatementTrace::runsOfKept(master->data->StatusConnection(), masterRow), 3);

    // The club and status handles are closed and opened on the same objects, as after a lost
    // connection; the two beats after must still land in both files.
    const DatabaseLocation location = DatabaseLocation::forFolder(club.path());
    QSqlDatabase clubDb = master->data->ADOConnection();
    QSqlDatabase statusDb = master->data->StatusConnection();
    clubDb.close();
    statusDb.close();
    location.openConnection(clubDb, DatabaseLocation::Which::Courts);
    location.openConnection(statusDb, DatabaseLocation::Which::Status);
    ASSERT_TRUE(clubDb.isOpen() && statusDb.isOpen());
    for (int beat = 0; beat < 2; ++beat) {
        clock.advanceSeconds(5);
        master->status->UpdateSavedTime();
        EXPECT_DOUBLE_EQ(courts->value(QStringLiteral("SELECT \"Saved Date Time\" FROM \"Setup\"")).toDouble(),
                         clock.now().days());
        EXPECT_DOUBLE_EQ(rowValue("Date", kMaster, StationStatus::kMasterRole).toDouble(), clock.now().days());
    }
    // No write was given up while the connections were opened again.
    EXPECT_TRUE(master->view.writeFailures.isEmpty()) << master->view.writeFailures.join('\n').toStdString();

    // A kept statement that finds the file busy is not prepared and run again on top of the
    // write rule's three tries: each would wait out the busy time-out once more.
    QSqlQuery(statusDb).exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    // With busy_timeout at 0, a locked file fails at once instead of waiting; BEGIN IMMEDIATE on
    // the raw connection holds the write lock through one beat.
    status->exec(QStringLiteral("BEGIN IMMEDIATE"));
    // The trace counts the statements run on the station's status handle; three updates are the
    // three tries of the write rule and nothing more.
    StatementTrace trace(statusDb);
    clock.advanceSeconds(5);
    master->status->UpdateSavedTime();
    // Rolling back frees the file for the rest of the run.
    status->exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(trace.statements().filter(QStringLiteral("UPDATE \"Status\" SET \"Date\"")).size(), 3)
        << trace.statements().join('\n').toStdString();
}

TEST_F(StationStatusTest, StatusWriteIsTriedThreeTimesAHundredMillisecondsApart)
{
    auto master = startStation(true, kMaster);
    // The rule named "refuse" makes every UPDATE on Status fail with "row locked" until
    // allowWrites lifts it.
    status->refuseWrites(QStringLiteral("refuse"), QStringLiteral("UPDATE"), QStringLiteral("Status"),
                         QStringLiteral("row locked"));
    const double before = rowValue("Date", kMaster, StationStatus::kMasterRole).toDouble();
    clock.advanceSeconds(5);
    // Cleared so that only this beat's waits are counted.
    master->waits.clear();

    // Three failures: dropped without a message.
    EXPECT_NO_THROW(master->status->UpdateSavedTime());
    // A 100 ms wait follows each failed try, so three failures give three waits; when writes
    // recover, the two failures before the success give two.
    EXPECT_EQ(master->waits, (std::vector<int>{100, 100, 100}));
    // The failed post was cancelled, so the Status dataset is not left in Edit.
    EXPECT_EQ(master->data->StatusTable().state(), Dataset::State::Browse);
    EXPECT_DOUBLE_EQ(rowValue("Date", kMaster, StationStatus::kMasterRole).toDouble(), before);
    EXPECT_TRUE(master->dialogs.shown.empty());

    // Heartbeats that keep failing are reported once, in the logbook and on the status bar.
    const QString failing = QStringLiteral("Unable to write to the database - a station status write was given up");
    EXPECT_TRUE(master->view.writeFailures.isEmpty());
    // Four more failing beats still give one report in all, in the view and in the log.
    for (int beat = 0; beat < 4; ++beat)
        master->status->UpdateSavedTime();
    EXPECT_EQ(master->view.writeFailures, QStringList{failing});
    EXPECT_EQ(master->logTexts().count(failing), 1);

    // The lock goes away after two failures: the third attempt writes.
    master->waits.clear();
    int failures = 0;
    // Counts the 100 ms waits and lifts the lock after the second, so the third try writes.
    master->betweenWaits = [&](int ms) {
        if (ms == 100 && ++failures == 2)
            status->allowWrites(QStringLiteral("refuse"), QStringLiteral("Status"));
    };
    const double beat = clock.now().days();
    master->status->UpdateSavedTime();
    EXPECT_EQ(master->waits, (std::vector<int>{100, 100}));
    EXPECT_DOUBLE_EQ(rowValue("Date", kMaster, StationStatus::kMasterRole).toDouble(), beat);
    // The retry count records the two retries this write needed.
    EXPECT_EQ(master->station.StatusRetryCount, 2);
    // Writes work again: said once, and the status bar is cleared.
    EXPECT_EQ(master->view.writeFailures, QStringList({failing, QString()}));
    EXPECT_EQ(master->logTexts().count(QStringLiteral("Database writes work again")), 1);
}

// --- the master's down time ---

TEST_F(StationStatusTest, MasterRecordsDownTimeAboveOneMinute)
{
    struct Case {
        const char *name;
        QVariant savedOffsetSeconds;  // before now; null: a database that never saved a time
        bool recorded;
    };
    // 180 s is over a minute and is recorded; 40 s is not; a Setup with no saved time has nothing
    // to measure from.
    const Case cases[] = {
        {"three minutes", 180, true},
        {"forty seconds", 40, false},
        {"never saved", QVariant(), false},
    };
    for (const Case &c : cases) {
        // Cleared each round, because every case starts a new master on the same club files.
        courts->exec(QStringLiteral("DELETE FROM \"DownTime\""));
        const DateTime now = clock.now();
        const QVariant saved = c.savedOffsetSeconds.isNull()
                                   ? QVariant()
                                   : QVariant(now.addSeconds(-c.savedOffsetSeconds.toDouble()).days());
        courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"Saved Date Time\" = ?"), {saved});

        // The master is destroyed at the end of each round, so each case starts from a fresh
        // station.
        auto master = startStation(true, kMaster);
        const QVariantList starts = courts->column(QStringLiteral("SELECT \"Start Time\" FROM \"DownTime\""));
        ASSERT_EQ(starts.size(), c.recorded ? 1 : 0) << c.name;
        if (c.recorded) {
            // The down time runs from the last saved heartbeat time to the moment of this start.
            EXPECT_DOUBLE_EQ(starts[0].toDouble(), saved.toDouble()) << c.name;
            EXPECT_DOUBLE_EQ(courts->value(QStringLiteral("SELECT \"End Time\" FROM \"DownTime\"")).toDouble(),
                             now.days())
                << c.name;
        }
        // Ten seconds apart, so the next case's now differs from this one's.
        clock.advanceSeconds(10);
    }
}

// --- remote shutdown ---

TEST_F(StationStatusTest, RemoteShutdownClosesEveryStationAtItsNextCheck)
{
    auto master = startStation(true, kMaster);
    auto slave1 = startStation(false, kSlave);
    auto slave2 = startStation(false, QStringLiteral("SLAVE2"));
    std::vector<CoordinatedStation *> all = {master.get(), slave1.get(), slave2.get()};

    // A check before the flag is set asks no station to close.
    for (CoordinatedStation *s : all)
        s->stamps->CheckForModifiedTables();
    for (CoordinatedStation *s : all)
        EXPECT_EQ(s->closeRequests, 0);

    // The flag is set straight in the courts file, as any station could set it.
    courts->exec(QStringLiteral("UPDATE \"Shutdown\" SET \"Remote Shutdown\" = 1"));
    for (CoordinatedStation *s : all) {
        s->stamps->CheckForModifiedTables();
        EXPECT_EQ(s->closeRequests, 1) << s->station.stationName.toStdString();
        EXPECT_EQ(s->station.CurrentUser.Level, -10);
        EXPECT_TRUE(s->logTexts().contains(QStringLiteral("Application shutting down due to remote shutdown request")));
        EXPECT_TRUE(
            s->view.busyTexts.contains(QStringLiteral("Shutting down application - remote shutdown request .....")));
    }

    // The master clears the flag when it starts again.
    all.clear();
    // The pointer list is cleared before the stations are destroyed, so it holds no pointers to
    // freed stations.
    master.reset();
    slave1.reset();
    slave2.reset();
    auto restarted = startStation(true, kMaster);
    // The master's start clears the flag, so the stations that start after it are not shut down
    // again.
    EXPECT_EQ(courts->value(QStringLiteral("SELECT \"Remote Shutdown\" FROM \"Shutdown\"")).toInt(), 0);
}

// --- the time from the master ---

TEST_F(StationStatusTest, TimeSyncRunsAtMostEverySixHoursAndLogsWhatHappened)
{
    auto slave = startStation(false, kSlave);
    QStringList asked;
    int answer = RemoteTime::kSuccess;
    // Records each computer asked and returns whatever answer holds. The reading is 10:30:15.700
    // UTC with the zone 120 minutes east, so the local time set is 12:30:15, with the milliseconds
    // dropped.
    slave->remoteTime.setSource([&](const QString &computer, RemoteTime::Reading *r) {
        asked << computer;
        r->utc = QDateTime(QDate(2025, 12, 9), QTime(10, 30, 15, 700), Qt::UTC);
        r->zoneMinutesWest = -120;
        return answer;
    });
    const QDateTime remoteLocal(QDate(2025, 12, 9), QTime(12, 30, 15), Qt::LocalTime);
    const auto timeLines = [&] {
        QStringList out;
        for (const auto &l : slave->log)
            if (l.category == StationStatus::kTimeSyncCategory)
                out << l.text;
        return out;
    };

    // An empty server name asks nothing.
    slave->status->ServerTimeSync(QString());
    EXPECT_TRUE(asked.isEmpty());

    // Taken before the sync: the "from" part of the log line is the slave's time before its clock
    // was set.
    const QString localText = RemoteTime::dateTimeText(clock.now().toQDateTime());
    slave->status->ServerTimeSync(kMaster);
    ASSERT_EQ(asked, QStringList{kMaster});
    EXPECT_EQ(timeLines(), QStringList{QStringLiteral("Time sync with server [MASTER1] from ") + localText
                                       + QStringLiteral(" to ") + RemoteTime::dateTimeText(remoteLocal)});
    EXPECT_EQ(slave->clockSets, std::vector<QDateTime>{remoteLocal});

    // 6 h less 60 s is still inside the limit and asks nothing; 61 s more is 6 h and 1 s, and it
    // asks.
    clock.advanceSeconds(6 * 3600 - 60);
    slave->status->ServerTimeSync(kMaster);
    EXPECT_EQ(asked.size(), 1);
    clock.advanceSeconds(61);
    slave->status->ServerTimeSync(kMaster);
    EXPECT_EQ(asked.size(), 2);

    // A failure is logged, leaves the clock alone and waits six hours too.
    answer = 53;
    // The failing answer is the third ask; an hour later the count is still three, so a failure
    // starts the six hours as well.
    clock.advanceSeconds(6 * 3600 + 1);
    slave->status->ServerTimeSync(kMaster);
    EXPECT_EQ(timeLines().last(), QStringLiteral("Error code retreiving time from server [MASTER1]: 53"));
    EXPECT_EQ(slave->clockSets.size(), 2u);
    clock.advanceSeconds(3600);
    slave->status->ServerTimeSync(kMaster);
    EXPECT_EQ(asked.size(), 3);

    // The six hours pass on the monotonic clock, whatever the wall clock says.
    answer = RemoteTime::kSuccess;
    // 1 h plus 5 h and 1 s on the monotonic clock since the last ask is more than six hours, so
    // the slave asks again even though the wall clock was set back a day.
    clock.advanceSeconds(5 * 3600 + 1);
    clock.setWallClock(clock.now().addDays(-1));
    slave->status->ServerTimeSync(kMaster);
    EXPECT_EQ(asked.size(), 4);

    // A clock this process may not set: the refusal is logged.
    slave->refuseClock = true;
    // refuseClock makes the clock set fail, and the system's refusal text is logged.
    clock.advanceSeconds(6 * 3600 + 1);
    slave->status->ServerTimeSync(kMaster);
    EXPECT_EQ(timeLines().last(),
              QStringLiteral("Time sync with server [MASTER1] - clock not set: Operation not permitted"));
}

TEST_F(StationStatusTest, MastersTimeIsTakenWhenItsHeartbeatMovesWithoutHoldingTheSlave)
{
    auto master = startStation(true, kMaster);
    auto slave = startStation(false, kSlave);
    // The record tracks whether the timer is active, its interval and how many times it was
    // started.
    ManualIntervalTimer::Record polls;
    auto timer = std::make_unique<ManualIntervalTimer>(&polls);
    ManualIntervalTimer *poller = timer.get();
    MasterHeartbeatTime heartbeat(slave->station, *slave->data, std::move(timer));
    slave->remoteTime.setSource(heartbeat.source());
    heartbeat.hooks().finished = [&] { slave->status->FinishTimeSync(); };
    // One master beat first, so the reader has a heartbeat value to see move.
    master->status->UpdateSavedTime();

    // The reading starts and the slave goes on at once: no wait, no clock set yet.
    slave->waits.clear();
    // The call only starts polling and returns; the station makes no wait of its own.
    slave->status->ServerTimeSync(kMaster);
    EXPECT_TRUE(slave->waits.empty());
    EXPECT_TRUE(slave->clockSets.empty());
    EXPECT_TRUE(slave->status->timeSyncPending());
    EXPECT_TRUE(polls.active);
    EXPECT_EQ(polls.interval, MasterHeartbeatTime::kPollMs);
    // A further call while it reads neither waits nor starts another reading.
    slave->status->ServerTimeSync(kMaster);
    EXPECT_TRUE(slave->waits.empty());
    EXPECT_EQ(polls.starts, 1);

    // Polls between the slave's passes; the master beats 2.3 s in: that moment is the time taken.
    for (int i = 0; i < 22; ++i) {
        clock.advanceMs(MasterHeartbeatTime::kPollMs);
        poller->fire();
    }
    EXPECT_TRUE(slave->clockSets.empty());
    clock.advanceMs(MasterHeartbeatTime::kPollMs);
    const QDateTime beatAt = clock.now().toQDateTime();
    master->status->UpdateSavedTime();
    poller->fire();
    ASSERT_EQ(slave->clockSets.size(), 1u);
    // The clock is set to the moment of the beat, cut to whole seconds.
    EXPECT_EQ(slave->clockSets[0],
              QDateTime(beatAt.date(), QTime(beatAt.time().hour(), beatAt.time().minute(), beatAt.time().second())));
    EXPECT_FALSE(polls.active);
    EXPECT_FALSE(slave->status->timeSyncPending());
    EXPECT_TRUE(slave->waits.empty());

    // A master whose heartbeat stands still gives no time after 6 s of polls.
    slave->station.LastTimeSync.reset();
    // LastTimeSync was reset just before this, so the six-hour limit does not stop this second
    // sync.
    slave->status->ServerTimeSync(kMaster);
    // At most kWaitMs / kPollMs polls, stopping as soon as the timer goes inactive; the heartbeat
    // never moves, so the reading gives up, logs code 11 and sets no clock.
    for (int i = 0; i < MasterHeartbeatTime::kWaitMs / MasterHeartbeatTime::kPollMs && polls.active; ++i) {
        clock.advanceMs(MasterHeartbeatTime::kPollMs);
        poller->fire();
    }
    EXPECT_FALSE(polls.active);
    EXPECT_EQ(slave->logTexts().last(), QStringLiteral("Error code retreiving time from server [MASTER1]: 11"))
        << slave->logTexts().join(u'\n').toStdString();
    EXPECT_EQ(slave->clockSets.size(), 1u);

    // A name without a master row gives no time at once.
    RemoteTime::Reading reading;
    // A name with no master row fails at once with kNoMasterRow and makes no wait.
    EXPECT_EQ(heartbeat.read(QStringLiteral("NOSUCHPC"), &reading), MasterHeartbeatTime::kNoMasterRow);
    EXPECT_TRUE(slave->waits.empty());
}

}  // namespace
