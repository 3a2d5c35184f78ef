#include "SessionRig.h"

#include "courts/MonitoringLoop.h"
#include "database/DatabaseError.h"
#include "database/TariffPeriods.h"
#include "database/WriteTransaction.h"
#include "support/RecordingJobs.h"

#include <QSqlQuery>

#include <algorithm>

namespace {

class SessionCheckTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        startMaster();
        court().SlotCode = 1;
    }
    TCourts &court(int c = 1) { return master->station.courts[std::size_t(c - 1)]; }
    SessionStation &m() { return *master; }
    void passes(int count)
    {
        for (int i = 0; i < count; ++i)
            m().pass();
    }
    static double seconds(double n) { return n / 86400; }
    // The clock to a moment (a second or more on, so the session check's gate lets it work).
    void timeIs(double when)
    {
        clock.advanceMs(1001);
        clock.setWallClock(DateTime(when));
    }
    // One session pass at that moment.
    void passAt(double when)
    {
        timeIs(when);
        m().check->CheckSessions();
    }
};

// --- the life of a session ---

TEST_F(SessionCheckTest, APendingSessionRunsLightsItEndsOnTimeAndIsChargedOnce)
{
    // Written by the terminal of another station: 40 minutes from 12:01.
    const qint64 id = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();  // the change stamp reached the master

    passAt(at(12, 0) + 59.0 / 86400);  // not yet due
    EXPECT_EQ(usage(id, "Active").toInt(), 0);
    EXPECT_TRUE(m().lights.empty());

    const double started = at(12, 1) + 20.0 / 86400;
    passAt(started);
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    EXPECT_DOUBLE_EQ(usage(id, "Date").toDouble(), started);
    EXPECT_NEAR(usage(id, "End Date").toDouble(), started + 40.0 / 1440, 1e-9);
    EXPECT_EQ(m().lights, (std::vector<LightsCall>{{1, true, false}}));
    EXPECT_EQ(court().MemberNo, kAnn);
    ASSERT_TRUE(court().UsageBookmark);
    EXPECT_EQ(*court().UsageBookmark, id);
    EXPECT_EQ(m().captions.Caption(1), QStringLiteral("A Archer\nVisitor\n12:01 to 12:41"));
    EXPECT_TRUE(anyContains(events(), QStringLiteral("Activate session: Court 1 ")));

    // A slave shows it.
    SessionStation &s = startSlave();
    s.slave->UpdateSlaveCourts();
    EXPECT_EQ(s.captions.Caption(1), QStringLiteral("A Archer\nVisitor\n12:01 to 12:41"));

    // Running: nothing is charged on the way.
    passAt(started + 39.9 / 1440);
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    EXPECT_TRUE(ledger(kAnn).isEmpty());

    // At its end: complete, charged to the member (18.00 with his discount, 3.60 for the empty
    // place), lights off, court free.
    passAt(started + 40.0 / 1440);
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_NEAR(usage(id, "Minutes").toDouble(), 40.0, 1e-6);
    EXPECT_DOUBLE_EQ(usage(id, "Charge").toDouble(), 21.60);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-18.00:82.00", "2:-3.60:78.40"}));
    EXPECT_DOUBLE_EQ(credit(kAnn), 78.40);
    EXPECT_EQ(m().lights.back(), (LightsCall{1, false, false}));
    EXPECT_EQ(court().MemberNo, 0);
    EXPECT_FALSE(court().UsageBookmark);
    EXPECT_TRUE(m().captions.Caption(1).isEmpty());
    EXPECT_TRUE(anyContains(events(), QStringLiteral("End session: Court 1 ")));

    // Charged once, however many passes follow.
    passes(5);
    m().stamps->ResetUsageQuery();
    passes(65);
    EXPECT_EQ(ledger(kAnn).size(), 2);
    EXPECT_DOUBLE_EQ(credit(kAnn), 78.40);

    s.slave->UpdateSlaveCourts();
    EXPECT_TRUE(s.captions.Caption(1).isEmpty());
}

