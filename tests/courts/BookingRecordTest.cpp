#include "BookingRig.h"

#include "courts/AutoCodeBit.h"

#include <ostream>

namespace {

// --- which slot is current ---

// A day of three slots on court 1 (18:00, 18:40, 19:20, codes 1, 2, 1) and other patterns on
// courts 2 to 4.
std::vector<BookFileRow> eveningRows()
{
    std::vector<BookFileRow> rows(3);
    const DateTime day = DateTime::fromDate(QDate(2026, 3, 10));
    const int starts[] = {18 * 60, 18 * 60 + 40, 19 * 60 + 20};
    for (int i = 0; i < 3; ++i) {
        BookFileRow &r = rows[std::size_t(i)];
        r.Id = i + 1;
        r.Date = day;
        for (int n = 1; n <= BookFileRow::kCourts; ++n)
            r.StartTime[n] = day.addMinutes(starts[i]);
        r.BookCode[1] = i == 1 ? 2 : 1;
        // Court 2 has no slot in the middle row.
        r.BookCode[2] = i == 0 ? 1 : (i == 1 ? -1 : 2);
        // Court 3 has no slot in the last row.
        r.BookCode[3] = i == 2 ? -1 : 3;
        // Court 4 starts 20 minutes after the others (per-court start times).
        r.StartTime[4] = day.addMinutes(starts[i] + 20);
        r.BookCode[4] = 4 + i % 2;
    }
    return rows;
}

struct SlotCase {
    const char *name;
    int court;
    int hour;
    int minute;
    bool multiSOT;
    int row;
};

void PrintTo(const SlotCase &c, std::ostream *os)
{
    *os << c.name;
}

class SlotRowIndexTest : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotRowIndexTest, RowOfTheCurrentSlot)
{
    const SlotCase c = GetParam();
    const DateTime now = DateTime::fromDateAndTime(QDate(2026, 3, 10), QTime(c.hour, c.minute));
    EXPECT_EQ(BookingRecord::SlotRowIndex(eveningRows(), c.court, c.multiSOT, now), c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotRowIndexTest,
    ::testing::Values(SlotCase{"InTheFirstSlot", 1, 18, 10, false, 0}, SlotCase{"NoneBegunYet", 1, 17, 0, false, 0},
                      SlotCase{"AtTheExactStart", 1, 18, 40, false, 1}, SlotCase{"AllBegun", 1, 20, 30, false, 2},
                      // The slot before the next one has no slot on the court: the code is the
                      // next slot's, not the one of 18:00 that is still running.
                      SlotCase{"GapBeforeNextSlot", 2, 18, 50, false, 2},
                      SlotCase{"LastRowWithoutSlot", 3, 20, 30, false, 2},
                      SlotCase{"OwnStartsOff", 4, 18, 50, false, 1}, SlotCase{"OwnStartsOn", 4, 18, 50, true, 0}),
    [](const ::testing::TestParamInfo<SlotCase> &info) { return std::string(info.param.name); });

TEST(SlotRowIndex, NoRowsToday)
{
    EXPECT_EQ(BookingRecord::SlotRowIndex({}, 1, false, DateTime(46000.5)), -1);
}

// --- the 5-second update on a real club ---

class BookingRecordTest : public BookingRig {
protected:
    void SetUp() override
    {
        BookingRig::SetUp();
        station.parameters.OfficeBook = 0;
        slots->CheckBookingData();
        clock.set(at(0, 18, 10));
    }
    int sessions(int court) const
    {
        return club->value(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Court\" = ?"), {court}).toInt();
    }
};

TEST_F(BookingRecordTest, SlotCodesFollowTheClockAndTheGridShowsTheCurrentSlot)
{
    record->UpdateBookingRecord();
    // Tuesday 18:00 is an evening slot (period 2) on every court.
    for (const TCourts &court : station.courts)
        EXPECT_EQ(court.SlotCode, 2);
    EXPECT_EQ(cursorRow(), 18);  // 06:00 + 18 x 40 minutes

    clock.set(at(0, 21, 0));
    record->UpdateBookingRecord();
    EXPECT_EQ(station.courts[0].SlotCode, 1);
    EXPECT_EQ(cursorRow(), 22);

    // Nothing while the program is closing.
    station.courts[0].SlotCode = -1;
    station.terminating = true;
    record->UpdateBookingRecord();
    EXPECT_EQ(station.courts[0].SlotCode, -1);
}

