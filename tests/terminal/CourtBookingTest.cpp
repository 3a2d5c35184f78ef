#include "terminal/BookingFixture.h"

#include "courts/AutoCodeBit.h"
#include "terminal/PlayerAccount.h"

#include "database/Dataset.h"
#include "database/TariffPeriods.h"
#include "support/ClubStation.h"
#include "support/TestStation.h"

using CourtBookingTest = BookingFixture;

TEST_F(CourtBookingTest, BookingAndCancellingPostTheirFeesAndEvents)
{
    open(kAdams, 1);
    EXPECT_EQ(booking->Caption(), QStringLiteral("Court Bookings for Wednesday  10/12/2025"));
    ASSERT_EQ(enter(10, 0, 1), BookingMessage::BookingComplete);
    EXPECT_EQ(booking->BookingFlags().Message, QStringLiteral("10/12/2025 10:00:00 at Centre"));
    EXPECT_EQ(slot(1, 10, 0, "PlayerNo_1").toInt(), kAdams);
    EXPECT_EQ(slot(1, 10, 0, "PlayName_1").toString(), QStringLiteral("P Adams"));
    EXPECT_EQ(slot(1, 10, 0, "AutoCode1").toInt(), 1);  // the member's automatic lights
    EXPECT_EQ(fees(kAdams, CourtBooking::kBookingFeeType), QVariantList{-1.5});
    EXPECT_DOUBLE_EQ(balance(kAdams), 118.5);
    EXPECT_EQ(booking->BookingFlags().DailyCount[1], 1);
    EXPECT_EQ(booking->BookingFlags().WeeklyCount[1], 1);

    ASSERT_EQ(enter(10, 0, 1), BookingMessage::CancellationComplete);
    EXPECT_EQ(slot(1, 10, 0, "PlayerNo_1").toInt(), 0);
    EXPECT_EQ(slot(1, 10, 0, "PlayName_1").toString(), QString());
    EXPECT_EQ(slot(1, 10, 0, "AutoCode1").toInt(), 0);
    EXPECT_EQ(fees(kAdams, CourtBooking::kCancellationFeeType), QVariantList{-0.75});
    EXPECT_DOUBLE_EQ(balance(kAdams), 117.75);
    EXPECT_EQ(booking->BookingFlags().DailyCount[1], 0);
    const QStringList ev = eventsOf(kAdams);
    EXPECT_TRUE(ev.contains(QStringLiteral("Court booked: Court 1 10/12/2025 10:00:00")));
    EXPECT_TRUE(ev.contains(QStringLiteral("Booking cancelled: Court 1 10/12/2025 10:00:00")));

    // Another member's booking is left alone, without a message.
    ASSERT_EQ(enter(10, 40, 2), BookingMessage::BookingComplete);
    ASSERT_TRUE(booking->LoadMember(kBrown));
    booking->SetBookingSheet(day(1));
    EXPECT_EQ(enter(10, 40, 2), BookingMessage::None);
    EXPECT_EQ(slot(1, 10, 40, "PlayerNo_2").toInt(), kAdams);
}

TEST_F(CourtBookingTest, CancellationDeadlineAndConfirmedBookings)
{
    // CANCELTIME is 2 hours. At 11:50 the 13:20 booking is 90 minutes away, the 14:00 one 130.
    clock.set(day(0).addMinutes(11 * 60 + 50));
    open(kAdams, 0);
    ASSERT_EQ(enter(13, 20, 1), BookingMessage::BookingComplete);
    ASSERT_EQ(enter(14, 0, 1), BookingMessage::BookingComplete);
    EXPECT_EQ(enter(13, 20, 1), BookingMessage::TooLateToCancel);
    EXPECT_EQ(CourtBooking::MessageText(BookingMessage::TooLateToCancel, {}, station.parameters.CancelTime),
              QStringLiteral("Cancellation Aborted - Cannot cancel a session within 2.0 hour(s) of current time!"));
    EXPECT_EQ(slot(0, 13, 20, "PlayerNo_1").toInt(), kAdams);
    EXPECT_TRUE(fees(kAdams, CourtBooking::kCancellationFeeType).isEmpty());
    EXPECT_EQ(enter(14, 0, 1), BookingMessage::CancellationComplete);

    // Confirmed at the terminal: no cancellation, whatever the time.
    ASSERT_EQ(enter(16, 40, 1), BookingMessage::BookingComplete);
    setSlot(0, 16, 40, "AutoCode1", 1 | 128);
    EXPECT_EQ(enter(16, 40, 1), BookingMessage::AlreadyConfirmed);
    EXPECT_EQ(slot(0, 16, 40, "PlayerNo_1").toInt(), kAdams);
}

