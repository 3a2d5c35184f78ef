/*
 * Tests the penalty check over a day's bookings, run as CheckPenalties(day()). A slot with no play
 * by its member in its window is charged the period's penalty. A slot whose play charged less than
 * the period's minimum is charged the difference. A charged slot gets a mark in its AutoCode. Each
 * test writes BOOKFILE slots and CourtUsage sessions straight into the file through raw, runs the
 * check on station a, and reads back LightsAccount, the slot's AutoCode, S_Credit, Logbook and
 * Events. The failure tests (a refused mark, a commit held off by a reader, a held write lock)
 * require that a failed slot keeps nothing and that a rerun charges it exactly once.
 */
#include "OfficeRig.h"

#include "courts/SessionCharging.h"
#include "courts/SessionRecord.h"
#include "database/TariffPeriods.h"
#include "office/PenaltyCheck.h"

namespace {

// The member who books every slot unless a case says otherwise; 2002, added in SetUp, is the other
// member, whose charges must not touch this one's balance.
constexpr int kMember = 1001;

// A court session around the slot: its start in minutes from the slot's start.
struct Session {
    // Added to the slot start in addSession to give the usage row's Date, so a negative offset is
    // play before the slot.
    double offset;
    int court = 1;
    double minutes = 40;
    // What the session has already charged; the check weighs it against the period's minimum, e.g.
    // 10 against 20.
    double charge = 0;
    // Per the cases below, Complete and Active count as play; Cancelled, Pending, ConfirmedBooking
    // and Automatic do not.
    TSessionStatus status = TSessionStatus::Complete;
    int member = kMember;
};

class PenaltyCheckTest : public OfficeTest {
protected:
    // Period 2 carries the fees on both courts: penalty 8 and minimum 20. Period 3 is named but
    // has neither, for the zero-fee cases.
    void SetUp() override
    {
        OfficeTest::SetUp();
        addMember(kMember, QStringLiteral("Smith"));
        addMember(2002, QStringLiteral("Jones"));
        Station &s = a->station;
        s.parameters.NoOfCourts = 2;
        // One hour, so a 10:00 slot's window runs from 09:00 to 10:00 + 40 + 60 = 11:40, both ends
        // included.
        s.parameters.PenalTime = 1.0f;
        // Off, so every court of a BOOKFILE row takes StartTime1; only the MultiSOT test turns it
        // on.
        s.parameters.MultiSOT = false;
        s.courts.assign(2, TCourts{});
        for (TCourts &court : s.courts) {
            court.DefaultDuration = 40;
            court.Penalty[2] = 8.0f;
            court.MinCharge[2] = 20.0f;
            court.Penalty[1] = 4.0f;  // period 3 costs nothing
        }
        s.periods = {};
        s.periods[2].Descript = QStringLiteral("Peak");
        s.periods[3].Descript = QStringLiteral("Free");
        // The check is given this SessionCharging, so it is made first and destroyed after the
        // check.
        charging = std::make_unique<SessionCharging>(s, *a->data, *a->logbook);
        check = std::make_unique<PenaltyCheck>(s, *a->data, *a->logbook, *charging);
        // A list of the fixture's own, apart from the station's busy list: the check's panel text,
        // then "hidden".
        check->hooks().ShowBusyPanel = [this](const QString &text, int) { busy << text; };
        check->hooks().HideBusyPanel = [this] { busy << QStringLiteral("hidden"); };
    }
    void TearDown() override
    {
        // Both objects were given station a's data and logbook, so they go before
        // OfficeTest::TearDown destroys the station.
        check.reset();
        charging.reset();
        OfficeTest::TearDown();
    }

    // The clock stands at 10 July 2024, so a row dated by clock.now() is outside the checked day.
    QDate day() const { return QDate(2024, 7, 9); }  // yesterday
    DateTime at(QTime time) const { return DateTime::fromDateAndTime(day(), time); }

