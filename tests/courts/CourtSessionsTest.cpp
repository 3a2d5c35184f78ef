/*
 * Tests how the master adds court sessions against today's booking slots, and how a slave builds
 * its court captions. Each AddSessionTest seeds six 40-minute slots on court 1, starts the master,
 * then calls AddSession. It reads CourtUsage and BOOKFILE back through the raw connection, so the
 * checks see the database rather than the data module's cached rows. Whenever a test edits
 * BOOKFILE behind the master's back, it refreshes the data module's table before the next call.
 * SlaveCaptionTest writes CourtUsage rows directly and checks the captions that UpdateSlaveCourts
 * sets.
 */
#include "SessionRig.h"

namespace {

// Court 1's booking slots of today, 40 minutes each from 16:00 (periods 1, 1, 1, 2, 2, 3).
class AddSessionTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Slot i starts at 16:00 plus i times 40 minutes as a fraction of a day: i = 3 gives 16:00
        // + 120/1440 = 18:00, which takes code 2.
        const int codes[] = {1, 1, 1, 2, 2, 3};
        for (int i = 0; i < 6; ++i)
            raw->exec(
                "INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"BookCode1\", \"PlayerNo_1\", \"PlayName_1\", \"AutoCode1\") "
                "VALUES (?, ?, ?, 0, '', 0)",
                {kToday, at(16, 0) + i * 40.0 / 1440, codes[i]});
        // The master starts only after the slots are inserted; any later BOOKFILE edit needs
        // refreshTable before the master sees it.
        startMaster();
    }

    // A walk-in request sets no booking index, period or confirmed slot, and Ann is the default
    // member.
    TSessionRequest walkIn(double start, float minutes, int memNo = kAnn, const QString &name = "A Archer")
    {
        TSessionRequest r;
        r.MemberNo = memNo;
        r.MemberName = name;
        r.StartTime = DateTime(start);
        r.Duration = minutes;
        return r;
    }
    // AddSession takes the court, start and duration separately and fills the request's Period,
    // which the tests read back.
    bool add(TSessionRequest &r, int court = 1)
    {
        return master->sessions->AddSession(court, r.StartTime, r.Duration, r);
    }
    // Court 1's slots as "HH:MM member name autocode".
    QStringList slots()
    {
        QStringList out;
        QSqlQuery q(raw->db());
        // Ordered by start time, so index 3 is the 18:00 slot and index 5 the 19:20 slot; a free
        // slot reads as member 0 with an empty name, hence the double space.
        q.exec(
            "SELECT \"StartTime1\", \"PlayerNo_1\", \"PlayName_1\", \"AutoCode1\" FROM \"BOOKFILE\" ORDER BY \"StartTime1\"");
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(DateTime(q.value(0).toDouble()).toHHMM())
                       .arg(q.value(1).toInt())
                       .arg(q.value(2).toString())
                       .arg(q.value(3).toInt());
        return out;
    }
    QStringList sessions()
    {
        // Court:Active:Period:member:name per CourtUsage row in insert order; here a walk-in shows
        // Active 0 and a confirmed booking Active 4.
        return raw->strings(
            "SELECT \"Court\" || ':' || \"Active\" || ':' || \"Period\" || ':' || CAST(\"Mem_No\" AS INTEGER) || ':' || \"Name\" "
            "FROM \"CourtUsage\" ORDER BY \"Id\"");
    }
};

TEST_F(AddSessionTest, AWalkInTakesTheFreeSlotOfItsStartAndItsPeriod)
{
    // 18:05 for 40 minutes ends within the dead time of the 18:40 slot: only its own slot.
    TSessionRequest r = walkIn(at(18, 5), 40);
    r.Opponents = {kBob, 0, 0};
    r.ShareCosts = true;
    ASSERT_TRUE(add(r));
    // Period 2 comes from the 18:00 slot whose code 2 covers 18:05, and that slot's AutoCode is
    // written as the period.
    EXPECT_EQ(r.Period, 2);
    EXPECT_EQ(sessions(), QStringList{"1:0:2:1001:A Archer"});
    // The first opponent is stored as Visitor and ShareCosts as Split 1.
    EXPECT_EQ(raw->value("SELECT CAST(\"Visitor\" AS INTEGER) || '/' || \"Split\" FROM \"CourtUsage\"").toString(),
              "1002/1");
    // The end date is start plus duration: 18:05 + 40 minutes = 18:45.
    EXPECT_NEAR(raw->value("SELECT \"End Date\" FROM \"CourtUsage\"").toDouble(), at(18, 45), 1e-9);
    EXPECT_EQ(slots().mid(3, 2), (QStringList{"18:00 1001 A Archer 2", "18:40 0  0"}));
    EXPECT_EQ(master->logonResets, std::vector<bool>{false});
    EXPECT_TRUE(
        anyContains(events(),
                    QStringLiteral("Add session: Court 1 09/12/2025 18:05:00 -> 09/12/2025 18:45:00 [Non booking]")));

    // Bob at 18:50 for an hour runs more than the dead time into the 19:20 slot: both are his.
    TSessionRequest b = walkIn(at(18, 50), 60, kBob, "B Baker");
    ASSERT_TRUE(add(b));
    EXPECT_EQ(b.Period, 2);
    // The 19:20 slot gets AutoCode 2, the session's period, not its own code 3.
    EXPECT_EQ(slots().mid(4, 2), (QStringList{"18:40 1002 B Baker 2", "19:20 1002 B Baker 2"}));

    // Cat at 19:30 finds her slot taken: period 1, the slot stays Bob's.
    TSessionRequest c = walkIn(at(19, 30), 20, kCat, "C Cole");
    ASSERT_TRUE(add(c));
    // Her start falls in a slot already taken, so no slot gives a period and she falls back to 1.
    EXPECT_EQ(c.Period, 1);
    EXPECT_EQ(slots().at(5), "19:20 1002 B Baker 2");
}

