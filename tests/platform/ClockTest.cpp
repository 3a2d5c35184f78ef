#include "platform/Clock.h"
#include "support/LocalZone.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>

namespace {

DateTime fromQt(std::int64_t utcMs)
{
    return DateTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime));
}

}  // namespace

// The wall clock reads the zone once a minute; around the changes to and from summer time the
// times it gives are exactly those of a full conversion, asked in the order a running clock asks.
TEST(SystemClock, GivesTheLocalTimeOfAFullConversionAcrossSummerTimeChanges)
{
    struct Case {
        const char *zone;
        QDateTime change;
    };
    const Case cases[] = {
        {"Europe/London", QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC)},
        {"Europe/London", QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC)},
        {"Australia/Adelaide", QDateTime(QDate(2026, 4, 4), QTime(16, 30), Qt::UTC)},  // a half-hour zone
        {"UTC", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.change.toString(Qt::ISODate).toStdString());
        const LocalZone zone(c.zone);
        const std::int64_t change = c.change.toMSecsSinceEpoch();
        for (const std::int64_t ms :
             {-3600001LL, -60001LL, -60000LL, -1001LL, -2LL, -1LL, 0LL, 1LL, 999LL, 59999LL, 60000LL, 3600000LL})
            EXPECT_EQ(SystemClock::localTime(change + ms).days(), fromQt(change + ms).days()) << ms;
    }
    // Before 1970 too.
    const LocalZone zone("Europe/London");
    const std::int64_t before = QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40, 5), Qt::UTC).toMSecsSinceEpoch();
    EXPECT_EQ(SystemClock::localTime(before).days(), fromQt(before).days());
}

TEST(SystemClock, NowIsTheWallClock)
{
    const DateTime before = DateTime::fromQDateTime(QDateTime::currentDateTime());
    const DateTime now = SystemClock().now();
    const DateTime after = DateTime::fromQDateTime(QDateTime::currentDateTime());
    EXPECT_LE(before.days(), now.days());
    EXPECT_LE(now.days(), after.days());
}