TEST_F(SessionCheckTest, DueSessionsStartInTheirOrderAndExpireAfterTwoHours)
{
    const qint64 automatic = addUsage(1, 3, at(11, 0), 90, kCat, "C Cole");
    const qint64 confirmed = addUsage(1, 4, at(11, 30), 40, kBob, "B Baker");
    const qint64 stale = addUsage(1, 0, at(10, 0), 40, kCat, "C Cole");      // exactly 2 h before
    const qint64 pending = addUsage(1, 0, at(10, 1), 30, kAnn, "A Archer");  // 1 h 59 min before
    m().stamps->ResetUsageQuery();
    passAt(at(12, 0));

    EXPECT_EQ(usage(stale, "Active").toInt(), 9);
    EXPECT_TRUE(anyContains(events(), QStringLiteral("Session expired: Court 1 ")));
    // The pending session starts before the confirmed booking and the automatic session, with
    // its end moved to now + its minutes.
    EXPECT_EQ(usage(pending, "Active").toInt(), 1);
    EXPECT_NEAR(usage(pending, "End Date").toDouble(), at(12, 30), 1e-9);
    EXPECT_EQ(usage(confirmed, "Active").toInt(), 4);
    EXPECT_EQ(usage(automatic, "Active").toInt(), 3);
    EXPECT_EQ(court().BookingMemberNo, kBob);  // his booking is due on the busy court

    // The next pass ends the running session, flashing the lights as the booking is another
    // member's; the pass after that starts the booking.
    passAt(at(12, 0) + 2.0 / 86400);
    EXPECT_EQ(usage(pending, "Active").toInt(), 2);
    EXPECT_EQ(court().BookingMemberNo, 0);
    EXPECT_EQ(m().lights, (std::vector<LightsCall>{{1, true, false}, {1, false, true}, {1, false, false}}));
    EXPECT_TRUE(anyContains(events(), QStringLiteral("Session terminated by confirmed booking: Court 1")));
    passAt(at(12, 0) + 4.0 / 86400);
    EXPECT_EQ(usage(confirmed, "Active").toInt(), 1);
    EXPECT_EQ(court().MemberNo, kBob);

    // An automatic session keeps its planned end when it starts.
    raw->exec("UPDATE \"CourtUsage\" SET \"Active\" = 2 WHERE \"Id\" = ?", {confirmed});
    m().stamps->ResetUsageQuery();
    passAt(at(12, 0) + 6.0 / 86400);
    EXPECT_EQ(usage(automatic, "Active").toInt(), 1);
    EXPECT_NEAR(usage(automatic, "End Date").toDouble(), at(12, 30), 1e-9);
}

TEST_F(SessionCheckTest, ABookingOfTheRunningMemberTakesOverWithoutAFlash)
{
    addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    const qint64 booking = addUsage(1, 4, at(12, 10), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));
    passAt(at(12, 10));
    passAt(at(12, 10) + 2.0 / 86400);
    passAt(at(12, 10) + 4.0 / 86400);
    EXPECT_EQ(usage(booking, "Active").toInt(), 1);
    for (const LightsCall &call : m().lights)
        EXPECT_FALSE(call.flash) << call;
}

