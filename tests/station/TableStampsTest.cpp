/*
 * Checks how a post in one station reaches the others through the "Last Modified" stamps in the
 * courts file's Tables rows. The tests post through a station's datasets, much as a routine does.
 * Some posts write the stamp of their table's row, keyed by Id, and reload the poster's own copy
 * at once. Other stations see the moved stamp at their next CheckForModifiedTables and reload
 * then. The tests also cover posts that reload only the poster, when the check holds off, rows
 * missing from older files, a refused stamp, and clocks that disagree.
 */
#include "CoordinatedStation.h"

#include "database/WriteTransaction.h"
#include "support/TestClub.h"

#include <gtest/gtest.h>

namespace {

const QString kMaster = QStringLiteral("MASTER1");
const QString kSlave = QStringLiteral("SLAVE1");

class TableStampsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        courts = std::make_unique<RawConnection>(club.courtsFile());
        status = std::make_unique<RawConnection>(club.statusFile());
    }
    // Both stations started on the club folder.
    void startBoth()
    {
        // Station a is the master and b the slave, on the same club files and the same clock.
        a = startStation(true, kMaster);
        b = startStation(false, kSlave);
    }
    std::unique_ptr<CoordinatedStation> startStation(bool master, const QString &name)
    {
        auto s = std::make_unique<CoordinatedStation>(clock, club.path(), master, name);
        EXPECT_TRUE(s->start()) << s->dialogs.texts().join('\n').toStdString();
        return s;
    }
    // Returns the stamp in days, the unit of clock.now().days().
    double stampOf(int id)
    {
        return courts->value(QStringLiteral("SELECT \"Last Modified\" FROM \"Tables\" WHERE \"Id\" = ?"), {id})
            .toDouble();
    }
    // Renames the first tariff period through a station's PeriodsTable.
    static void renamePeriod(CoordinatedStation &s, const QString &name)
    {
        // Goes through the station's own dataset, so the post runs whatever the station does after
        // a post.
        Dataset &periods = s.data->PeriodsTable();
        periods.first();
        periods.edit();
        periods.fieldByName(QStringLiteral("DESCRIPT")).setAsString(name);
        periods.post();
    }
    // Counts the refreshes of a component (a refresh scrolls once).
    static std::shared_ptr<int> countScrolls(Dataset &table)
    {
        auto count = std::make_shared<int>(0);
        table.afterScroll = [count](Dataset &) { ++*count; };
        return count;
    }

    ManualClock clock{DateTime(46000.5)};
    TestClub club{clock};
    std::unique_ptr<RawConnection> courts;
    std::unique_ptr<RawConnection> status;
    std::unique_ptr<CoordinatedStation> a;
    std::unique_ptr<CoordinatedStation> b;
};

TEST_F(TableStampsTest, PeriodsPostReloadsThePosterAtOnceAndTheOtherStationAtItsNextCheck)
{
    startBoth();
    // Thirty seconds on, so the new stamp differs from the ones written at start-up.
    clock.advanceSeconds(30);
    const QString original = b->station.periods.at(1).Descript;

    renamePeriod(*a, QStringLiteral("Peak"));
    EXPECT_EQ(a->periodLoads, 1);
    EXPECT_EQ(a->station.periods.at(1).Descript, QStringLiteral("Peak"));
    // The rename moved stamp 16 to now, while the other station still shows the old name.
    EXPECT_DOUBLE_EQ(stampOf(16), clock.now().days());
    EXPECT_EQ(b->station.periods.at(1).Descript, original);

    // The poster has its own change already; the other station reloads within one check.
    a->stamps->CheckForModifiedTables();
    // The poster's check finds its own stamp already known and does not load again.
    EXPECT_EQ(a->periodLoads, 1);
    clock.advanceSeconds(5);
    b->stamps->CheckForModifiedTables();
    EXPECT_EQ(b->periodLoads, 1);
    EXPECT_EQ(b->station.periods.at(1).Descript, QStringLiteral("Peak"));
    // A second check finds nothing new, so one change gives one reload.
    b->stamps->CheckForModifiedTables();
    EXPECT_EQ(b->periodLoads, 1);
    // Nothing else was reloaded.
    EXPECT_EQ(b->courtLoads + b->parameterLoads + b->digitalIOLoads + b->timerLoads, 0);
}