TEST_F(CourtBookingTest, RefusalsOfAFreeSlot)
{
    setSlot(1, 9, 20, "BookCode1", 0);
    setSlot(1, 9, 20, "PlayerNo_1", -9);
    setSlot(1, 9, 20, "PlayName_1", "RESTRICTED");
    member(kAdams, "Crt_Access", "2:3:4:");
    reload();

    open(kAdams, 1);
    EXPECT_EQ(enter(9, 20, 1), BookingMessage::UndefinedPeriod);  // restricted slot
    EXPECT_EQ(booking->BookingFlags().Message, QString());
    EXPECT_EQ(enter(10, 0, 1), BookingMessage::NoCourtAccess);  // no access to court 1
    EXPECT_EQ(CourtBooking::MessageText(BookingMessage::NoCourtAccess, booking->BookingFlags().Message, 2),
              QStringLiteral("Booking Failed - You do not have access to court Centre!"));

    // Clarke (junior) has no access to the peak period 2 (weekdays 17:20 to 20:00).
    open(kClarke, 1);
    EXPECT_EQ(enter(18, 0, 2), BookingMessage::RestrictedPeriod);
    EXPECT_EQ(slot(1, 18, 0, "PlayerNo_2").toInt(), 0);
    EXPECT_EQ(enter(16, 40, 2), BookingMessage::BookingComplete);  // off-peak is his

    // A slot that has started.
    open(kAdams, 0);
    EXPECT_EQ(enter(11, 20, 2), BookingMessage::AlreadyStarted);
    EXPECT_TRUE(fees(kAdams, CourtBooking::kBookingFeeType).isEmpty());
}

// A slot at a period the club has not defined (written from outside) is neither booked nor
// cancelled, by ENT or by a block booking over it; no fee or quota is looked up for it.
TEST_F(CourtBookingTest, ASlotAtAnUndefinedPeriodIsNeitherBookedNorCancelled)
{
    const int undefined = kTariffPeriods + 1;
    setSlot(1, 10, 0, "BookCode1", undefined);  // free
    setSlot(1, 10, 0, "BookCode2", undefined);  // his own booking
    setSlot(1, 10, 0, "PlayerNo_2", kAdams);
    setSlot(1, 10, 0, "PlayName_2", "P Adams");
    member(kAdams, "BlockBook", 1);
    reload();
    const double before = balance(kAdams);

    open(kAdams, 1);
    for (int court : {1, 2}) {
        SCOPED_TRACE(court);
        EXPECT_EQ(enter(10, 0, court), BookingMessage::UndefinedPeriod);
        EXPECT_EQ(booking->BookingFlags().Message, QString());
    }
    // A block booking from 09:20 to 10:40 on courts 1 and 2 takes the slots around them.
    EXPECT_EQ(enter(9, 20, 1), BookingMessage::None);
    EXPECT_EQ(enter(10, 40, 2), BookingMessage::None);
    for (const char *court : {"PlayerNo_1", "PlayerNo_2"}) {
        EXPECT_EQ(slot(1, 9, 20, court).toInt(), kAdams);
        EXPECT_EQ(slot(1, 10, 40, court).toInt(), kAdams);
    }
    EXPECT_EQ(slot(1, 10, 0, "PlayerNo_1").toInt(), 0);
    EXPECT_EQ(slot(1, 10, 0, "PlayerNo_2").toInt(), kAdams);

    EXPECT_TRUE(fees(kAdams, CourtBooking::kBookingFeeType).isEmpty());
    EXPECT_TRUE(fees(kAdams, CourtBooking::kCancellationFeeType).isEmpty());
    EXPECT_DOUBLE_EQ(balance(kAdams), before);
    EXPECT_EQ(booking->BookingFlags().DailyCount[1], 4);  // his undefined one is not counted
}

