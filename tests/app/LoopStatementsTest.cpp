#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "courts/MonitoringLoop.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "station/AppException.h"
#include "support/ProgramOnClock.h"
#include "support/ScriptedDialogs.h"
#include "support/StatementTrace.h"
#include "support/TestClub.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tables that grow with the club's life. A statement that runs every second or every five
// seconds must reach their rows through an index, never by reading the table.
const QStringList kGrowingTables = {"CourtUsage", "Logbook",  "Events",      "LightsAccount", "SubsAccount", "CLUBLIST",
                                    "BOOKFILE",   "DownTime", "InternetLog", "EMails",        "Deleted",     "CardErr"};

// A station of a 10-court club with a history, started as the program starts it, with every job
// of the program; time moves only when the test moves it.
class LoopStatementsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The statements are traced and their plans read through SQLite's own interface.
        skipUnlessSqlite();
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        raw->exec("UPDATE \"Setup\" SET \"NOOFCOURT\" = 10");
        // Two weeks of finished sessions and log lines.
        const double today = 46000.0;
        ASSERT_TRUE(raw->db().transaction());
        for (int day = 14; day >= 1; --day)
            for (int court = 1; court <= 10; ++court)
                for (int slot = 0; slot < 6; ++slot) {
                    const double start = today - day + 0.35 + slot * 0.03;
                    raw->exec("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", "
                              "\"Minutes\", \"Period\", \"Name\") VALUES (?, ?, ?, 2, 1, 40, 1, 'A Member')",
                              {start, start + 40.0 / 1440, court});
                    raw->exec("INSERT INTO \"Logbook\" (\"Date\", \"Description\") VALUES (?, 'line')", {start});
                }
        ASSERT_TRUE(raw->db().commit());
        // Today: three courts running, one session waiting for its start, one confirmed booking.
        const double now = clock.now().days();
        for (int court = 1; court <= 3; ++court)
            raw->exec("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", "
                      "\"Minutes\", \"Period\", \"Name\") VALUES (?, ?, ?, 1, 1, 40, 1, 'A Member')",
                      {now - 10.0 / 1440, now + 30.0 / 1440, court});
        raw->exec("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", \"Minutes\", "
                  "\"Period\", \"Name\") VALUES (?, ?, 4, 0, 1, 40, 1, 'A Member')",
                  {now + 1.0 / 24, now + 1.0 / 24 + 40.0 / 1440});
        raw->exec("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", \"Minutes\", "
                  "\"Period\", \"Name\") VALUES (?, ?, 5, 4, 1, 40, 1, 'A Member')",
                  {now + 2.0 / 24, now + 2.0 / 24 + 40.0 / 1440});

        StationApp::Options options;
        options.data.dataFolder = club.path();
        const bool master = GetParam();
        options.data.isLocalFolder = [master](const QString &) { return master; };
        options.loopTimer = false;
        options.computerName = master ? QStringLiteral("office1") : QStringLiteral("terminal2");
        options.executablePath = QStringLiteral("/opt/tessoran/tessoran");
        ASSERT_NO_FATAL_FAILURE(startProgramOnClock(app, jobs, clock, dialogs, options));
    }
    void TearDown() override
    {
        jobs.reset();
        app.reset();
        raw.reset();
    }
    void passes(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1001);
            app->loop().pass();
        }
    }

    ManualClock clock{DateTime(46000.5)};
    TestClub club{clock, true};
    ScriptedDialogs dialogs;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
};