    // One BOOKFILE row of the day with a slot on `court`; returns its "Id".
    qint64 addSlot(int court, DateTime start, int period, int member = kMember, int autoCode = 0)
    {
        // Court 1's start is the row's own; another court's is written beside it.
        const QString otherStart = court == 1 ? QString() : QStringLiteral(", \"StartTime%1\"").arg(court);
        // Date is the day's midnight and the start its own day count; a slot on another court gets
        // the same start in StartTime1 and its own column, so it lands at `start` with MultiSOT on
        // or off.
        QVariantList values{DateTime::fromDate(day()).days(), start.days()};
        if (court != 1)
            values << start.days();
        values << period << member << autoCode;
        // arg(court) fills every %1 in the column names; the two-argument arg then fills %2 with
        // the extra start column and %3 with its placeholder, both empty for court 1.
        raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\"%2, \"BookCode%1\", "
                                 "\"PlayerNo_%1\", \"AutoCode%1\") VALUES (?, ?%3, ?, ?, ?)")
                      .arg(court)
                      .arg(otherStart, court == 1 ? QString() : QStringLiteral(", ?")),
                  values);
        return raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"BOOKFILE\"")).toLongLong();
    }
    void addSession(DateTime slotStart, const Session &s)
    {
        // The session's Date is its start, e.g. offset -30 on a 10:00 slot writes 09:30; the
        // status is stored in Active as an int.
        raw->exec(QStringLiteral(
                      "INSERT INTO \"CourtUsage\" (\"Date\", \"Mem_No\", \"Court\", \"Minutes\", \"Charge\", "
                      "\"Active\") VALUES (?, ?, ?, ?, ?, ?)"),
                  {slotStart.addMinutes(s.offset).days(), s.member, s.court, s.minutes, s.charge, int(s.status)});
    }
    // The mark the check leaves on a slot, read from the given court's column.
    int autoCode(qint64 row, int court = 1)
    {
        return raw->value(QStringLiteral("SELECT \"AutoCode%1\" FROM \"BOOKFILE\" WHERE \"Id\" = ?").arg(court), {row})
            .toInt();
    }
    // "amount/type/court/period" of every ledger row.
    QString ledger()
    {
        return lightsLedger(*raw, {QStringLiteral("Type"), QStringLiteral("Court"), QStringLiteral("Period")});
    }
    // clearDay sets S_Credit to 0, so after a run it holds only that run's charges.
    double balance(int member = kMember) { return memberValue(member, QStringLiteral("S_Credit")).toDouble(); }
    QStringList lines(const QString &table)
    {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"%1\" ORDER BY \"Id\"").arg(table));
    }
    // Empties the day's bookings, sessions, ledger, down time, events and logbook, and resets
    // every balance and discount, so nothing from an earlier case or run is counted.
    void clearDay()
    {
        for (const char *table : {"BOOKFILE", "CourtUsage", "LightsAccount", "DownTime", "Events", "Logbook"})
            raw->exec(QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(table)));
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Credit\" = 0, \"S_Discount\" = 0"));
    }

    std::unique_ptr<SessionCharging> charging;
    std::unique_ptr<PenaltyCheck> check;
    QStringList busy;
};