TEST_F(SessionCheckTest, ASessionSplitAtATariffBoundaryIsChargedAtBothRates)
{
    const qint64 first = addUsage(1, 0, at(18, 0), 40, kBob, "B Baker");
    m().stamps->ResetUsageQuery();
    passAt(at(18, 0));
    ASSERT_EQ(usage(first, "Active").toInt(), 1);

    // 20 minutes in, the court's slot changes to period 2.
    court().SlotCode = 2;
    passAt(at(18, 20));
    const qint64 second = raw->value("SELECT MAX(\"Id\") FROM \"CourtUsage\"").toLongLong();
    ASSERT_NE(second, first);
    EXPECT_EQ(usage(first, "Active").toInt(), 2);
    EXPECT_EQ(usage(first, "Period").toInt(), 1);
    EXPECT_NEAR(usage(first, "Minutes").toDouble(), 20.0, 1e-6);
    EXPECT_EQ(usage(second, "Active").toInt(), 1);
    EXPECT_EQ(usage(second, "Period").toInt(), 2);
    EXPECT_NEAR(usage(second, "Date").toDouble(), at(18, 20), 1e-9);
    EXPECT_NEAR(usage(second, "End Date").toDouble(), at(18, 40), 1e-9);
    EXPECT_NEAR(usage(second, "Minutes").toDouble(), 20.0, 1e-4);

    // The next pass adopts the new row; at the old end it ends at the new rate.
    passAt(at(18, 20) + 1.0 / 86400);
    EXPECT_EQ(court().MemberNo, kBob);
    EXPECT_EQ(m().captions.Caption(1), QStringLiteral("B Baker\nVisitor\n18:20 to 18:40"));
    passAt(at(18, 40) + seconds(1));
    EXPECT_EQ(usage(second, "Active").toInt(), 2);
    // 20 min at 0.50 + one place at 0.10; 20 min at 1.00 + one place at 0.20.
    EXPECT_EQ(ledger(kBob), (QStringList{"1:-10.00:40.00", "2:-2.00:38.00", "1:-20.00:18.00", "2:-4.00:14.00"}));
    EXPECT_DOUBLE_EQ(usage(first, "Charge").toDouble(), 12.00);
    EXPECT_DOUBLE_EQ(usage(second, "Charge").toDouble(), 24.00);

    // The old row's end asks the lights off, the new row's start a second later on again (the
    // lights go off only 10 s after the last request); off at the end.
    EXPECT_EQ(m().lights,
              (std::vector<LightsCall>{{1, true, false}, {1, false, false}, {1, true, false}, {1, false, false}}));

    // A slot code of 0 or -1 splits nothing, and a session started then is at period 1.
    const qint64 third = addUsage(1, 0, at(18, 41), 10, kBob, "B Baker");
    m().stamps->ResetUsageQuery();
    court().SlotCode = 0;
    passAt(at(18, 41));
    court().SlotCode = -1;
    passAt(at(18, 45));
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM \"CourtUsage\"").toInt(), 3);
    EXPECT_EQ(usage(third, "Period").toInt(), 1);
}

TEST_F(SessionCheckTest, DownTimeInsideASessionIsNotCharged)
{
    struct Case {
        const char *what;
        double downSeconds;
        double charged;  // minutes
    };
    double start = at(13, 0);
    for (const Case &c : {Case{"90 s", 90, 38.5}, Case{"30 s", 30, 40.0}}) {
        raw->exec("DELETE FROM \"DownTime\"");
        const qint64 id = addUsage(1, 0, start, 40, kBob, "B Baker");
        m().stamps->ResetUsageQuery();
        passAt(start);
        ASSERT_EQ(usage(id, "Active").toInt(), 1) << c.what;
        raw->exec("INSERT INTO \"DownTime\" (\"Start Time\", \"End Time\") VALUES (?, ?)",
                  {start + 10.0 / 1440, start + 10.0 / 1440 + c.downSeconds / 86400});
        passAt(start + 40.0 / 1440 + seconds(1));
        EXPECT_EQ(usage(id, "Active").toInt(), 2) << c.what;
        EXPECT_NEAR(usage(id, "Minutes").toDouble(), c.charged, 1e-4) << c.what;
        start += 1.0 / 24;
    }
    EXPECT_EQ(events().filter(QStringLiteral("System down: ")).size(), 1);
    EXPECT_TRUE(
        anyContains(events(), QStringLiteral("System down: 1.5 minutes on Court 1 from 09/12/2025 13:00:00 to ")));
    // 38.5 minutes at 0.50 and at 0.10; then 40 minutes.
    EXPECT_EQ(ledger(kBob), (QStringList{"1:-19.25:30.75", "2:-3.85:26.90", "1:-20.00:6.90", "2:-4.00:2.90"}));
}

