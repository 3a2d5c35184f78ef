#include "app/ProgramJobs.h"
#include "courts/CourtSessions.h"
#include "courts/MonitoringLoop.h"
#include "courts/SessionRecord.h"
#include "database/Station.h"
#include "support/ProgramOnClock.h"
#include "support/PrintQString.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kAdams = 10001;  // demo members
constexpr int kBrown = 20001;
constexpr int kGreen = 70001;

// The demo club's master on a Tuesday, started as the program starts it: the slot of 16:40 is
// off-peak (period 1), the one of 17:20 peak (period 2). Time moves only when the test moves it.
class SlotBoundaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(program.open());
        raw().exec("UPDATE \"Setup\" SET \"MULTI_SOT\" = 0");
        ASSERT_NO_FATAL_FAILURE(program.start());
        program.passes(6);  // the first 5-second group: today's slots are there
        const DateTime today = program.clock.now().date();
        boundary = DateTime(raw()
                                .value("SELECT \"StartTime1\" FROM \"BOOKFILE\" WHERE \"Date\" = ? AND "
                                       "ABS(\"StartTime1\" - ?) < 0.0001",
                                       {today.days(), today.addMinutes(17 * 60 + 20).days()})
                                .toDouble());
        ASSERT_GT(boundary.days(), program.clock.now().days());
        bookFileId =
            raw().value("SELECT \"Id\" FROM \"BOOKFILE\" WHERE \"StartTime1\" = ?", {boundary.days()}).toLongLong();
        ASSERT_EQ(raw().value("SELECT \"BookCode1\" FROM \"BOOKFILE\" WHERE \"Id\" = ?", {bookFileId}).toInt(), 2);
    }
    RawConnection &raw() { return *program.raw; }
    ProgramJobs &jobs() { return *program.jobs; }
    // The 5-second group runs two seconds before the slot begins; the next pass falls on the very
    // second the slot begins, before that group is due again.
    void passOnTheBoundary()
    {
        ManualClock &clock = program.clock;
        MonitoringLoop &loop = program.app->loop();
        clock.advanceMs(MonitoringLoop::kFiveSecondMs + 1);
        clock.setWallClock(boundary.addSeconds(-2));
        loop.pass();
        ASSERT_EQ(loop.Last5SecJobs, clock.monotonicMs());
        clock.advanceMs(MonitoringLoop::kSessionPeriodMs + 1);
        clock.setWallClock(boundary);
        loop.pass();
    }
    // A court's sessions: member, period and state, in the order they were written.
    QStringList sessions(int court)
    {
        return raw().strings("SELECT CAST(\"Mem_No\" AS INTEGER) || ' ' || CAST(\"Period\" AS INTEGER) || ' ' || "
                             "CAST(\"Active\" AS INTEGER) FROM \"CourtUsage\" WHERE \"Court\" = ? ORDER BY \"Id\"",
                             {court});
    }
    int ledgerRows(int memberNo)
    {
        return raw()
            .value("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND \"Type\" IN (1, 2, 3)", {memberNo})
            .toInt();
    }

    DemoProgramOnClock program{DateTime::fromDateAndTime(QDate(2025, 12, 9), QTime(17, 18))};
    DateTime boundary;
    qint64 bookFileId = 0;
};

// A session that starts on the very second its slot starts runs at that slot's period from its
// start: one row, one charge at its end, however the 5-second refresh of the slot codes fell.
TEST_F(SlotBoundaryTest, ASessionStartingOnTheSecondItsSlotStartsTakesThatSlotsPeriod)
{
    // A confirmed booking of court 1 (booked and confirmed at the terminal).
    raw().exec("UPDATE \"BOOKFILE\" SET \"PlayerNo_1\" = ?, \"PlayName_1\" = 'P Adams' WHERE \"Id\" = ?",
               {kAdams, bookFileId});
    TSessionRequest confirmed;
    confirmed.MemberNo = kAdams;
    confirmed.MemberName = QStringLiteral("P Adams");
    confirmed.Period = 2;
    confirmed.BookingIndex = 0;
    confirmed.Booking = TConfirmedSlot{1, bookFileId};
    ASSERT_TRUE(jobs().sessions().AddSession(1, boundary, 40, confirmed));
    // Automatic lights booked on court 2: the 5-second group appends the session.
    raw().exec(
        "UPDATE \"BOOKFILE\" SET \"PlayerNo_2\" = ?, \"PlayName_2\" = 'B Brown', \"AutoCode2\" = 1 WHERE \"Id\" = ?",
        {kBrown, bookFileId});
    // A walk-in on court 3 asked for the minute the slot begins.
    TSessionRequest walkIn;
    walkIn.MemberNo = kGreen;
    walkIn.MemberName = QStringLiteral("G Green");
    ASSERT_TRUE(jobs().sessions().AddSession(3, boundary, 40, walkIn));

    ASSERT_NO_FATAL_FAILURE(passOnTheBoundary());
    const struct {
        int court;
        int memberNo;
    } started[] = {{1, kAdams}, {2, kBrown}, {3, kGreen}};
    for (const auto &s : started) {
        SCOPED_TRACE(s.court);
        EXPECT_EQ(sessions(s.court), QStringList{QStringLiteral("%1 2 1").arg(s.memberNo)});
        EXPECT_DOUBLE_EQ(raw().value("SELECT \"Date\" FROM \"CourtUsage\" WHERE \"Court\" = ?", {s.court}).toDouble(),
                         boundary.days());
    }

    // The slot codes are brought up to date, and nothing is split.
    program.passes(12);
    ASSERT_EQ(program.app->station().courts[0].SlotCode, 2);
    for (const auto &s : started) {
        SCOPED_TRACE(s.court);
        EXPECT_EQ(sessions(s.court), QStringList{QStringLiteral("%1 2 1").arg(s.memberNo)});
        EXPECT_EQ(ledgerRows(s.memberNo), 0);
    }
}

}  // namespace