// The slot: court 1, 10:00 in period 2 (penalty 8, minimum 20), PENALTIME 1 hour and 40-minute
// slots, so play from 09:00 to 11:40 counts.
TEST_F(PenaltyCheckTest, EachSlotIsChargedByItsPlay)
{
    using S = TSessionStatus;
    // A plain peak slot of kMember at 10:00 with no discount unless a case fills later fields;
    // aggregate order means a late field needs the earlier ones written out.
    struct Case {
        const char *name;
        std::vector<Session> sessions;
        QString ledger;  // expected ledger rows
        int code;        // expected AutoCode of the slot
        // The code the slot is written with: 1, 2, 8 and 16 leave the slot unchanged and
        // uncharged, while other bits are kept and get 80 added.
        int autoCode = 0;
        double discount = 0;
        int period = 2;
        QTime time = QTime(10, 0);
        int member = kMember;
        bool downTime = false;
    };
    // The no-play penalty on court 1 in period 2, ledger type 8; the slot is then marked 80.
    const QString penalty = QStringLiteral("-8.00/8/1/2");
    // Minimum rows are type 6 with code 48: the minimum is discounted, then the session's charge
    // is taken off, e.g. 20 × 0.75 = 15, less 10, gives -5.00. A running session charged 0 gives
    // -20.00. The penalty is never discounted: 100 % without play still costs 8. Play of -60 or
    // 100 minutes counts; -61 or 101 does not.
    const std::vector<Case> cases = {
        {"no session", {}, penalty, 80},
        {"charges below the minimum, discount 25 %", {{0, 1, 40, 10}}, QStringLiteral("-5.00/6/1/2"), 48, 0, 25},
        {"charges reach the minimum", {{0, 1, 40, 20}}, {}, 16},
        {"play on another court 30 minutes before", {{-30, 2, 40, 20}}, {}, 16},
        {"play at the window's opening", {{-60, 1, 40, 20}}, {}, 16},
        {"play a minute before the window", {{-61, 1, 40, 20}}, penalty, 80},
        {"play at the window's close", {{100, 1, 40, 20}}, {}, 16},
        {"play a minute after the window", {{101, 1, 40, 20}}, penalty, 80},
        {"a running session is play", {{0, 1, 40, 0, S::Active}}, QStringLiteral("-20.00/6/1/2"), 48},
        {"a cancelled session is no play", {{0, 1, 40, 20, S::Cancelled}}, penalty, 80},
        {"sessions that never started are no play",
         {{0, 1, 40, 0, S::Pending}, {0, 1, 40, 0, S::ConfirmedBooking}, {0, 1, 40, 0, S::Automatic}},
         penalty,
         80},
        {"another member's play", {{0, 1, 40, 20, S::Complete, 2002}}, penalty, 80},
        {"automatic lights booking", {}, {}, 1, 1},
        {"slot of a walk-in session", {}, {}, 2, 2},
        {"block booking", {}, {}, 8, 8},
        {"checked already", {}, {}, 16, 16},
        {"other bits are kept", {}, penalty, 4 + 128 + 80, 4 + 128},
        {"slot in down time", {}, {}, 0, 0, 0, 2, QTime(10, 0), kMember, true},
        {"discount 100 % with play", {{0, 1, 40, 0}}, {}, 0, 0, 100},
        {"discount 100 % without play pays the whole penalty", {}, penalty, 80, 0, 100},
        {"penalty 0 in the slot's period", {}, QStringLiteral("0.00/8/1/3"), 80, 0, 0, 3},
        {"minimum 0 in the slot's period", {{0, 1, 40, 0}}, {}, 16, 0, 0, 3},
        {"no tariff period", {}, {}, 0, 0, 0, 0},
        {"slot after midnight, play before it", {{-30, 1, 40, 20}}, {}, 16, 0, 0, 2, QTime(0, 20)},
        {"slot before midnight, play after it", {{30, 1, 40, 20}}, {}, 16, 0, 0, 2, QTime(23, 40)},
        {"member not in the register", {}, {}, 0, 0, 0, 2, QTime(10, 0), 9999},
        {"restricted slot", {}, {}, 0, 0, 0, 2, QTime(10, 0), -9},
    };
    // SCOPED_TRACE names the case in any failure below.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the discount is set, since clearDay resets S_Discount for everyone.
        clearDay();
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Discount\" = ? WHERE \"Mem_No\" = ?"),
                  {c.discount, kMember});
        const DateTime start = at(c.time);
        const qint64 row = addSlot(1, start, c.period, c.member, c.autoCode);
        for (const Session &s : c.sessions)
            addSession(start, s);
        // Down time from 5 minutes before to 10 after the start covers the slot, which then gets
        // neither charge nor mark.
        if (c.downTime)
            raw->exec(QStringLiteral("INSERT INTO \"DownTime\" (\"Start Time\", \"End Time\") VALUES (?, ?)"),
                      {start.addMinutes(-5).days(), start.addMinutes(10).days()});

        // True in every case, including those where the slot is skipped.
        EXPECT_TRUE(check->CheckPenalties(day()));
        EXPECT_EQ(ledger(), c.ledger);
        EXPECT_EQ(autoCode(row), c.code);
        // The balance moved by exactly what the ledger says.
        EXPECT_DOUBLE_EQ(balance(), raw->value(QStringLiteral("SELECT COALESCE(SUM(\"Amount\"), 0) FROM "
                                                              "\"LightsAccount\" WHERE \"Mem_No\" = ?"),
                                               {kMember})
                                        .toDouble());
    }
}