// PERCHECK 2, a daily quota of 1 for period 2 and one period-2 booking on the date already: a second
// is checked only on dates two or more days ahead.
TEST_F(CourtBookingTest, DailyQuotaFromThePerCheckDay)
{
    member(kAdams, "Book_2", 1);
    reload();
    struct Case {
        int dayOffset;
        BookingMessage expected;
    };
    for (const Case c : {Case{0, BookingMessage::BookingComplete}, Case{1, BookingMessage::BookingComplete},
                         Case{2, BookingMessage::DailyQuotaExceeded}, Case{3, BookingMessage::DailyQuotaExceeded}}) {
        SCOPED_TRACE(c.dayOffset);
        open(kAdams, c.dayOffset);
        ASSERT_EQ(enter(18, 0, 1), BookingMessage::BookingComplete);
        EXPECT_EQ(enter(18, 0, 2), c.expected);
        if (c.expected == BookingMessage::DailyQuotaExceeded) {
            EXPECT_EQ(CourtBooking::MessageText(BookingMessage::DailyQuotaExceeded, booking->BookingFlags().Message, 2),
                      QStringLiteral("Booking Failed - Daily quota of bookings exceeded! \n[Period Type: ")
                          + station.periods[2].Descript + u']');
        }
    }
}

TEST_F(CourtBookingTest, WeeklyQuotaRunsMondayToSunday)
{
    // Weekly quota 2 in period 3 (weekends) and in period 1; no daily limit (negative) for period 1.
    member(kAdams, "Week_3", 2);
    member(kAdams, "Week_1", 2);
    member(kAdams, "Book_1", -1);
    reload();

    // Sunday 14/12 belongs to the week that began on Monday 08/12.
    open(kAdams, 5);
    ASSERT_EQ(booking->sheetDate().dayOfWeek(), 1);
    ASSERT_EQ(enter(10, 0, 1), BookingMessage::BookingComplete);
    ASSERT_EQ(enter(10, 40, 1), BookingMessage::BookingComplete);
    open(kAdams, 4);  // Saturday: the week's quota is used up
    EXPECT_EQ(booking->BookingFlags().WeeklyCount[3], 2);
    EXPECT_EQ(enter(10, 0, 1), BookingMessage::WeeklyQuotaExceeded);
    open(kAdams, 6);  // Monday 15/12: a new week
    EXPECT_EQ(booking->BookingFlags().WeeklyCount[3], 0);

    // Period 1 on weekdays, three days ahead: two go, the third is over the weekly quota.
    open(kAdams, 2);
    EXPECT_EQ(enter(9, 20, 1), BookingMessage::BookingComplete);
    EXPECT_EQ(enter(10, 0, 1), BookingMessage::BookingComplete);
    EXPECT_EQ(enter(10, 40, 1), BookingMessage::WeeklyQuotaExceeded);
    EXPECT_TRUE(CourtBooking::MessageText(BookingMessage::WeeklyQuotaExceeded, booking->BookingFlags().Message, 2)
                    .startsWith(QStringLiteral("Booking Failed - Weekly quota of bookings exceeded!")));

    // A slot taken by a terminal session (bit 2) counts against neither quota.
    setSlot(3, 12, 0, "PlayerNo_1", kAdams);
    setSlot(3, 12, 0, "AutoCode1", 2);
    open(kAdams, 3);
    EXPECT_EQ(booking->BookingFlags().DailyCount[1], 0);
    EXPECT_EQ(booking->BookingFlags().WeeklyCount[1], 2);
}