TEST_F(SessionCheckTest, OpponentsShareTheChargeWhenTheyCan)
{
    // Ann plays with Bob, who shares.
    const qint64 shared = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer", 1, kBob, true);
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));
    EXPECT_EQ(m().captions.Caption(1), QStringLiteral("A Archer\nB Baker\n12:01 to 12:41"));
    passAt(at(12, 41) + seconds(1));
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-9.00:91.00", "2:0.00:91.00"}));
    EXPECT_EQ(ledger(kBob), QStringList{"3:-10.00:40.00"});
    EXPECT_DOUBLE_EQ(usage(shared, "Charge").toDouble(), 19.0);

    // Cat (5.00) cannot pay her share of 10.00: Ann pays the whole.
    const qint64 unpaid = addUsage(1, 0, at(13, 0), 40, kAnn, "A Archer", 1, kCat, true);
    m().stamps->ResetUsageQuery();
    passAt(at(13, 0));
    passAt(at(13, 40) + seconds(1));
    EXPECT_EQ(ledger(kCat), QStringList{"3:0.00:5.00"});
    EXPECT_DOUBLE_EQ(credit(kAnn), 91.0 - 18.0);
    EXPECT_DOUBLE_EQ(usage(unpaid, "Charge").toDouble(), 18.0);
}

// --- midnight, restarts and failures ---

TEST_F(SessionCheckTest, ASessionRunningAtMidnightKeepsItsCourtItsLightsAndItsCharge)
{
    const qint64 id = addUsage(1, 0, at(23, 40), 40, kBob, "B Baker");
    m().stamps->ResetUsageQuery();
    passAt(at(23, 40));
    ASSERT_EQ(usage(id, "Active").toInt(), 1);

    // Past midnight: the day roll-over and the end-of-day clean-up.
    timeIs(kToday + 1 + 1.0 / 1440);
    m().rollOver();
    m().sessions->CheckExpiredUsage();
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    const std::size_t lightCalls = m().lights.size();
    passes(70);  // more than a minute: no caption time-out, no cancel
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    EXPECT_EQ(court().MemberNo, kBob);
    EXPECT_EQ(m().captions.Caption(1), QStringLiteral("B Baker\nVisitor\n23:40 to 00:20"));
    ASSERT_GT(m().lights.size(), lightCalls);
    for (std::size_t i = lightCalls; i < m().lights.size(); ++i)
        EXPECT_TRUE(m().lights[i].state) << m().lights[i];

    passAt(kToday + 1 + 20.0 / 1440 + seconds(1));
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_EQ(ledger(kBob), (QStringList{"1:-20.00:30.00", "2:-4.00:26.00"}));
    EXPECT_DOUBLE_EQ(usage(id, "Charge").toDouble(), 24.00);
}

TEST_F(SessionCheckTest, ASessionRunningThroughARestartOfTheMasterIsChargedForItsTimeUp)
{
    const qint64 id = addUsage(1, 0, at(23, 40), 40, kBob, "B Baker");
    m().stamps->ResetUsageQuery();
    passAt(at(23, 40));
    passAt(at(23, 50));
    m().status->UpdateSavedTime();  // the last heartbeat before the master stopped
    master.reset();

    // The master comes back the next morning.
    timeIs(kToday + 1 + 8.0 / 24);
    startMaster();
    m().sessions->CheckExpiredUsage();
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    m().pass();
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    // Down from 23:50: ten minutes are charged.
    EXPECT_NEAR(usage(id, "Minutes").toDouble(), 10.0, 1e-4);
    EXPECT_TRUE(anyContains(events(), QStringLiteral("System down: 30.0 minutes on Court 1")));
    EXPECT_EQ(ledger(kBob), (QStringList{"1:-5.00:45.00", "2:-1.00:44.00"}));
    passes(65);
    EXPECT_EQ(ledger(kBob).size(), 2);
}

TEST_F(SessionCheckTest, AFailureBetweenEndingAndChargingLeavesNothingHalfDone)
{
    const qint64 id = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));

    breakInserts("LightsAccount");
    passAt(at(12, 41) + seconds(1));
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    EXPECT_NEAR(usage(id, "End Date").toDouble(), at(12, 41), 1e-9);
    EXPECT_NEAR(usage(id, "Minutes").toDouble(), 40.0, 1e-9);
    EXPECT_TRUE(usage(id, "Charge").isNull());
    EXPECT_DOUBLE_EQ(credit(kAnn), 100.0);
    EXPECT_TRUE(ledger(kAnn).isEmpty());
    EXPECT_FALSE(anyContains(events(), QStringLiteral("End session")));
    // The session's time is up: its lights go off all the same.
    EXPECT_EQ(m().lights.back(), (LightsCall{1, false, false}));
    EXPECT_TRUE(anyContains(logLines(), QStringLiteral("Session - Error on Court 1: ")));

    // Once the database takes writes again, the next pass ends and charges it, once.
    repairInserts("LightsAccount");
    passes(3);
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-18.00:82.00", "2:-3.60:78.40"}));
    EXPECT_EQ(m().lights.back(), (LightsCall{1, false, false}));
}