TEST_F(AddSessionTest, WithoutASlotThatGivesAPeriodTheSessionIsAtPeriodOne)
{
    // No slot of today covers 21:00.
    TSessionRequest late = walkIn(at(21, 0), 40);
    ASSERT_TRUE(add(late));
    EXPECT_EQ(late.Period, 1);
    // A free slot whose code gives no period (restricted code 0, or no slot on the court).
    for (int code : {0, -1}) {
        // Resetting member and AutoCode undoes the previous iteration's walk-in, so each code is
        // tried on a free slot.
        raw->exec(
            "UPDATE \"BOOKFILE\" SET \"BookCode1\" = ?, \"PlayerNo_1\" = 0, \"AutoCode1\" = 0 WHERE \"StartTime1\" = ?",
            {code, at(16, 0)});
        // The data module works from its cached rows, so raw BOOKFILE edits must be reloaded
        // before AddSession.
        master->data->BookFileTable().refreshTable();
        TSessionRequest r = walkIn(at(16, 10), 20);
        ASSERT_TRUE(add(r));
        EXPECT_EQ(r.Period, 1) << code;
    }
    EXPECT_EQ(raw->strings("SELECT \"Period\" FROM \"CourtUsage\" ORDER BY \"Id\""), (QStringList{"1", "1", "1"}));
    // Falling back to period 1 for lack of a slot is not logged as undefined, unlike the explicit
    // period 0 of the next test.
    EXPECT_FALSE(anyContains(logLines(), QStringLiteral("Undefined period")));
}

TEST_F(AddSessionTest, AConfirmedBookingMarksItsSlotConfirmed)
{
    const qint64 slot =
        raw->value("SELECT \"Id\" FROM \"BOOKFILE\" WHERE \"StartTime1\" = ?", {at(17, 20)}).toLongLong();
    raw->exec(
        "UPDATE \"BOOKFILE\" SET \"PlayerNo_1\" = ?, \"PlayName_1\" = 'A Archer', \"AutoCode1\" = 1 WHERE \"Id\" = ?",
        {kAnn, slot});
    master->data->BookFileTable().refreshTable();
    TSessionRequest r = walkIn(at(17, 20), 40);
    r.BookingIndex = 0;
    r.Period = 3;
    // A confirmed booking names its slot by court and Id, and the request's period 3 is kept even
    // though the 17:20 slot's code is 1.
    r.Booking = TConfirmedSlot{1, slot};
    ASSERT_TRUE(add(r));
    EXPECT_EQ(sessions(), QStringList{"1:4:3:1001:A Archer"});
    // Confirming adds 128 to the slot's AutoCode: 1 becomes 129.
    EXPECT_EQ(raw->value("SELECT \"AutoCode1\" FROM \"BOOKFILE\" WHERE \"Id\" = ?", {slot}).toInt(), 1 + 128);
    EXPECT_TRUE(anyContains(events(), QStringLiteral("[Confirmed booking]")));

    // Another routine appending a row meanwhile does not confirm anything.
    raw->exec("UPDATE \"BOOKFILE\" SET \"AutoCode1\" = 1 WHERE \"Id\" = ?", {slot});
    master->data->BookFileTable().refreshTable();
    TLogRecord automatic;
    automatic.Court = 2;
    automatic.Date = DateTime(at(17, 20));
    automatic.EndDate = DateTime(at(18, 0));
    automatic.Period = 0;
    automatic.Active = 3;
    // A record added with AddLogRecord carries no booking, so the slot at the same start keeps
    // AutoCode 1.
    ASSERT_TRUE(master->sessions->AddLogRecord(automatic));
    EXPECT_EQ(raw->value("SELECT \"AutoCode1\" FROM \"BOOKFILE\" WHERE \"Id\" = ?", {slot}).toInt(), 1);
    // A period of 0 is logged and becomes 1; an empty name is "Unknown".
    EXPECT_EQ(sessions().last(), "2:3:1:0:Unknown");
    // Period 0 is logged with the court and start, and the row is stored with period 1 and the
    // name Unknown.
    EXPECT_TRUE(
        anyContains(logLines(), QStringLiteral("Undefined period [0] for court No 2 starting at 09/12/2025 17:20:00")));
}