// A booking at a period the club has not defined has no penalty or minimum charge: it is left
// unmarked for the staff with a logbook line, and the slots after it are checked.
TEST_F(PenaltyCheckTest, ASlotAtAnUndefinedPeriodIsLeftForTheStaffAndTheCheckGoesOn)
{
    clearDay();
    // One past the last period the club defines.
    const int undefined = kTariffPeriods + 1;
    const DateTime start = at(QTime(10, 0));
    const qint64 row = addSlot(1, start, undefined);
    // Member 2002's slot on court 2 shows the run goes on: its penalty is the only ledger row, so
    // kMember's balance stays 0.
    addSlot(2, start, 2, 2002);

    EXPECT_TRUE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), QStringLiteral("-8.00/8/2/2"));
    EXPECT_EQ(autoCode(row), 0);
    EXPECT_DOUBLE_EQ(balance(), 0.0);
    const QStringList logbook = lines(QStringLiteral("Logbook"));
    EXPECT_EQ(logbook, QStringList({QStringLiteral("[2][OFFICE1] Start: Checking for penalties for 09/07/2024"),
                                    QStringLiteral("[2][OFFICE1] Penalty check: booking 09/07/2024 10:00:00 Court 1 "
                                                   "member %1 not checked - undefined tariff period %2")
                                        .arg(kMember)
                                        .arg(undefined),
                                    QStringLiteral("[2][OFFICE1] End: Checking for penalties for 09/07/2024")}))
        << logbook.join(u'\n').toStdString();
}

// The session at 12:00 is inside the window of court 2's own start (10:20 + 40 + 60 = 12:00) but
// after that of StartTime1, which closes at 11:40.
TEST_F(PenaltyCheckTest, EachCourtTakesItsOwnSlotStartWithMultiSOT)
{
    const DateTime first = at(QTime(10, 0));
    const DateTime own = at(QTime(10, 20));
    raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"StartTime2\", \"BookCode2\", "
                             "\"PlayerNo_2\", \"AutoCode2\") VALUES (?, ?, ?, 2, ?, 0)"),
              {DateTime::fromDate(day()).days(), first.days(), own.days(), kMember});
    const qint64 row = raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"BOOKFILE\"")).toLongLong();
    addSession(own, {100, 2, 40, 20});  // 12:00: in the window of 10:20, after that of 10:00

    // With MultiSOT court 2 takes StartTime2, so the play counts and the slot only gets 16.
    a->station.parameters.MultiSOT = true;
    EXPECT_TRUE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), QString());
    EXPECT_EQ(autoCode(row, 2), 16);

    // Clearing the mark lets the same slot be checked again; now it takes StartTime1 and is
    // penalised on court 2.
    raw->exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"AutoCode2\" = 0"));
    a->station.parameters.MultiSOT = false;
    EXPECT_TRUE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), QStringLiteral("-8.00/8/2/2"));
}

// With every penalty and minimum zero the run still returns true, but it marks nothing, writes no
// penalty lines and never shows the busy panel.
TEST_F(PenaltyCheckTest, NoFeesAnywhereDoesNothingAtAll)
{
    for (TCourts &court : a->station.courts)
        for (int p = 1; p <= kTariffPeriods; ++p)
            court.Penalty[p] = court.MinCharge[p] = 0.0f;
    const qint64 row = addSlot(1, at(QTime(10, 0)), 2);
    // Emptied so that only lines from this run are searched.
    raw->exec(QStringLiteral("DELETE FROM \"Logbook\""));

    EXPECT_TRUE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), QString());
    EXPECT_EQ(autoCode(row), 0);
    EXPECT_TRUE(lines(QStringLiteral("Logbook")).filter(QStringLiteral("penalties")).isEmpty());
    EXPECT_TRUE(busy.isEmpty());
}