// A statement of the session's end meets a failing disk where its failure is passed over (the
// event line of the down time) and SQLite rolls the whole write back by itself. Nothing after it
// is kept on its own: had the session's end been, and its charge then refused (another station's
// lock), the session would never be charged. It stays running, and once the database takes writes
// it is ended and charged once, with its event lines.
TEST_F(SessionCheckTest, AWriteTheDatabaseRolledBackByItselfKeepsNothingOfTheSessionsEnd)
{
    const qint64 id = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));
    raw->exec("INSERT INTO \"DownTime\" (\"Start Time\", \"End Time\") VALUES (?, ?)",
              {at(12, 11), at(12, 11) + seconds(60)});

    raw->refuseWrites("failing_disk", "INSERT", "Events", RawConnection::Fault::DiskFailing,
                      "NEW.\"Description\" LIKE '%System down%'");
    raw->refuseWrites("locked", "INSERT", "LightsAccount", RawConnection::Fault::Locked);
    passAt(at(12, 41) + seconds(1));
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    EXPECT_TRUE(usage(id, "Charge").isNull());
    EXPECT_TRUE(ledger(kAnn).isEmpty());
    EXPECT_DOUBLE_EQ(credit(kAnn), 100.0);
    EXPECT_FALSE(anyContains(events(), QStringLiteral("End session")));
    EXPECT_TRUE(anyContains(logLines(), QStringLiteral("Session - Error on Court 1: ")));

    raw->allowWrites("failing_disk", "Events");
    raw->allowWrites("locked", "LightsAccount");
    passes(3);
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_NEAR(usage(id, "Minutes").toDouble(), 39.0, 1e-6);
    EXPECT_DOUBLE_EQ(usage(id, "Charge").toDouble(), 21.06);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-17.55:82.45", "2:-3.51:78.94"}));
    EXPECT_DOUBLE_EQ(credit(kAnn), 78.94);
    EXPECT_EQ(events().filter(QStringLiteral("System down: 1.0 minutes on Court 1")).size(), 1);
    EXPECT_EQ(events().filter(QStringLiteral("End session: Court 1")).size(), 1);
    passes(3);
    EXPECT_EQ(ledger(kAnn).size(), 2);
}

TEST_F(SessionCheckTest, ACourtThatCannotBeChargedStopsNoOtherCourt)
{
    const qint64 one = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    const qint64 two = addUsage(2, 0, at(12, 1), 40, kBob, "B Baker");
    const qint64 three = addUsage(3, 0, at(12, 41) + seconds(20), 40, kCat, "C Cole");
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));
    passAt(at(12, 40) + seconds(59));
    ASSERT_EQ(usage(two, "Active").toInt(), 1);

    // Ann's account cannot take a ledger row (a damaged row).
    raw->refuseWrites("damaged", "INSERT", "LightsAccount", "database disk image is malformed",
                      "NEW.\"Mem_No\" = 1001");
    const std::size_t before = m().lights.size();
    for (int s = 1; s <= 40; ++s)
        passAt(at(12, 41) + seconds(s));

    // Court 1 stays active and uncharged; its failure is logged once in that minute and its
    // lights were asked off once, never on again.
    EXPECT_EQ(usage(one, "Active").toInt(), 1);
    EXPECT_TRUE(ledger(kAnn).isEmpty());
    EXPECT_EQ(logLines().filter(QStringLiteral("Session - Error on Court 1: ")).size(), 1);
    std::vector<LightsCall> courtOne;
    for (std::size_t i = before; i < m().lights.size(); ++i)
        if (m().lights[i].court == 1)
            courtOne.push_back(m().lights[i]);
    EXPECT_EQ(courtOne, (std::vector<LightsCall>{{1, false, false}}));
    EXPECT_TRUE(m().captions.Caption(1).isEmpty());

    // The courts after it go on: court 2 is ended and charged, court 3 starts.
    EXPECT_EQ(usage(two, "Active").toInt(), 2);
    EXPECT_EQ(ledger(kBob).size(), 2);
    EXPECT_EQ(usage(three, "Active").toInt(), 1);

    // The minute check still runs: more than 60 s after its end the row is cancelled unpaid, as
    // a session that could not be ended in time is.
    for (int s = 41; s <= 125; s += 1)
        passAt(at(12, 41) + seconds(s));
    EXPECT_EQ(usage(one, "Active").toInt(), 9);
    EXPECT_TRUE(ledger(kAnn).isEmpty());
    EXPECT_TRUE(anyContains(logLines(), QStringLiteral("Session - Cancel expired active session: [1]")));
}

