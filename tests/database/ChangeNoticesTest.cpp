#include "database/ChangeNotices.h"
#include "platform/Clock.h"
#include "support/TestClub.h"
#include "support/HangBound.h"

#include <QSqlDatabase>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Topic = ChangeNotices::Topic;

// What a reader of the club's data is told: on a server, to read only after an announcement of
// its topic (made by any connection to the club database) or once a minute; on SQLite without
// the files to watch, always.
TEST(ChangeNoticesTest, AReaderReadsAfterAnAnnouncementOfItsTopicOrOnceAMinute)
{
    ManualClock clock;
    TestDatabaseFolder folder;
    ASSERT_TRUE(folder.made());
    RawConnection station(folder.courtsFile());
    ChangeNotices notices(clock);
    const bool listening = notices.listen(station.db());
    ASSERT_EQ(listening, testOnPostgres());

    ChangeNotices::Reader stamps, sessions;
    EXPECT_TRUE(notices.due(stamps, Topic::Stamps));  // the first time
    EXPECT_TRUE(notices.due(sessions, Topic::Sessions));
    if (!listening) {
        // Without notices every reader reads each time.
        EXPECT_TRUE(notices.due(stamps, Topic::Stamps));
        return;
    }
    EXPECT_FALSE(notices.due(stamps, Topic::Stamps));

    // Another station's stamp, sent as the program sends it, from another process's connection:
    // it arrives through the server.
    RawConnection other(folder.courtsFile());
    other.exec(QStringLiteral("SELECT pg_notify('tessoran', 'stamps')"));
    EXPECT_TRUE(waitUntil([&] { return notices.due(stamps, Topic::Stamps); }, false, 10));
    EXPECT_FALSE(notices.due(stamps, Topic::Stamps));
    EXPECT_FALSE(notices.due(sessions, Topic::Sessions)) << "another topic";

    // A write that is rolled back announces nothing.
    other.exec(QStringLiteral("BEGIN"));
    ChangeNotices::announce(other.db(), Topic::Sessions);
    other.exec(QStringLiteral("ROLLBACK"));
    // ... but what this process announces reaches its own listeners at once.
    EXPECT_TRUE(notices.due(sessions, Topic::Sessions));
    QThread::msleep(200);
    EXPECT_FALSE(notices.due(sessions, Topic::Sessions));

    // Once a minute whatever was announced.
    clock.advanceMs(ChangeNotices::kFallbackMs);
    EXPECT_TRUE(notices.due(stamps, Topic::Stamps));

    // Listening again (a reconnection) makes every reader read.
    notices.stop();
    EXPECT_TRUE(notices.listen(station.db()));
    EXPECT_TRUE(notices.due(sessions, Topic::Sessions));
}

// On SQLite nothing is announced: a reader reads again when the file its topic lives in has
// changed, whoever changed it (another station's commit, a write of this station's own
// connection, one rolled back included), when the connection was opened again, and once a minute.
TEST(ChangeNoticesTest, OnSqliteAReaderReadsAgainWhenItsFileHasChanged)
{
    if (testOnPostgres())
        GTEST_SKIP() << "the files' versions are SQLite's";
    ManualClock clock;
    TestDatabaseFolder folder;
    ASSERT_TRUE(folder.made());
    RawConnection courts(folder.courtsFile());
    RawConnection status(folder.statusFile());
    RawConnection otherStation(folder.courtsFile());
    ChangeNotices notices(clock);
    EXPECT_FALSE(notices.listen(courts.db()));
    QSqlDatabase courtsDb = courts.db();
    QSqlDatabase statusDb = status.db();
    notices.watch(&courtsDb, &statusDb);
    courts.exec(QStringLiteral("CREATE TABLE \"Items\" (\"Id\" INTEGER PRIMARY KEY, \"Value\" INTEGER)"));
    status.exec(QStringLiteral("CREATE TABLE \"Rows\" (\"Id\" INTEGER PRIMARY KEY, \"Value\" INTEGER)"));

    ChangeNotices::Reader stamps, stations;
    EXPECT_TRUE(notices.due(stamps, Topic::Stamps));  // the first time
    EXPECT_TRUE(notices.due(stations, Topic::Stations));
    EXPECT_FALSE(notices.due(stamps, Topic::Stamps));
    EXPECT_FALSE(notices.due(stations, Topic::Stations));

    struct Case {
        const char *what;
        std::function<void()> write;
        bool stampsRead;    // the club file changed
        bool stationsRead;  // the status file changed
    };
    const std::vector<Case> cases = {
        {"another station's commit", [&] { otherStation.exec(QStringLiteral("INSERT INTO \"Items\" VALUES (1, 1)")); },
         true, false},
        {"a write of the own connection", [&] { status.exec(QStringLiteral("INSERT INTO \"Rows\" VALUES (1, 1)")); },
         false, true},
        {"a write rolled back",
         [&] {
             courts.exec(QStringLiteral("BEGIN"));
             courts.exec(QStringLiteral("UPDATE \"Items\" SET \"Value\" = 2"));
             courts.exec(QStringLiteral("ROLLBACK"));
         },
         true, false},
        {"a read", [&] { otherStation.exec(QStringLiteral("SELECT COUNT(*) FROM \"Items\"")); }, false, false},
        {"the connection opened again",
         [&] {
             courtsDb.close();
             ASSERT_TRUE(courtsDb.open());
         },
         true, false},
        {"a minute", [&] { clock.advanceMs(ChangeNotices::kFallbackMs); }, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        EXPECT_EQ(notices.due(stamps, Topic::Stamps), c.stampsRead);
        EXPECT_EQ(notices.due(stations, Topic::Stations), c.stationsRead);
        EXPECT_FALSE(notices.due(stamps, Topic::Stamps));
        EXPECT_FALSE(notices.due(stations, Topic::Stations));
    }
}

}  // namespace