TEST_F(PenaltyCheckTest, TheRunSaysWhatItDidAndAnotherDayIsLeftAlone)
{
    clearDay();
    const DateTime start = at(QTime(10, 0));
    addSlot(1, start, 2);
    addSlot(2, start, 2, 2002);
    addSession(start, {0, 2, 40, 10, TSessionStatus::Complete, 2002});
    // A slot of today is not part of yesterday's check.
    raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"BookCode1\", \"PlayerNo_1\", "
                             "\"AutoCode1\") VALUES (?, ?, 2, ?, 0)"),
              {clock.now().date().days(), clock.now().date().days() + 10.0 / 24.0, kMember});
    goToMember(*a, 2002);  // the member form looks at a charged member

    EXPECT_TRUE(check->CheckPenalties(day()));
    // The member form stays on 2002 and shows its new credit: 10 played against a minimum of 20 is
    // -10.
    EXPECT_EQ(a->members().fieldByName(QStringLiteral("Mem_No")).asInt(), 2002);
    EXPECT_DOUBLE_EQ(a->members().fieldByName(QStringLiteral("S_Credit")).asDouble(), -10.0);
    // Rows in Id order: kMember's penalty on court 1, then 2002's top-up on court 2; today's slot
    // adds none.
    EXPECT_EQ(ledger(), QStringLiteral("-8.00/8/1/2 -10.00/6/2/2"));
    // Charges are booked under "System", not under the CLERK logged on.
    EXPECT_EQ(raw->strings(QStringLiteral("SELECT \"User\" FROM \"LightsAccount\"")),
              QStringList({QStringLiteral("System"), QStringLiteral("System")}));
    EXPECT_EQ(busy,
              QStringList({QStringLiteral("Checking for court penalties: 09/07/2024"), QStringLiteral("hidden")}));
    const QStringList logbook = lines(QStringLiteral("Logbook"));
    ASSERT_EQ(logbook.size(), 2) << logbook.join(u'\n').toStdString();
    EXPECT_EQ(logbook[0], QStringLiteral("[2][OFFICE1] Start: Checking for penalties for 09/07/2024"));
    EXPECT_EQ(logbook[1], QStringLiteral("[2][OFFICE1] End: Checking for penalties for 09/07/2024"));
    EXPECT_EQ(lines(QStringLiteral("Events")),
              QStringList(
                  {QStringLiteral("[OFFICE1] Penalty for unused booking: 09/07/2024 10:00:00 Court 1 Period Peak"),
                   QStringLiteral("[OFFICE1] Minimum light charges: 09/07/2024 10:00:00 Court 2 Period Peak")}));
    // Each of these datasets must have its controls enabled again once the run is over.
    for (Dataset *table : {&a->data->BookFileTable(), &a->data->UsageTable(), &a->data->ClublistTable()})
        EXPECT_FALSE(table->controlsDisabled());
}

TEST_F(PenaltyCheckTest, ARerunChargesNoSlotTwice)
{
    clearDay();
    const DateTime start = at(QTime(10, 0));
    addSlot(1, start, 2);
    addSlot(2, start.addMinutes(180), 2);
    addSession(start, {180, 2, 40, 5});  // 13:00: only in the window of the second slot
    // The 10:00 slot has no play between 09:00 and 11:40, so -8; the 13:00 slot's minimum of 20
    // less 5 gives -15.
    ASSERT_TRUE(check->CheckPenalties(day()));
    const QString once = ledger();
    EXPECT_EQ(once, QStringLiteral("-8.00/8/1/2 -15.00/6/2/2"));

    // Both slots carry their mark now, so the rerun posts nothing and the balance stays -8 - 15 =
    // -23.
    EXPECT_TRUE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), once);
    EXPECT_DOUBLE_EQ(balance(), -23.0);
}