// A session begun in a slot whose period the club has not defined has no price: at its end it is
// not charged at another period but left running for the staff, with the court's error line, its
// lights off; the other courts go on.
TEST_F(SessionCheckTest, ASessionAtAnUndefinedPeriodIsLeftUnchargedAndStopsNoOtherCourt)
{
    const int undefined = kTariffPeriods + 1;
    court(1).SlotCode = undefined;
    court(2).SlotCode = 1;
    const qint64 one = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    const qint64 two = addUsage(2, 0, at(12, 1), 40, kBob, "B Baker");
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));
    ASSERT_EQ(usage(one, "Active").toInt(), 1);
    ASSERT_EQ(usage(one, "Period").toInt(), undefined);

    for (int s = 1; s <= 30; ++s)
        passAt(at(12, 41) + seconds(s));
    EXPECT_EQ(usage(one, "Active").toInt(), 1);
    EXPECT_TRUE(usage(one, "Charge").isNull());
    EXPECT_TRUE(ledger(kAnn).isEmpty());
    EXPECT_DOUBLE_EQ(credit(kAnn), 100.0);
    EXPECT_EQ(logLines()
                  .filter(QStringLiteral("Session - Error on Court 1: Undefined tariff period %1").arg(undefined))
                  .size(),
              1);
    const auto courtOne =
        std::find_if(m().lights.rbegin(), m().lights.rend(), [](const LightsCall &call) { return call.court == 1; });
    ASSERT_NE(courtOne, m().lights.rend());
    EXPECT_EQ(*courtOne, (LightsCall{1, false, false}));
    EXPECT_EQ(usage(two, "Active").toInt(), 2);
    EXPECT_EQ(ledger(kBob).size(), 2);
}

// While the club database takes no writes (a full disk), a session neither ends nor starts half:
// nothing of the failed write is left to be posted on its own later.
TEST_F(SessionCheckTest, ASessionThatEndsWhileTheDatabaseTakesNoWritesIsChargedOnceWhenItDoes)
{
    const qint64 id = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));

    raw->refuseWrites("full_disk", "UPDATE", "CourtUsage", RawConnection::Fault::DiskFull);
    for (int s = 1; s <= 3; ++s)
        passAt(at(12, 41) + seconds(s));
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    EXPECT_EQ(m().data->UsageQuery().state(), Dataset::State::Browse);

    raw->allowWrites("full_disk", "CourtUsage");
    passAt(at(12, 41) + seconds(4));
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_DOUBLE_EQ(usage(id, "Charge").toDouble(), 21.60);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-18.00:82.00", "2:-3.60:78.40"}));
    EXPECT_DOUBLE_EQ(credit(kAnn), 78.40);
    passes(3);
    EXPECT_EQ(ledger(kAnn).size(), 2);
}

TEST_F(SessionCheckTest, ASessionDueWhileTheDatabaseIsReadOnlyStartsWithItsLightsWhenWritesWork)
{
    const qint64 id = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();
    ASSERT_TRUE(RawConnection::setReadOnly(m().data->ADOConnection(), true));
    passAt(at(12, 1));
    passAt(at(12, 1) + seconds(2));
    EXPECT_EQ(usage(id, "Active").toInt(), 0);
    EXPECT_TRUE(m().lights.empty());
    EXPECT_EQ(m().data->UsageQuery().state(), Dataset::State::Browse);

    ASSERT_TRUE(RawConnection::setReadOnly(m().data->ADOConnection(), false));
    const double started = at(12, 1) + seconds(5);
    passAt(started);
    EXPECT_EQ(usage(id, "Active").toInt(), 1);
    EXPECT_DOUBLE_EQ(usage(id, "Date").toDouble(), started);
    EXPECT_EQ(m().lights, (std::vector<LightsCall>{{1, true, false}}));
}