TEST_P(LoopStatementsTest, EveryStatementOfTheOneAndFiveSecondJobsUsesAnIndex)
{
    // The first passes run the day roll-over and the slow groups; the steady rhythm follows.
    passes(2);
    StatementTrace courts(app->data().ADOConnection());
    StatementTrace status(app->data().StatusConnection());
    ASSERT_TRUE(courts.attached());
    ASSERT_TRUE(status.attached());
    passes(11);
    courts.stop();
    status.stop();

    // The session check reads the running and waiting sessions once a pass and looks up nothing
    // else while it starts and ends nothing (the three running courts looked up one by one, and
    // ten courts in four states each, would be 40 a pass).
    const int usageStatements = int(courts.statements().filter(QStringLiteral("FROM \"CourtUsage\"")).size());
    EXPECT_LE(usageStatements, 11 * 2) << usageStatements << " CourtUsage statements in 11 passes";

    // The heartbeat ran, so the 5-second group is among what was seen.
    ASSERT_TRUE(status.statements().filter(QStringLiteral("UPDATE")).size() > 0);

    RawConnection statusRaw(club.statusFile());
    int explained = 0;
    for (auto [trace, db] : {std::pair{&courts, raw->db()}, std::pair{&status, statusRaw.db()}}) {
        QStringList seen = trace->statements();
        seen.removeDuplicates();
        for (const QString &sql : seen) {
            if (!sql.startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive)
                && !sql.startsWith(QStringLiteral("UPDATE"), Qt::CaseInsensitive)
                && !sql.startsWith(QStringLiteral("DELETE"), Qt::CaseInsensitive))
                continue;
            ++explained;
            const QStringList plan = StatementTrace::plan(db, sql);
            for (const QString &line : plan) {
                for (const QString &table : kGrowingTables) {
                    const QRegularExpression scan(QStringLiteral("^SCAN ") + table + QStringLiteral("\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
                    EXPECT_FALSE(scan.match(line).hasMatch())
                        << sql.toStdString() << "\n  " << plan.join(QStringLiteral("\n  ")).toStdString();
                }
            }
        }
    }
    EXPECT_GT(explained, 5);

    // What an idle station writes: its heartbeat (the master: "Saved Date Time" and its row's
    // "Date"; a slave: its row's "Date") once in each 5-second group, and output states when they
    // change. Two groups ran.
    int heartbeats = 0;
    for (const QString &sql : courts.statements() + status.statements()) {
        if (sql.startsWith(QStringLiteral("SELECT")) || sql.startsWith(QStringLiteral("PRAGMA data_version")))
            continue;
        if (sql.contains(QStringLiteral("\"Saved Date Time\" =")) || sql.contains(QStringLiteral("SET \"Date\" =")))
            ++heartbeats;
        else
            EXPECT_TRUE(sql.contains(QStringLiteral("\"Court Lights\""))
                        || sql.contains(QStringLiteral("\"Digital Out")))
                << sql.toStdString();
    }
    EXPECT_EQ(heartbeats, GetParam() ? 4 : 2);
}

// Nothing changes on an idle club, and it is not read again each second: the sessions are read
// once the club file has changed, and the station's own heartbeat is no such change (the master
// writes "Saved Date Time" every five seconds for the other stations). Another station's session
// is seen at the next pass.
TEST_P(LoopStatementsTest, AnIdleClubIsReadAgainOnlyAfterAChange)
{
    passes(2);
    StatementTrace courts(app->data().ADOConnection());
    ASSERT_TRUE(courts.attached());
    passes(11);
    const int idleReads = int(courts.statements().filter(QStringLiteral("FROM \"CourtUsage\"")).size());
    EXPECT_EQ(idleReads, 0) << idleReads << " CourtUsage reads in 11 idle passes";

    courts.clear();
    const double now = clock.now().days();
    raw->exec("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", \"Minutes\", "
              "\"Period\", \"Name\") VALUES (?, ?, 7, 0, 2, 40, 1, 'Another Member')",
              {now - 1.0 / 1440, now + 39.0 / 1440});
    passes(1);
    EXPECT_GE(courts.statements().filter(QStringLiteral("FROM \"CourtUsage\"")).size(), 1);
    if (GetParam()) {
        EXPECT_NE(raw->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Court\" = 7")).toInt(), 0)
            << "the master took up at once the session another station wrote";
    }
}

INSTANTIATE_TEST_SUITE_P(MasterAndSlave, LoopStatementsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Master") : std::string("Slave");
                         });

}  // namespace