TEST_F(TableStampsTest, StampFromAStationWhoseClockRunsBehindIsSeen)
{
    startBoth();
    clock.advanceSeconds(60);
    renamePeriod(*a, QStringLiteral("Peak"));

    // B's clock is an hour behind A's when it posts: its stamp is older than A's copy.
    const DateTime now = clock.now();
    clock.setWallClock(now.addDays(-1.0 / 24));
    renamePeriod(*b, QStringLiteral("Evening"));
    clock.setWallClock(now);

    // a loads a second time, after its own post and then b's, although b's stamp is an hour
    // earlier than a's copy: a stamp that has moved back is still a change.
    a->stamps->CheckForModifiedTables();
    EXPECT_EQ(a->periodLoads, 2);
    EXPECT_EQ(a->station.periods.at(1).Descript, QStringLiteral("Evening"));
}

TEST_F(TableStampsTest, SerialPortsAndTimeSwitchesReloadOnlyThePoster)
{
    startBoth();
    clock.advanceSeconds(30);
    // Every stamp is read before the posts, so the check after can show that none moved.
    const QVariantList before =
        courts->column(QStringLiteral("SELECT \"Last Modified\" FROM \"Tables\" ORDER BY \"Id\""));

    Dataset &timers = a->data->TimersTable();
    timers.first();
    timers.edit();
    timers.fieldByName(QStringLiteral("TIME_1_ON")).setAsString(QStringLiteral("07:30"));
    timers.post();
    Dataset &ports = a->data->RS232Table();
    ports.append();
    ports.fieldByName(QStringLiteral("COMM NUMBER")).setAsInt(1);
    ports.fieldByName(QStringLiteral("Computer Name")).setAsString(kMaster);
    ports.post();

    // Each post reloaded its own list on the poster; the stamps are unchanged, so b has nothing to
    // load.
    EXPECT_EQ(a->timerLoads, 1);
    EXPECT_EQ(a->comPortLoads, 1);
    EXPECT_EQ(courts->column(QStringLiteral("SELECT \"Last Modified\" FROM \"Tables\" ORDER BY \"Id\"")), before);
    b->stamps->CheckForModifiedTables();
    EXPECT_EQ(b->timerLoads, 0);
    EXPECT_EQ(b->comPortLoads, 0);
}

TEST_F(TableStampsTest, SetupIsStampedOnlyFromConfigurationMode)
{
    // Runs first without configuration mode, then with it, and starts fresh stations each round.
    for (const bool configuring : {false, true}) {
        SCOPED_TRACE(configuring ? "configuration mode" : "a routine's post");
        startBoth();
        clock.advanceSeconds(30);
        a->station.configurationMode = configuring;
        const double before = stampOf(17);

        Dataset &setup = a->data->SetupTable();
        setup.edit();
        setup.fieldByName(QStringLiteral("GAMETIME")).setAsInt(configuring ? 45 : 40);
        setup.post();
        // The flag is cleared right after the post, so only the post itself saw configuration
        // mode.
        a->station.configurationMode = false;

        EXPECT_EQ(a->parameterLoads, configuring ? 1 : 0);
        // The stamp moves only in the configuring round; b then loads the parameters and reads the
        // new game time of 45.
        EXPECT_EQ(stampOf(17) != before, configuring);
        b->stamps->CheckForModifiedTables();
        EXPECT_EQ(b->parameterLoads, configuring ? 1 : 0);
        if (configuring) {
            EXPECT_EQ(b->station.parameters.GameTime, 45);
        }
        a.reset();
        b.reset();
    }
}

TEST_F(TableStampsTest, CheckWaitsWhileTheStationIsBusyWithAPersonAndReloadsAfterwards)
{
    struct Case {
        const char *name;
        // A pointer to a Station flag, so each case sets and clears a different flag on b.
        bool Station::*flag;
    };
    const Case cases[] = {
        {"configuration mode", &Station::configurationMode},
        {"log-on window", &Station::logonFormShowing},
    };
    startBoth();
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock.advanceSeconds(10);
        renamePeriod(*a, QStringLiteral("Name %1").arg(++round));
        // Counted from zero in each round; a's rename has just moved the stamp.
        b->periodLoads = 0;
        b->station.*c.flag = true;
        b->stamps->CheckForModifiedTables();
        // The check holds off while the flag is set, and the same check loads the change once the
        // flag is cleared.
        EXPECT_EQ(b->periodLoads, 0);
        b->station.*c.flag = false;
        b->stamps->CheckForModifiedTables();
        EXPECT_EQ(b->periodLoads, 1);
    }
}

TEST_F(TableStampsTest, AnOpenMemberFormDoesNotHoldTheCheckButARowBeingEditedWaits)
{
    startBoth();
    clock.advanceSeconds(10);
    renamePeriod(*a, QStringLiteral("Evening"));
    b->periodLoads = 0;
    // The member form is open and the periods row is in Edit: the open form alone would not hold
    // the check, but the row being edited does.
    b->station.memberDetailsOpen = true;
    Dataset &periods = b->data->PeriodsTable();
    periods.edit();
    b->stamps->CheckForModifiedTables();
    EXPECT_EQ(b->periodLoads, 0);  // the row typed into is not read over
    EXPECT_EQ(periods.state(), Dataset::State::Edit);
    // Once the edit is cancelled, the held change is loaded.
    periods.cancel();
    b->stamps->CheckForModifiedTables();
    EXPECT_EQ(b->periodLoads, 1);
}

