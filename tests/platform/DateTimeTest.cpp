#include "platform/DateTime.h"
#include "platform/RoundDecimal.h"

#include <gtest/gtest.h>

TEST(DateTime, CountsDaysFrom1899)
{
    EXPECT_EQ(DateTime::fromDate(QDate(1899, 12, 30)).days(), 0.0);
    EXPECT_EQ(DateTime::fromDate(QDate(1900, 1, 1)).days(), 2.0);
    const DateTime t = DateTime::fromDateAndTime(QDate(2026, 12, 14), QTime(18, 30));
    EXPECT_EQ(t.toQDate(), QDate(2026, 12, 14));
    EXPECT_EQ(t.toHHMM(), QStringLiteral("18:30"));
    EXPECT_EQ(t.minuteOfDay(), 18 * 60 + 30);
    EXPECT_EQ(t.dayOfWeek(), 2);  // a Monday; Sunday is 1
}

TEST(DateTime, ParsesTimesOfDay)
{
    struct Case {
        const char *text;
        bool ok;
        int minutes;
    };
    const Case cases[] = {{"06:00", true, 360}, {"6:05", true, 365}, {"23:59", true, 1439}, {"24:00", false, 0},
                          {"12:60", false, 0},  {"", false, 0},      {"ab:cd", false, 0}};
    for (const Case &c : cases) {
        DateTime t;
        EXPECT_EQ(DateTime::parseHHMM(QString::fromLatin1(c.text), &t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t.minuteOfDay(), c.minutes) << c.text;
        }
    }
}

// Spans are whole milliseconds, halves away from zero: times of one instant built different ways
// (a time of day read from the database, a start plus its minutes) meet exactly, and a span is
// as long in either direction.
TEST(DateTime, SpansInWholeMilliseconds)
{
    const QDate day(2026, 12, 14);
    const DateTime read = DateTime::fromDateAndTime(day, QTime(18, 30));
    const DateTime added = DateTime::fromDate(day).addMinutes(18 * 60 + 30);
    struct Case {
        DateTime from;
        DateTime to;
        std::int64_t ms;
    };
    const Case cases[] = {{read, added, 0},
                          {added, read, 0},
                          {read, read.addMinutes(40), 2400000},
                          {read.addMinutes(40), added, -2400000},
                          {read, added.addSeconds(90), 90000},
                          {DateTime(46000.5), DateTime(46000.5 + 1.0 / 86400000.0), 1}};
    for (const Case &c : cases)
        EXPECT_EQ(DateTime::msBetween(c.from, c.to), c.ms) << c.from.days() << " to " << c.to.days();
    EXPECT_EQ(DateTime::daysToMs(DateTime::msToDays(2.5)), 3);
    EXPECT_EQ(DateTime::daysToMs(DateTime::msToDays(-2.5)), -3);
    EXPECT_EQ(DateTime::fromDateAndTime(day, QTime(23, 59, 59, 999)).toQTime(), QTime(23, 59, 59, 999));
    EXPECT_NEAR(DateTime::minutesBetween(read, read.addMinutes(38.5)), 38.5, 1e-6);
}

TEST(RoundDecimal, HalvesAwayFromZero)
{
    struct Case {
        double in;
        int dec;
        double out;
    };
    // Halves that binary doubles hold a hair below (1.005, 17.325) or that a product leaves there
    // (0.35 * 0.9) round away from zero like the others; 99.995 carries into the whole part.
    const Case cases[] = {{1.005, 2, 1.01},     {0.125, 2, 0.13},    {-0.125, 2, -0.13},   {2.5, 0, 3.0},
                          {-2.5, 0, -3.0},      {12.344, 2, 12.34},  {0.0, 2, 0.0},        {0.0625, 3, 0.063},
                          {-0.0625, 3, -0.063}, {17.325, 2, 17.33},  {-17.325, 2, -17.33}, {0.35 * 0.9, 2, 0.32},
                          {99.995, 2, 100.0},   {12.3449, 2, 12.34}, {-0.004, 2, 0.0},     {1234567.895, 2, 1234567.9}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(RoundDecimal(c.in, c.dec), c.out) << c.in << " to " << c.dec;
}
