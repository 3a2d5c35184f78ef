#include "app/ProgramJobs.h"
#include "courts/SessionRecord.h"
#include "database/Station.h"
#include "office/InternetLog.h"
#include "platform/Money.h"
#include "support/ProgramOnClock.h"
#include "terminal/CourtBooking.h"
#include "terminal/MemberOptions.h"
#include "terminal/TerminalPayments.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Half a cent that the club's settings (single precision) and the doubles worked out from them
// hold a hair below: each is posted rounded up, as the decimal amount it stands for.
struct Awkward {
    double typed;
    double posted;
};

std::ostream &operator<<(std::ostream &os, const Awkward &a)
{
    return os << a.typed;
}

constexpr int kAdams = 10001;  // demo members
constexpr int kBrown = 20001;
constexpr int kEvans = 50001;
constexpr int kGreen = 70001;

// The demo club with every fee, the period-1 rate and the monitor penalty set to one awkward
// amount, started as the program starts it on a Tuesday noon (period 1 on every court); time moves
// only when the test moves it.
class MoneyPathsTest : public ::testing::TestWithParam<Awkward> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(program.open());
        const double v = GetParam().typed;
        raw().exec("UPDATE \"COURTS\" SET \"BOOKING1\" = ?, \"CANCEL1\" = ?, \"IBOOKING1\" = ?, \"ICANCEL1\" = ?, "
                   "\"RATEPMIN1\" = ?, \"VISITOR1\" = 0",
                   {v, v, v, v, v});
        raw().exec("UPDATE \"Setup\" SET \"MONCHARGE\" = ?", {v});
        ASSERT_NO_FATAL_FAILURE(program.start());
        program.passes(6);  // the first 5-second group: tomorrow's slots are there
    }
    RawConnection &raw() { return *program.raw; }
    ProgramJobs &jobs() { return *program.jobs; }
    // The member's ledger amounts of a pay type, oldest first.
    std::vector<double> ledger(int memberNo, int type)
    {
        std::vector<double> amounts;
        for (const QVariant &v : raw().column(
                 "SELECT \"Amount\" FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND \"Type\" = ? ORDER BY \"Id\"",
                 {memberNo, type}))
            amounts.push_back(v.toDouble());
        return amounts;
    }
    qint64 session(int court, int memberNo, double startMinutes, double endMinutes)
    {
        const DateTime now = program.clock.now();
        raw().exec("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", \"Name\", "
                   "\"Minutes\", \"Period\", \"Split\", \"Visitor\", \"Visitor2\", \"Visitor3\", \"Auto\") "
                   "VALUES (?, ?, ?, 1, ?, 'A Player', ?, 1, 0, 0, 0, 0, 0)",
                   {now.addMinutes(startMinutes).days(), now.addMinutes(endMinutes).days(), court, memberNo,
                    endMinutes - startMinutes});
        return raw().value("SELECT MAX(\"Id\") FROM \"CourtUsage\"").toLongLong();
    }
    // A slot at hh:mm on the terminal's booking sheet (period 1 before 17:20).
    static int sheetRow(CourtBooking &booking, int hour, int minute)
    {
        const auto &rows = booking.rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].StartTime[1].minuteOfDay() == hour * 60 + minute)
                return int(i);
        return -1;
    }

    DemoProgramOnClock program{DateTime::fromDateAndTime(QDate(2025, 12, 9), QTime(12, 0))};
};

TEST_P(MoneyPathsTest, EveryFeeChargeAndPenaltyPostsTheHalfCentRoundedAwayFromZero)
{
    const double posted = -GetParam().posted;
    const DateTime tomorrow = program.clock.now().date().addDays(1);

    // The terminal's booking and cancellation fees.
    CourtBooking &booking = jobs().courtBooking();
    ASSERT_TRUE(booking.LoadMember(kAdams));
    booking.SetBookingSheet(tomorrow);
    const int row = sheetRow(booking, 10, 0);
    ASSERT_GE(row, 0);
    ASSERT_EQ(booking.ServiceEnter(row, 1), BookingMessage::BookingComplete);
    ASSERT_EQ(booking.ServiceEnter(row, 1), BookingMessage::CancellationComplete);
    EXPECT_EQ(ledger(kAdams, CourtBooking::kBookingFeeType), std::vector<double>{posted});
    EXPECT_EQ(ledger(kAdams, CourtBooking::kCancellationFeeType), std::vector<double>{posted});

    // The internet booking service's booking and cancellation fees.
    for (int activity : {InternetLog::kBooking, InternetLog::kCancellation})
        raw().exec(
            "INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Court\", \"Court_Date\", \"Activity\", \"Amount\") "
            "VALUES (?, ?, 2, ?, ?, 0)",
            {program.clock.now().days(), kBrown, tomorrow.addMinutes(10 * 60).days(), activity});
    jobs().internetLog().CheckInternetLog();
    EXPECT_EQ(ledger(kBrown, InternetLog::kBookingFee), std::vector<double>{posted});
    EXPECT_EQ(ledger(kBrown, InternetLog::kCancellationFee), std::vector<double>{posted});

    // The monitor's penalty at the terminal.
    session(4, kEvans, -10, 30);
    const std::vector<int> courts = jobs().memberOptions().hooks().PenaltyCourts();
    ASSERT_EQ(courts, std::vector<int>{4});
    jobs().terminalPayments().ImposePenalty(0);
    EXPECT_EQ(ledger(kEvans, TerminalPayments::kMonitorPenalty), std::vector<double>{posted});

    // A one-minute session at the period-1 rate, ended and charged by the session check.
    const qint64 usage = session(3, kGreen, -1, 0);
    program.passes(2);
    EXPECT_EQ(raw().value("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Id\" = ?", {usage}).toInt(),
              int(TSessionStatus::Complete));
    EXPECT_EQ(ledger(kGreen, 1), std::vector<double>{posted});
    EXPECT_DOUBLE_EQ(raw().value("SELECT \"Charge\" FROM \"CourtUsage\" WHERE \"Id\" = ?", {usage}).toDouble(),
                     GetParam().posted);
}

INSTANTIATE_TEST_SUITE_P(HalfCents, MoneyPathsTest,
                         ::testing::Values(Awkward{2.475, 2.48}, Awkward{17.325, 17.33}, Awkward{1.005, 1.01},
                                           Awkward{2.675, 2.68}));

}  // namespace