// A block booking from court 1 at 18:00 to court 3 at 19:20 (and the same rectangle given the
// other way round): every free slot in it is booked, the member's own are given back, other
// members' and restricted slots stay; no fees, no quotas.
TEST_F(CourtBookingTest, BlockBookingOverACourtTimeRectangle)
{
    struct Corners {
        int firstHour, firstMinute, firstCourt, secondHour, secondMinute, secondCourt;
    };
    for (const Corners k : {Corners{18, 0, 1, 19, 20, 3}, Corners{19, 20, 3, 18, 0, 1}}) {
        SCOPED_TRACE(k.firstCourt);
        club->exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"PlayerNo_1\" = 0, \"PlayName_1\" = '', \"AutoCode1\" = 0, "
                                  "\"PlayerNo_2\" = 0, \"PlayName_2\" = '', \"AutoCode2\" = 0, \"PlayerNo_3\" = 0, "
                                  "\"PlayName_3\" = '', \"AutoCode3\" = 0"));
        member(kGreen, "BlockBook", 1);
        member(kGreen, "Book_2", 0);  // quotas do not apply
        setSlot(2, 18, 40, "PlayerNo_2", kGreen);
        setSlot(2, 18, 40, "PlayName_2", "R Green");
        setSlot(2, 18, 0, "PlayerNo_3", kBrown);
        setSlot(2, 18, 0, "PlayName_3", "S Brown");
        setSlot(2, 19, 20, "BookCode1", 0);
        setSlot(2, 19, 20, "PlayerNo_1", -9);
        reload();
        const double before = balance(kGreen);

        open(kGreen, 2);
        EXPECT_EQ(enter(k.firstHour, k.firstMinute, k.firstCourt), BookingMessage::None);
        EXPECT_EQ(slot(2, k.firstHour, k.firstMinute, QStringLiteral("PlayName_%1").arg(k.firstCourt)).toString(),
                  CourtBooking::kStartMark);
        EXPECT_EQ(enter(k.secondHour, k.secondMinute, k.secondCourt), BookingMessage::None);

        struct Expect {
            int hour, minute, court, player, autoCode;
        };
        for (const Expect e :
             {Expect{18, 0, 1, kGreen, 1 | 8}, Expect{18, 0, 2, kGreen, 9}, Expect{18, 0, 3, kBrown, 0},
              Expect{18, 40, 1, kGreen, 9}, Expect{18, 40, 2, 0, 0}, Expect{18, 40, 3, kGreen, 9},
              Expect{19, 20, 1, -9, 0}, Expect{19, 20, 2, kGreen, 9}, Expect{19, 20, 3, kGreen, 9},
              Expect{20, 0, 1, 0, 0}, Expect{17, 20, 2, 0, 0}, Expect{18, 0, 4, 0, 0}}) {
            SCOPED_TRACE(QStringLiteral("%1:%2 court %3").arg(e.hour).arg(e.minute).arg(e.court).toStdString());
            EXPECT_EQ(slot(2, e.hour, e.minute, QStringLiteral("PlayerNo_%1").arg(e.court)).toInt(), e.player);
            EXPECT_EQ(slot(2, e.hour, e.minute, QStringLiteral("AutoCode%1").arg(e.court)).toInt(), e.autoCode);
        }
        EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"PlayName_1\" IN (?, ?) OR "
                                             "\"PlayName_3\" IN (?, ?)"),
                              {CourtBooking::kStartMark, CourtBooking::kEndMark, CourtBooking::kStartMark,
                               CourtBooking::kEndMark})
                      .toInt(),
                  0);
        EXPECT_DOUBLE_EQ(balance(kGreen), before);
        EXPECT_TRUE(logged(kGreen, QStringLiteral("Booking cancelled: Court 2 11/12/2025 18:40:00")));
        EXPECT_EQ(booking->BlockBooking().StartRow, 0);
    }
}

TEST_F(CourtBookingTest, AnAbandonedBlockBookingLeavesNoStartMark)
{
    member(kGreen, "BlockBook", 1);
    reload();
    setSlot(1, 12, 0, "PlayerNo_2", kGreen);
    setSlot(1, 12, 0, "PlayName_2", "R Green");

    open(kGreen, 1);
    enter(10, 0, 1);
    ASSERT_EQ(slot(1, 10, 0, "PlayName_1").toString(), CourtBooking::kStartMark);
    booking->SetBookingSheet(day(2));  // another date
    EXPECT_EQ(slot(1, 10, 0, "PlayName_1").toString(), QString());

    open(kGreen, 1);
    enter(12, 0, 2);  // on his own booking
    ASSERT_EQ(slot(1, 12, 0, "PlayName_2").toString(), CourtBooking::kStartMark);
    booking->CloseSheet();  // CLR back to the date list
    EXPECT_EQ(slot(1, 12, 0, "PlayName_2").toString(), QStringLiteral("R Green"));
    EXPECT_EQ(slot(1, 12, 0, "PlayerNo_2").toInt(), kGreen);
    EXPECT_EQ(booking->BlockBooking().StartRow, 0);
}

// Two stations on one club folder, each with its own data module, going for the same slot.
class TwoStationBookingTest : public BookingFixture {
protected:
    void SetUp() override
    {
        BookingFixture::SetUp();
        if (HasFatalFailure())
            return;
        other = std::make_unique<ClubStation>(clock, folder.path(), false, QStringLiteral("TERMINAL2"));
        other->station.waitMilliSec = [](int) {};
        ASSERT_TRUE(other->start());
        ASSERT_TRUE(other->data->ClublistTable().isActive());
        otherCharging = std::make_unique<SessionCharging>(other->station, *other->data, *other->logbook);
        otherBooking = std::make_unique<CourtBooking>(other->station, *other->data, *other->logbook, *otherCharging);
    }
    void TearDown() override
    {
        otherBooking.reset();
        otherCharging.reset();
        other.reset();
        BookingFixture::TearDown();
    }