TEST_F(AddSessionTest, TheSessionRowAndItsSlotMarksAreWrittenTogetherOrNotAtAll)
{
    const QStringList before = slots();
    // Inserts into CourtUsage now fail, so the session row cannot be written.
    breakInserts("CourtUsage");
    TSessionRequest r = walkIn(at(18, 50), 60);
    EXPECT_FALSE(add(r));
    EXPECT_TRUE(sessions().isEmpty());
    // The slot marks are rolled back with the failed session row, so every slot reads as before.
    EXPECT_EQ(slots(), before);
    EXPECT_FALSE(anyContains(events(), QStringLiteral("Add session")));
    // The data module shows what the database holds.
    Dataset &bookings = master->data->BookFileTable();
    // The data module's cached rows show no member either, so its cache holds none of the
    // rolled-back marks.
    for (bookings.first(); !bookings.eof(); bookings.next())
        EXPECT_EQ(bookings.fieldByName("PlayerNo_1").asInt(), 0);

    repairInserts("CourtUsage");
    // Once inserts work again, the same request marks 18:40 and 19:20 as in the first test.
    ASSERT_TRUE(add(r));
    EXPECT_EQ(slots().mid(4, 2), (QStringList{"18:40 1001 A Archer 2", "19:20 1001 A Archer 2"}));
}

// --- the slave panels ---

class SlaveCaptionTest : public SessionTest {};

TEST_F(SlaveCaptionTest, CaptionsOfTheActiveRows)
{
    // Courts 2 and 3 get three opponent places; court 1 keeps the single place its caption shows.
    raw->exec("UPDATE \"COURTS\" SET \"No Of Opponents\" = 3 WHERE \"Id\" IN (2, 3)");
    SessionStation &s = startSlave();
    struct Case {
        int court;
        int visitors[3];
        const char *name;
        const char *expected;
    };
    // 'Annabel Archer-Smythe' is cut to its first 15 characters, member 9999 matches no one and is
    // left out, and court 2's two empty places give a single Visitor.
    const Case cases[] = {
        {1, {0, 0, 0}, "A Archer", "A Archer\nVisitor\n12:00 to 12:40"},             // one place, none
        {2, {kBob, 0, 0}, "A Archer", "A Archer\nB Baker+Visitor\n12:00 to 12:40"},  // three places
        {3, {kBob, 9999, kCat}, "Annabel Archer-Smythe", "Annabel Archer-\nB Baker+C Cole\n12:00 to 12:40"},
    };
    for (const Case &c : cases)
        raw->exec(
            "INSERT INTO \"CourtUsage\" (\"Court\", \"Active\", \"Date\", \"End Date\", \"Name\", \"Visitor\", \"Visitor2\", \"Visitor3\") "
            "VALUES (?, 1, ?, ?, ?, ?, ?, ?)",
            {c.court, at(12, 0), at(12, 40), c.name, c.visitors[0], c.visitors[1], c.visitors[2]});
    // A second active row on court 1 (left from another day) and rows in other states.
    raw->exec(
        "INSERT INTO \"CourtUsage\" (\"Court\", \"Active\", \"Date\", \"End Date\", \"Name\", \"Visitor\") VALUES (1, 1, ?, ?, 'Later', 0)",
        {at(11, 0), at(11, 40)});
    raw->exec(
        "INSERT INTO \"CourtUsage\" (\"Court\", \"Active\", \"Date\", \"End Date\", \"Name\", \"Visitor\") VALUES (4, 2, ?, ?, 'Done', 0)",
        {at(10, 0), at(10, 40)});

    // Court 4's only row is finished (Active 2), so its stale caption must be cleared.
    s.captions.SetCaption(4, "stale");
    Dataset &grid = s.data->UsageTable();
    grid.refreshTable();
    grid.last();
    // The office grid's position is saved to check that the slave update reads without moving it.
    const Dataset::Bookmark where = grid.bookmark();

    s.slave->UpdateSlaveCourts();
    // Court 1 still shows the 12:00 row inserted first, not the later active row.
    for (const Case &c : cases)
        EXPECT_EQ(s.captions.Caption(c.court), QString::fromUtf8(c.expected)) << c.court;
    EXPECT_TRUE(s.captions.Caption(4).isEmpty());
    // The office's grid did not move.
    EXPECT_EQ(grid.bookmark(), where);
}

}  // namespace