// While the club database is away the court display and the slot codes follow the clock over
// the rows read last: nothing is read (the connection is closed here) and no automatic lights
// start; a new day's slots wait for the database.
TEST_F(BookingRecordTest, WhileTheDatabaseIsAwayTheSlotsFollowTheClockFromTheRowsHeld)
{
    // Court 2's slot of 20:40 is booked with automatic lights.
    book(slotRow(at(0, 20, 40)), 2, 20001, QStringLiteral("S Brown"), 1);
    record->UpdateBookingRecord();
    ASSERT_EQ(cursorRow(), 18);
    ASSERT_EQ(sessions(2), 0);
    data->ADOConnection().close();

    clock.set(at(0, 21, 0));
    EXPECT_NO_THROW(record->FollowTheTime());
    EXPECT_EQ(station.courts[0].SlotCode, 1);
    EXPECT_EQ(cursorRow(), 22);
    EXPECT_EQ(sessions(2), 0) << "no automatic lights while away";

    clock.set(at(1, 9, 0));
    station.courts[0].SlotCode = -7;
    record->FollowTheTime();
    EXPECT_EQ(station.courts[0].SlotCode, -7) << "yesterday's rows say nothing of today";
}

struct CreditCase {
    const char *name;
    double credit;
    double minCredit;
    bool blocked;
    bool deleted;
    const char *refusal;  // null: the session starts
};

void PrintTo(const CreditCase &c, std::ostream *os)
{
    *os << c.name;
}

class AutoLightsCreditTest : public BookingRecordTest, public ::testing::WithParamInterface<CreditCase> {};

