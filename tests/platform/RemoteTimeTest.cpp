/*
 * Checks RemoteTime, which takes a remote computer's UTC time and zone from a reader callback,
 * keeps the last good reading, and hands the derived local time to a ClockSetter. Both callbacks
 * are injected, so each test scripts the reading and the return code and records what would be
 * set. The local time is the UTC time less the zone's minutes west, and a failed or empty reading
 * must leave no clock change.
 */
#include "platform/RemoteTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// A clock setter that only records: the tests never touch the computer's clock.
struct RecordingSetter {
    std::vector<QDateTime> sets;
    RemoteTime::ClockSetter setter()
    {
        // Ignores the reason and always answers true, so any refusal the tests see comes from
        // RemoteTime itself.
        return [this](const QDateTime &local, QString *) {
            sets.push_back(local);
            return true;
        };
    }
};

TEST(RemoteTimeTest, RemoteLocalTimeIsUtcLessTheWholeZone)
{
    struct Case {
        const char *name;
        std::optional<int> zoneMinutesWest;
        QTime local;
    };
    // Each local time is 10:40:30 UTC less the minutes west: -120 gives 12:40:30, 90 gives
    // 09:10:30 and -330 gives 16:10:30.
    const Case cases[] = {
        {"two hours east", -120, QTime(12, 40, 30)},
        {"ninety minutes west stays ninety minutes", 90, QTime(9, 10, 30)},
        {"five and a half hours east", -330, QTime(16, 10, 30)},
        {"undefined zone counts as UTC", std::nullopt, QTime(10, 40, 30)},
    };
    for (const Case &c : cases) {
        RecordingSetter rec;
        RemoteTime remote(
            [&](const QString &computer, RemoteTime::Reading *r) {
                EXPECT_EQ(computer, QStringLiteral("MASTER1"));
                // The 870 ms appear in no expected time, so RemoteLocalTime must come out at whole
                // seconds.
                r->utc = QDateTime(QDate(2025, 12, 9), QTime(10, 40, 30, 870), Qt::UTC);
                r->zoneMinutesWest = c.zoneMinutesWest;
                return RemoteTime::kSuccess;
            },
            rec.setter());
        ASSERT_EQ(remote.GetRemoteTime(QStringLiteral("MASTER1")), RemoteTime::kSuccess) << c.name;
        const QDateTime expected(QDate(2025, 12, 9), c.local, Qt::LocalTime);
        EXPECT_EQ(remote.RemoteLocalTime(), expected) << c.name;
        EXPECT_EQ(remote.TimeZone(), c.zoneMinutesWest.value_or(0)) << c.name;
        EXPECT_EQ(remote.RemoteDateTimeText(), RemoteTime::dateTimeText(expected)) << c.name;
        QString reason;
        EXPECT_TRUE(remote.SetLocalClock(&reason)) << c.name;
        // One successful reading gives exactly one set, carrying the remote local time itself.
        EXPECT_EQ(rec.sets, std::vector<QDateTime>{expected}) << c.name;
    }
}

TEST(RemoteTimeTest, FailuresKeepTheLastTimeAndSetNoClock)
{
    RecordingSetter rec;
    int answer = 53;
    RemoteTime remote(
        [&](const QString &, RemoteTime::Reading *r) {
            r->utc = QDateTime(QDate(2025, 12, 9), QTime(10, 0), Qt::UTC);
            // GetRemoteTime passes back whatever code the reader returns, so 53 stands for any
            // failure.
            return answer;
        },
        rec.setter());
    EXPECT_EQ(remote.GetRemoteTime(QStringLiteral("MASTER1")), 53);
    QString reason;
    EXPECT_FALSE(remote.SetLocalClock(&reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(rec.sets.empty());

    answer = RemoteTime::kSuccess;
    ASSERT_EQ(remote.GetRemoteTime(QStringLiteral("MASTER1")), RemoteTime::kSuccess);
    const QDateTime first = remote.RemoteLocalTime();
    // A failure after a success keeps the earlier reading in place.
    answer = 53;
    EXPECT_EQ(remote.GetRemoteTime(QStringLiteral("MASTER1")), 53);
    EXPECT_EQ(remote.RemoteLocalTime(), first);

    // An empty reader gives kNoSource; a reader that succeeds but fills in no time gives
    // kNoReading.
    RemoteTime noSource({}, rec.setter());
    EXPECT_EQ(noSource.GetRemoteTime(QStringLiteral("MASTER1")), RemoteTime::kNoSource);
    RemoteTime noTime([](const QString &, RemoteTime::Reading *) { return RemoteTime::kSuccess; }, rec.setter());
    EXPECT_EQ(noTime.GetRemoteTime(QStringLiteral("MASTER1")), RemoteTime::kNoReading);
}

}  // namespace
