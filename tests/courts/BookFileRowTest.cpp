/*
 * Checks BookFileRow::ReadCourt against BookFileRow::Read on one BOOKFILE row: each court read
 * alone must match that court in the whole row, the other courts must come back zero or empty, and
 * a missing row or a court outside 1 to kCourts gives no value.
 */
#include "BookingRig.h"

#include "courts/BookFileRow.h"

class BookFileRowTest : public BookingRig {};

// One court's slot read alone is the same as that court in the whole row; the other courts stay
// empty, and a row that is gone reads as none.
TEST_F(BookFileRowTest, OneCourtOfARowReadsAsInTheWholeRow)
{
    station.parameters.OfficeBook = 0;
    // With OfficeBook at 0 this fills BOOKFILE with the day's slot rows, whose first Id is used.
    slots->CheckBookingData();
    const qint64 id = club->value(QStringLiteral("SELECT MIN(\"Id\") FROM \"BOOKFILE\"")).toLongLong();
    // Court 3 gets a player, an auto code and a start time apart from court 1's, and court 4 gets
    // booking code -1, so the comparison meets values other than the defaults.
    club->exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"PlayerNo_3\" = 7, \"PlayName_3\" = 'A Player', "
                              "\"AutoCode3\" = 5, \"StartTime3\" = \"StartTime1\" + 0.01, \"BookCode4\" = -1 "
                              "WHERE \"Id\" = ?"),
               {id});
    const QSqlDatabase db = data->ADOConnection();
    const std::optional<BookFileRow> whole = BookFileRow::Read(db, id);
    ASSERT_TRUE(whole);
    for (int c = 1; c <= BookFileRow::kCourts; ++c) {
        SCOPED_TRACE(c);
        const std::optional<BookFileRow> one = BookFileRow::ReadCourt(db, id, c);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->Id, id);
        EXPECT_EQ(one->Date.days(), whole->Date.days());
        // Court 1's start time must come back whatever court is read.
        EXPECT_EQ(one->StartTime[1].days(), whole->StartTime[1].days());
        EXPECT_EQ(one->StartTime[c].days(), whole->StartTime[c].days());
        EXPECT_EQ(one->BookCode[c], whole->BookCode[c]);
        EXPECT_EQ(one->PlayerNo[c], whole->PlayerNo[c]);
        EXPECT_EQ(one->PlayName[c], whole->PlayName[c]);
        EXPECT_EQ(one->AutoCode[c], whole->AutoCode[c]);
        // Court 4 is the other court only when court 3 is read, so the changed court 3 is checked
        // as empty on every other read.
        const int other = c == 3 ? 4 : 3;
        EXPECT_EQ(one->PlayerNo[other], 0);
        EXPECT_EQ(one->BookCode[other], 0);
        EXPECT_TRUE(one->PlayName[other].isEmpty());
    }
    // Confirms the update reached the row, so the loop compared real values.
    EXPECT_EQ(whole->PlayerNo[3], 7);
    EXPECT_EQ(whole->AutoCode[3], 5);
    EXPECT_FALSE(BookFileRow::ReadCourt(db, id + 100000, 3));
    EXPECT_FALSE(BookFileRow::ReadCourt(db, id, 0));
    EXPECT_FALSE(BookFileRow::ReadCourt(db, id, BookFileRow::kCourts + 1));
}