TEST_F(TableStampsTest, CourtUsagePostForgetsTheRunningSessionsHereAtOnceAndElsewhereAtTheCheck)
{
    startBoth();
    clock.advanceSeconds(30);
    ASSERT_FALSE(a->station.courts.empty());
    // Every court of both stations gets a bookmark, so clearing it can be seen.
    for (CoordinatedStation *s : {a.get(), b.get()})
        for (TCourts &court : s->station.courts)
            court.UsageBookmark = 7;

    Dataset &usage = a->data->UsageTable();
    usage.append();
    usage.fieldByName(QStringLiteral("Date")).setAsDateTime(clock.now());
    usage.fieldByName(QStringLiteral("Court")).setAsInt(1);
    usage.fieldByName(QStringLiteral("Active")).setAsInt(1);
    usage.post();

    // The poster forgets its bookmarks at once; b keeps its own until its check sees the stamp.
    for (const TCourts &court : a->station.courts)
        EXPECT_FALSE(court.UsageBookmark.has_value());
    for (const TCourts &court : b->station.courts)
        EXPECT_TRUE(court.UsageBookmark.has_value());
    b->stamps->CheckForModifiedTables();
    for (const TCourts &court : b->station.courts)
        EXPECT_FALSE(court.UsageBookmark.has_value());
}

TEST_F(TableStampsTest, DigitalIOReloadKeepsAConnectedSlaveOpen)
{
    startBoth();
    // b beats first, so its write row is open and dated before the digital I/O reload.
    b->status->UpdateSavedTime();
    Dataset &inputs = a->data->InputsTable();
    inputs.append();
    inputs.fieldByName(QStringLiteral("BIT")).setAsInt(3);
    inputs.fieldByName(QStringLiteral("Assigned")).setAsInt(20);
    inputs.fieldByName(QStringLiteral("Computer Name")).setAsString(kSlave);
    inputs.post();
    EXPECT_EQ(a->digitalIOLoads, 1);
    clock.advanceSeconds(5);
    // The post and the delete each reload a at once, two loads in all.
    inputs.deleteRecord();
    EXPECT_EQ(a->digitalIOLoads, 2);

    // b's single check loads once for both changes, and its "Slave W" row still says "Open"
    // afterwards.
    b->stamps->CheckForModifiedTables();
    EXPECT_EQ(b->digitalIOLoads, 1);
    EXPECT_EQ(status
                  ->value(QStringLiteral(
                              "SELECT \"Status\" FROM \"Status\" WHERE \"Computer Name\" = ? AND \"Master\" = ?"),
                          {kSlave, QStringLiteral("Slave W")})
                  .toString(),
              QStringLiteral("Open"));
}

TEST_F(TableStampsTest, StampsAreKeptByIdSoAMissingRowMovesNoOtherTable)
{
    // Row 12 is missing from the start; the other stamps must still match their tables by Id.
    courts->exec(QStringLiteral("DELETE FROM \"Tables\" WHERE \"Id\" = 12"));
    startBoth();
    EXPECT_EQ(b->station.TableStamps.count(12), 0u);
    EXPECT_EQ(b->station.TableStamps.count(16), 1u);

    clock.advanceSeconds(30);
    renamePeriod(*a, QStringLiteral("Peak"));
    b->stamps->CheckForModifiedTables();
    // The period change reloads only the periods.
    EXPECT_EQ(b->periodLoads, 1);
    EXPECT_EQ(b->courtLoads, 0);
}

// A stamp the database refuses (another station's lock on the stamp row held past the wait) is
// given up alone: the write that changed the table is kept, on either engine. (A failing disk
// ends the whole write on SQLite; the write transaction's tests hold that nothing of it is kept.)
TEST_F(TableStampsTest, ARefusedStampLeavesTheWriteThatChangedTheTable)
{
    startBoth();
    const double before = stampOf(16);
    // UPDATEs on Tables fail as locked until the rule named "stamp_refused" is lifted.
    courts->refuseWrites(QStringLiteral("stamp_refused"), QStringLiteral("UPDATE"), QStringLiteral("Tables"),
                         RawConnection::Fault::Locked);
    clock.advanceSeconds(30);
    // As a routine changes a table: inside a write of its own, the stamp with it.
    ASSERT_NO_THROW({
        WriteTransaction write(a->data->ADOConnection());
        renamePeriod(*a, QStringLiteral("Peak Hours"));
        write.commit();
    });
    // The stamp fails, but the rename committed with its write is kept, the stamp is unchanged and
    // the dataset is back in Browse.
    courts->allowWrites(QStringLiteral("stamp_refused"), QStringLiteral("Tables"));
    EXPECT_EQ(courts->value(QStringLiteral("SELECT \"DESCRIPT\" FROM \"PERIODS\" ORDER BY \"Id\" LIMIT 1")).toString(),
              QStringLiteral("Peak Hours"));
    EXPECT_EQ(stampOf(16), before);
    EXPECT_EQ(a->data->PeriodsTable().state(), Dataset::State::Browse) << "the rename was posted";
}