    std::unique_ptr<ClubStation> other;
    std::unique_ptr<SessionCharging> otherCharging;
    std::unique_ptr<CourtBooking> otherBooking;
};

TEST_F(TwoStationBookingTest, ExactlyOneStationGetsTheSlotAndOnlyItPays)
{
    open(kAdams, 1);
    open(kBrown, 1, otherBooking.get());
    // Brown's station has decided the slot is free when Adams's booking lands.
    BookingMessage adams = BookingMessage::None;
    otherBooking->hooks().SlotDecided = [&] { adams = enter(10, 0, 1); };
    const BookingMessage brown = enter(10, 0, 1, otherBooking.get());

    EXPECT_EQ(adams, BookingMessage::BookingComplete);
    EXPECT_EQ(brown, BookingMessage::None);
    EXPECT_EQ(slot(1, 10, 0, "PlayerNo_1").toInt(), kAdams);
    EXPECT_EQ(slot(1, 10, 0, "PlayName_1").toString(), QStringLiteral("P Adams"));
    EXPECT_EQ(fees(kAdams, CourtBooking::kBookingFeeType), QVariantList{-1.5});
    EXPECT_TRUE(fees(kBrown, CourtBooking::kBookingFeeType).isEmpty());
    EXPECT_DOUBLE_EQ(balance(kBrown), 85.5);
    EXPECT_FALSE(logged(kBrown, QStringLiteral("Court booked: Court 1 10/12/2025 10:00:00")));
    // Brown's sheet shows the slot as it now stands.
    EXPECT_EQ(otherBooking->rows()[std::size_t(rowAt(*otherBooking, 10, 0))].PlayerNo[1], kAdams);
    EXPECT_EQ(otherBooking->BookingFlags().DailyCount[1], 0);
}

TEST_F(TwoStationBookingTest, ABookingConfirmedMeanwhileIsNotCancelled)
{
    open(kAdams, 0);
    ASSERT_EQ(enter(16, 40, 1), BookingMessage::BookingComplete);
    booking->hooks().SlotDecided = [&] { setSlot(0, 16, 40, "AutoCode1", 1 | 128); };
    EXPECT_EQ(enter(16, 40, 1), BookingMessage::AlreadyConfirmed);
    EXPECT_EQ(slot(0, 16, 40, "PlayerNo_1").toInt(), kAdams);
    EXPECT_TRUE(fees(kAdams, CourtBooking::kCancellationFeeType).isEmpty());
}

// --- the account statement ---

using PlayerAccountTest = BookingFixture;

TEST_F(PlayerAccountTest, ShowsOnlyTheMembersRowsAlsoAfterANewCharge)
{
    // The office's member form has the ledger view on another member.
    data->PlayerLightsAccountTable().setFilterText(QStringLiteral("[Mem_No] = 20001"));
    data->PlayerLightsAccountTable().setFiltered(true);

    PlayerAccount account(*data);
    account.ShowMember(kAdams);
    auto members = [&] {
        QList<int> out;
        Dataset &t = account.AccountTable();
        for (int r = 0; r < t.recordCount(); ++r)
            out << t.valueAt(r, t.fieldByName(QStringLiteral("Mem_No")).index()).toInt();
        return out;
    };
    EXPECT_EQ(members(), QList<int>{kAdams});
    EXPECT_EQ(account.AccountTable().recNo(), 1);

    int refreshed = 0;
    QObject::connect(&account, &PlayerAccount::refreshed, [&] { ++refreshed; });
    clock.set(clock.now().addMinutes(5));
    ASSERT_TRUE(charging->PostCharges(kAdams, 1, -4.0, 1, 1, QStringLiteral("System"), true, clock.now()));
    ASSERT_TRUE(charging->PostCharges(kBrown, 1, -2.0, 1, 1, QStringLiteral("System"), true, clock.now()));
    EXPECT_GE(refreshed, 1);
    EXPECT_EQ(members(), (QList<int>{kAdams, kAdams}));
    EXPECT_EQ(account.AccountTable().recNo(), 2);  // on the newest row
    EXPECT_DOUBLE_EQ(account.AccountTable().fieldByName(QStringLiteral("Amount")).asDouble(), -4.0);

    // A booking fee from the booking window shows too.
    open(kAdams, 1);
    ASSERT_EQ(enter(10, 0, 1), BookingMessage::BookingComplete);
    EXPECT_EQ(members().size(), 3);
    EXPECT_EQ(account.AccountTable().fieldByName(QStringLiteral("PayTypeDescription")).asString().isEmpty(), false);
}
