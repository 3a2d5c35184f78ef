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
    EXPECT_EQ(t.dayOfWeek(), 2); // a Monday; Sunday is 1
}

TEST(DateTime, ParsesTimesOfDay)
{
    struct Case { const char *text; bool ok; int minutes; };
    const Case cases[] = {{"06:00", true, 360}, {"6:05", true, 365}, {"23:59", true, 1439},
                          {"24:00", false, 0}, {"12:60", false, 0}, {"", false, 0}, {"ab:cd", false, 0}};
    for (const Case &c : cases) {
        DateTime t;
        EXPECT_EQ(DateTime::parseHHMM(QString::fromLatin1(c.text), &t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t.minuteOfDay(), c.minutes) << c.text;
        }
    }
}

TEST(RoundDecimal, HalvesAwayFromZero)
{
    struct Case { double in; int dec; double out; };
    // Halves that binary doubles hold a hair below (1.005, 17.325) or that a product leaves there
    // (0.35 * 0.9) round away from zero like the others; 99.995 carries into the whole part.
    const Case cases[] = {{1.005, 2, 1.01}, {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {2.5, 0, 3.0},
                          {-2.5, 0, -3.0}, {12.344, 2, 12.34}, {0.0, 2, 0.0}, {0.0625, 3, 0.063}, {-0.0625, 3, -0.063},
                          {17.325, 2, 17.33}, {-17.325, 2, -17.33}, {0.35 * 0.9, 2, 0.32}, {99.995, 2, 100.0},
                          {12.3449, 2, 12.34}, {-0.004, 2, 0.0}, {1234567.895, 2, 1234567.9}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(RoundDecimal(c.in, c.dec), c.out) << c.in << " to " << c.dec;
}