TEST_F(PenaltyCheckTest, AFailureKeepsNothingOfItsSlotAndTheRerunChargesItOnce)
{
    clearDay();
    const DateTime start = at(QTime(10, 0));
    const qint64 first = addSlot(1, start, 2);
    const qint64 second = addSlot(2, start.addMinutes(40), 2);
    // The second slot's mark fails after its penalty was posted (a disk that fills, a lost share).
    raw->refuseWrites(QStringLiteral("FailMark"), QStringLiteral("UPDATE OF \"AutoCode2\""), QStringLiteral("BOOKFILE"),
                      QStringLiteral("disk full"), {}, QStringLiteral("AFTER"));

    // The run returns false. The first slot keeps its penalty and code 80, while the second slot's
    // penalty is undone along with its failed mark.
    EXPECT_FALSE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), QStringLiteral("-8.00/8/1/2"));
    EXPECT_DOUBLE_EQ(balance(), -8.0);
    EXPECT_EQ(autoCode(first), 80);
    EXPECT_EQ(autoCode(second, 2), 0);
    const QStringList logbook = lines(QStringLiteral("Logbook"));
    // One Abort line stands where End would be; the one event is the first slot's, and the busy
    // panel is hidden again.
    EXPECT_EQ(logbook.filter(QStringLiteral("Abort: Checking for penalties for 09/07/2024 - ")).size(), 1)
        << logbook.join(u'\n').toStdString();
    EXPECT_TRUE(logbook.filter(QStringLiteral("End: Checking")).isEmpty());
    EXPECT_EQ(lines(QStringLiteral("Events")).size(), 1);
    EXPECT_EQ(busy.last(), QStringLiteral("hidden"));
    for (Dataset *table : {&a->data->BookFileTable(), &a->data->UsageTable(), &a->data->ClublistTable()})
        EXPECT_FALSE(table->controlsDisabled());

    // Without the trigger the rerun charges only the still unmarked second slot, taking the
    // balance to -16.
    raw->allowWrites(QStringLiteral("FailMark"), QStringLiteral("BOOKFILE"));
    EXPECT_TRUE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), QStringLiteral("-8.00/8/1/2 -8.00/8/2/2"));
    EXPECT_DOUBLE_EQ(balance(), -16.0);
    EXPECT_EQ(autoCode(second, 2), 80);
}

// The slots are written in batches: a batch whose commit fails (a reader holds the file) keeps
// none of its charges and marks and tells no member event; the next run charges each slot once.
TEST_F(PenaltyCheckTest, ACommitThatFailsKeepsNothingOfItsBatch)
{
    skipUnlessSqlite() << "only a reader of an SQLite file holds a commit off";
    clearDay();
    const qint64 first = addSlot(1, at(QTime(10, 0)), 2);
    const qint64 second = addSlot(2, at(QTime(10, 40)), 2);
    // BEGIN followed by a read leaves the raw connection holding the SQLite file until ROLLBACK.
    raw->exec(QStringLiteral("BEGIN"));
    raw->value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\""));  // a read in progress elsewhere

    EXPECT_FALSE(check->CheckPenalties(day()));
    // The reader is released before the results are read back.
    raw->exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(ledger(), QString());
    EXPECT_DOUBLE_EQ(balance(), 0.0);
    EXPECT_EQ(autoCode(first), 0);
    EXPECT_EQ(autoCode(second, 2), 0);
    EXPECT_TRUE(lines(QStringLiteral("Events")).isEmpty());

    // With the reader gone both slots are charged once, with one event each.
    EXPECT_TRUE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), QStringLiteral("-8.00/8/1/2 -8.00/8/2/2"));
    EXPECT_EQ(lines(QStringLiteral("Events")).size(), 2);
}

TEST_F(PenaltyCheckTest, ADatabaseHeldElsewhereLeavesTheDayForTheNextRun)
{
    clearDay();
    const qint64 row = addSlot(1, at(QTime(10, 0)), 2);
    holdWriteLock(*raw);  // another program holds the database
    // The check cannot write, so it returns false and leaves the slot neither charged nor marked.
    EXPECT_FALSE(check->CheckPenalties(day()));
    releaseWriteLock(*raw);
    EXPECT_EQ(ledger(), QString());
    EXPECT_EQ(autoCode(row), 0);

    // Once the lock is released the rerun finds the slot unmarked and charges it once.
    EXPECT_TRUE(check->CheckPenalties(day()));
    EXPECT_EQ(ledger(), QStringLiteral("-8.00/8/1/2"));
}

}  // namespace