TEST_F(SessionCheckTest, ASessionOnACourtAboveTheNumberOfCourtsIsEndedAndChargedAtItsEnd)
{
    // Court 5 was in use when the club went down to four courts.
    raw->exec(
        "UPDATE \"COURTS\" SET \"RATEPMIN1\" = 0.5, \"VISITOR1\" = 0.1, \"No Of Opponents\" = 1 WHERE \"Id\" = 5");
    const qint64 id = addUsage(5, 1, at(11, 50), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();
    ASSERT_EQ(m().station.courts.size(), 4u);

    passAt(at(12, 0));
    m().pass(61);
    EXPECT_EQ(usage(id, "Active").toInt(), 1);

    timeIs(at(12, 30) + seconds(30));
    m().pass(61);
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_NEAR(usage(id, "Minutes").toDouble(), 40.0, 1e-9);
    EXPECT_DOUBLE_EQ(usage(id, "Charge").toDouble(), 21.60);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-18.00:82.00", "2:-3.60:78.40"}));
    EXPECT_TRUE(anyContains(logLines(),
                            QStringLiteral("Session - End session on a court beyond the number of courts: Court 5")));
    m().pass(61);
    EXPECT_EQ(ledger(kAnn).size(), 2);
}

TEST_F(SessionCheckTest, ARowNoLongerActiveFreesTheCourtAndItsCaptionTimesOut)
{
    const qint64 id = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));
    ASSERT_FALSE(m().captions.Caption(1).isEmpty());

    raw->exec("UPDATE \"CourtUsage\" SET \"Active\" = 9 WHERE \"Id\" = ?", {id});
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1) + 59.0 / 86400);
    EXPECT_FALSE(m().captions.Caption(1).isEmpty());
    passAt(at(12, 1) + 61.0 / 86400);
    EXPECT_TRUE(m().captions.Caption(1).isEmpty());
    EXPECT_EQ(m().lights.back(), (LightsCall{1, false, false}));
    EXPECT_TRUE(anyContains(logLines(), QStringLiteral("Session - Turn lights off caption timeout: Court 1")));
    EXPECT_TRUE(ledger(kAnn).isEmpty());
}

// --- the usage grid ---

TEST_F(SessionCheckTest, TheUsageGridCancelsOrTerminatesAfterTheQuestion)
{
    const qint64 running = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    const qint64 pending = addUsage(2, 0, at(14, 0), 40, kBob, "B Baker");
    const qint64 done = addUsage(2, 2, at(9, 0), 40, kBob, "B Baker");
    m().stamps->ResetUsageQuery();
    passAt(at(12, 1));
    Dataset &grid = m().data->UsageTable();
    grid.refreshTable();

    // No: nothing. Yes on the running session: it ends now and is charged at the next pass.
    ASSERT_TRUE(grid.locate("Id", running));
    m().dialogs.answers = {Dialogs::Answer::No};
    m().sessions->DBGrid14DblClick();
    EXPECT_EQ(m().dialogs.texts().last(), QStringLiteral("Are you sure you wish to terminate this session?"));
    EXPECT_EQ(usage(running, "Active").toInt(), 1);
    timeIs(at(12, 11));
    ASSERT_TRUE(grid.locate("Id", running));
    m().dialogs.answers = {Dialogs::Answer::Yes};
    m().sessions->DBGrid14DblClick();
    EXPECT_EQ(usage(running, "Active").toInt(), 1);
    EXPECT_DOUBLE_EQ(usage(running, "End Date").toDouble(), at(12, 11));
    passAt(at(12, 11));
    EXPECT_EQ(usage(running, "Active").toInt(), 2);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-4.50:95.50", "2:-0.90:94.60"}));
    EXPECT_TRUE(anyContains(events(), QStringLiteral("Session manually cancelled: Court ")));

    // A pending session is cancelled at once; a complete one is left alone, without a question.
    ASSERT_TRUE(grid.locate("Id", pending));
    m().dialogs.answers = {Dialogs::Answer::Yes};
    m().sessions->DBGrid14DblClick();
    EXPECT_EQ(m().dialogs.texts().last(), QStringLiteral("Are you sure you wish to cancel this pending session?"));
    EXPECT_EQ(usage(pending, "Active").toInt(), 9);
    const qsizetype asked = m().dialogs.shown.size();
    ASSERT_TRUE(grid.locate("Id", done));
    m().sessions->DBGrid14DblClick();
    EXPECT_EQ(m().dialogs.shown.size(), asked);
    EXPECT_EQ(usage(done, "Active").toInt(), 2);
}