TEST_P(AutoLightsCreditTest, AutomaticLightsAtTheCreditLimit)
{
    const CreditCase c = GetParam();
    const int member = 20001;
    club->setMember(member, QStringLiteral("S_Credit"), c.credit);
    club->setMember(member, QStringLiteral("Min_Credit"), c.minCredit);
    club->setMember(member, QStringLiteral("Blocked"), c.blocked ? 1 : 0);
    if (c.deleted)
        club->setMember(member, QStringLiteral("DelDate"), at(-3, 0, 0).days());
    // The next slot (18:40) on court 2, booked with automatic lights.
    const qint64 slot = slotRow(at(0, 18, 40));
    book(slot, 2, member, QStringLiteral("S Brown"), 1);

    record->UpdateBookingRecord();
    record->UpdateBookingRecord();  // handled once only

    const int handled = WithAutoCodeBit(1, TAutoCodeBit::AutoLightsHandled);
    EXPECT_EQ(slotValue(slot, QStringLiteral("AutoCode2")).toInt(), handled);
    if (!c.refusal) {
        ASSERT_EQ(sessions(2), 1);
        RawConnection &db = *club;
        EXPECT_EQ(db.value(QStringLiteral("SELECT \"Mem_No\" FROM \"CourtUsage\"")).toInt(), member);
        EXPECT_EQ(db.value(QStringLiteral("SELECT \"Name\" FROM \"CourtUsage\"")).toString(),
                  QStringLiteral("S Brown"));
        EXPECT_EQ(db.value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 3);
        EXPECT_TRUE(db.value(QStringLiteral("SELECT \"Auto\" FROM \"CourtUsage\"")).toBool());
        EXPECT_FALSE(db.value(QStringLiteral("SELECT \"Split\" FROM \"CourtUsage\"")).toBool());
        EXPECT_EQ(db.value(QStringLiteral("SELECT \"Period\" FROM \"CourtUsage\"")).toInt(), 2);
        EXPECT_NEAR(db.value(QStringLiteral("SELECT \"Date\" FROM \"CourtUsage\"")).toDouble(), at(0, 18, 40).days(),
                    1e-9);
        // The court's default duration is 0: the game time, 40 minutes.
        EXPECT_NEAR(db.value(QStringLiteral("SELECT \"End Date\" FROM \"CourtUsage\"")).toDouble(),
                    at(0, 19, 20).days(), 1e-9);
        EXPECT_DOUBLE_EQ(db.value(QStringLiteral("SELECT \"Minutes\" FROM \"CourtUsage\"")).toDouble(), 40.0);
    } else {
        EXPECT_EQ(sessions(2), 0);
        EXPECT_EQ(events(member), QStringList{QStringLiteral("[OFFICE1] ") + QString::fromLatin1(c.refusal)});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Members, AutoLightsCreditTest,
    ::testing::Values(CreditCase{"CreditEqualsMinimum", 50.0, 50.0, false, false, nullptr},
                      CreditCase{"MinimumAboveCredit", 49.99, 50.0, false, false, "Auto lights cancelled - credit low"},
                      CreditCase{"Blocked", 200.0, 0.0, true, false, "Auto lights cancelled - account blocked"},
                      CreditCase{"Deleted", 200.0, 0.0, false, true, "Auto lights cancelled - account deleted"}),
    [](const ::testing::TestParamInfo<CreditCase> &info) { return std::string(info.param.name); });

TEST_F(BookingRecordTest, UnknownMemberIsTriedAgainAndSlavesStartNothing)
{
    const qint64 slot = slotRow(at(0, 18, 0));
    book(slot, 1, 99999, QStringLiteral("Nobody"), 1);
    record->UpdateBookingRecord();
    EXPECT_EQ(sessions(1), 0);
    EXPECT_EQ(slotValue(slot, QStringLiteral("AutoCode1")).toInt(), 1);

    // The member is entered (the booking's number now exists); a slave still leaves it alone.
    club->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Mem_No\" = 99999 WHERE \"Mem_No\" = 80001"));
    station.isMaster = false;
    record->UpdateBookingRecord();
    EXPECT_EQ(sessions(1), 0);

    station.isMaster = true;
    record->UpdateBookingRecord();
    EXPECT_EQ(sessions(1), 1);  // Hughes: no credit, no minimum either
    EXPECT_EQ(slotValue(slot, QStringLiteral("AutoCode1")).toInt(), 5);
}

TEST_F(BookingRecordTest, EachCourtFollowsItsOwnSlotsWithPerCourtStartTimes)
{
    // Court 2 starts 20 minutes after court 1 in every row: at 18:10 court 1 plays its 18:00 slot,
    // court 2 still its 17:40 one (the row of court 1's 17:20 slot).
    station.parameters.MultiSOT = true;
    club->exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"StartTime2\" = \"StartTime1\" + ?"),
               {DateTime::fromMinutes(20).days()});
    const qint64 slot = slotRow(at(0, 17, 20));
    book(slot, 2, 10001, QStringLiteral("P Adams"), 1);

    record->UpdateBookingRecord();

    ASSERT_EQ(sessions(2), 1);
    EXPECT_NEAR(club->value(QStringLiteral("SELECT \"Date\" FROM \"CourtUsage\"")).toDouble(), at(0, 17, 40).days(),
                1e-9);
    EXPECT_EQ(cursorRow(), 18);
}

TEST_F(BookingRecordTest, FailedSessionRowKeepsTheSlotForTheNextPass)
{
    club->refuseWrites(QStringLiteral("refuse"), QStringLiteral("INSERT"), QStringLiteral("CourtUsage"),
                       QStringLiteral("locked"));
    const qint64 slot = slotRow(at(0, 18, 40));
    book(slot, 3, 10001, QStringLiteral("P Adams"), 1);
    record->UpdateBookingRecord();
    EXPECT_EQ(slotValue(slot, QStringLiteral("AutoCode3")).toInt(), 1);

    club->allowWrites(QStringLiteral("refuse"), QStringLiteral("CourtUsage"));
    record->UpdateBookingRecord();
    EXPECT_EQ(sessions(3), 1);
    EXPECT_EQ(slotValue(slot, QStringLiteral("AutoCode3")).toInt(), 5);
}

}  // namespace
