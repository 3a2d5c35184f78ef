#include "database/FieldValue.h"
#include "platform/DateTime.h"
#include "support/LocalZone.h"
#include "support/PrintQString.h"

#include <QDateTime>

#include <gtest/gtest.h>

// A date and time field reads as the wall-clock time stored, in every zone: also a time in the
// hour skipped when summer time begins (01:00 to 02:00 in London on 2026-03-29).
TEST(FieldValue, ADateAndTimeReadsAsTheWallClockTimeStored)
{
    const LocalZone zone("Europe/London");
    struct Case {
        QDate date;
        QTime time;
        const char *text;
    };
    const Case cases[] = {
        {QDate(2026, 12, 14), QTime(0, 0), "14/12/2026"},
        {QDate(2026, 12, 14), QTime(18, 30, 5), "14/12/2026 18:30:05"},
        {QDate(2026, 3, 29), QTime(1, 30), "29/03/2026 01:30:00"},
        {QDate(2026, 10, 25), QTime(1, 30), "25/10/2026 01:30:00"},
    };
    for (const Case &c : cases) {
        const double days = DateTime::fromDateAndTime(c.date, c.time).days();
        EXPECT_EQ(FieldValue::toText(days, FieldKind::DateTime), QString::fromLatin1(c.text)) << c.text;
    }
    EXPECT_TRUE(FieldValue::toText(QVariant(), FieldKind::DateTime).isEmpty());
}