TEST_F(SessionCheckTest, ExpiredUsageCancelsOnlySessionsThatNeverStarted)
{
    const double yesterday = kToday - 1;
    const qint64 oldPending = addUsage(1, 0, yesterday + 0.5, 40, kAnn, "A Archer");
    const qint64 oldRunning = addUsage(2, 1, yesterday + 0.9, 40, kBob, "B Baker");
    const qint64 oldBooking = addUsage(3, 4, yesterday + 0.6, 40, kBob, "B Baker");
    const qint64 todayPending = addUsage(3, 0, at(15, 0), 40, kCat, "C Cole");
    const qint64 laterOld = addUsage(4, 0, yesterday + 0.7, 40, kCat, "C Cole");
    m().sessions->CheckExpiredUsage();

    EXPECT_EQ(usage(oldPending, "Active").toInt(), 9);
    EXPECT_EQ(usage(oldBooking, "Active").toInt(), 9);
    EXPECT_EQ(usage(oldRunning, "Active").toInt(), 1);  // left to the session check, which charges it
    EXPECT_EQ(usage(todayPending, "Active").toInt(), 0);
    // The first pending row of today ends the search for pending rows.
    EXPECT_EQ(usage(laterOld, "Active").toInt(), 0);
    EXPECT_TRUE(
        anyContains(logLines(),
                    QStringLiteral("Cancel Expired Session: [Pending] Start Date: 08/12/2025 12:00:00 Court: 1")));
    EXPECT_TRUE(anyContains(logLines(), QStringLiteral("Check for expired sessions")));
}

}  // namespace

// A routine that has a write open when a pass of the loop comes (one that let window events run
// inside it) never gets the pass's writes: the session's end and its charges are refused and made
// at the next pass, whatever becomes of that routine's write.
TEST_F(SessionTest, TheLoopsWritesNeverJoinAnotherRoutinesOpenWrite)
{
    SessionStation &m = startMaster();
    m.station.courts[0].SlotCode = 1;
    const qint64 id = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    m.stamps->ResetUsageQuery();
    RecordingJobs jobs;
    jobs.onCall = [&m](const QString &name) {
        if (name == QLatin1String("CheckSessions"))
            m.check->CheckSessions();
    };
    MonitoringLoop loop(m.station, jobs);
    loop.enter();
    const auto passAt = [&](double when) {
        clock.advanceMs(1001);
        clock.setWallClock(DateTime(when));
        loop.pass();
    };
    const double started = at(12, 1) + 20.0 / 86400;
    passAt(started);
    ASSERT_EQ(usage(id, "Active").toInt(), 1);

    // Counted on the station's own connection, which sees the routine's write as it stands.
    const QSqlDatabase db = m.data->ADOConnection();
    const auto charges = [&db] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\""));
        return q.next() ? q.value(0).toInt() : -1;
    };
    const int before = charges();
    {
        WriteTransaction routine(db);
        passAt(started + 40.0 / 1440);
        EXPECT_EQ(charges(), before);
        EXPECT_EQ(jobs.count(QStringLiteral("CheckSessions")), 2);
    }  // the routine's write fails and is rolled back

    passAt(started + 40.0 / 1440 + 2.0 / 86400);
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-18.00:82.00", "2:-3.60:78.40"}));
}