TEST_F(TableStampsTest, OlderDatabaseGetsItsStampRows)
{
    // Makes the file look older: only rows below 6 are left, and rows 4 and 5 have the wrong
    // descriptions.
    courts->exec(QStringLiteral("DELETE FROM \"Tables\" WHERE \"Id\" >= 6"));
    courts->exec(QStringLiteral("UPDATE \"Tables\" SET \"Description\" = 'Old' WHERE \"Id\" IN (4, 5)"));
    a = startStation(true, kMaster);

    // The master's start restores the descriptions from row 4 on and adds the missing rows in this
    // order.
    EXPECT_EQ(
        courts->strings(QStringLiteral("SELECT \"Description\" FROM \"Tables\" WHERE \"Id\" >= 4 ORDER BY \"Id\"")),
        (QStringList{"Member Activity", "System Activity", "Internet Activity", "CardSetTable", "CategoryTable",
                     "CourtsTable", "InputsTable", "KeypadsTable", "OutputsTable", "PeriodsTable", "SetupTable"}));
    std::vector<int> ids;
    for (const auto &[id, stamp] : a->station.TableStamps)
        ids.push_back(id);
    // The station keeps stamps only for the Ids 10 to 17.
    EXPECT_EQ(ids, (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17}));

    // Rows 18 to 25 are missing: their posts stamp nothing and say nothing.
    const int rows = courts->value(QStringLiteral("SELECT COUNT(*) FROM \"Tables\"")).toInt();
    // A post for a table with no stamp row adds no row and shows no dialog.
    a->stamps->SetModifiedDate(20);
    EXPECT_EQ(courts->value(QStringLiteral("SELECT COUNT(*) FROM \"Tables\"")).toInt(), rows);
    EXPECT_TRUE(a->dialogs.shown.empty());
}

TEST_F(TableStampsTest, AChangeStampedOverByThisStationIsStillRefreshed)
{
    startBoth();
    const auto aRefreshes = countScrolls(a->data->CategoryTable());
    const auto bRefreshes = countScrolls(b->data->CategoryTable());
    const auto addCategory = [&](CoordinatedStation &s, const QString &code) {
        Dataset &categories = s.data->CategoryTable();
        categories.append();
        categories.fieldByName(QStringLiteral("CodeDesc")).setAsString(code);
        categories.post();
    };

    clock.advanceSeconds(10);
    // b posts a second after a, before it has checked a's stamp, so stamp 11 now holds b's time.
    addCategory(*a, QStringLiteral("Junior"));
    clock.advanceSeconds(1);
    addCategory(*b, QStringLiteral("Senior"));  // before B has checked A's stamp
    EXPECT_DOUBLE_EQ(stampOf(11), clock.now().days());

    *aRefreshes = *bRefreshes = 0;
    // Each station refreshes once, for the other's change, even though b's own stamp is the newer
    // one; a second round of checks refreshes nothing.
    b->stamps->CheckForModifiedTables();
    a->stamps->CheckForModifiedTables();
    EXPECT_EQ(*bRefreshes, 1);
    EXPECT_EQ(*aRefreshes, 1);
    b->stamps->CheckForModifiedTables();
    a->stamps->CheckForModifiedTables();
    EXPECT_EQ(*bRefreshes, 1);
    EXPECT_EQ(*aRefreshes, 1);
}

TEST_F(TableStampsTest, LogbookIsNeverStamped)
{
    a = startStation(true, kMaster);
    const double before = stampOf(25);
    clock.advanceSeconds(30);
    // Stamp 25 is never written; stamp 22 is written, and the station's own copy of it moves with
    // it.
    a->stamps->SetModifiedDate(25);
    EXPECT_DOUBLE_EQ(stampOf(25), before);
    a->stamps->SetModifiedDate(22);
    EXPECT_DOUBLE_EQ(stampOf(22), clock.now().days());
    EXPECT_DOUBLE_EQ(a->station.TableStamps.at(22).days(), clock.now().days());
}

}  // namespace
