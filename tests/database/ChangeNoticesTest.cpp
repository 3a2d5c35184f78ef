#include "database/ChangeNotices.h"
#include "platform/Clock.h"
#include "support/TestClub.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Topic = ChangeNotices::Topic;

// What a reader of the club's data is told: on a server, to read only after an announcement of
// its topic (made by any connection to the club database) or once a minute; on SQLite, always.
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
    bool arrived = false;
    for (QDeadlineTimer deadline(10000); !arrived && !deadline.hasExpired(); QThread::msleep(10))
        arrived = notices.due(stamps, Topic::Stamps);
    EXPECT_TRUE(arrived);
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

} // namespace
