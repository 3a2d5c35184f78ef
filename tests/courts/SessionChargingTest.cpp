#include "SessionRig.h"

#include "database/DatabaseError.h"
#include "database/TariffPeriods.h"
#include "platform/RoundDecimal.h"

namespace {

using Costs = SessionCharging::TCosts;

TEST(RoundDecimalTest, HalvesGoAwayFromZero)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    for (const Case &c : {Case{0.125, 2, 0.13}, Case{-0.125, 2, -0.13}, Case{2.5, 0, 3.0}, Case{-2.5, 0, -3.0},
                          Case{0.124, 2, 0.12}, Case{18.0, 2, 18.0}})
        EXPECT_DOUBLE_EQ(RoundDecimal(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
}

class ChargingTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        startMaster();
    }
    SessionCharging &charging() { return *master->charging; }
    void setPlaces(int places) { master->station.courts[0].NoOfOpponents = places; }
};

TEST_F(ChargingTest, PricesTheMemberAndTheEmptyPlaces)
{
    // 40 minutes at 0.50 with a 10 % discount; one empty place at 0.10.
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, 0, false, false, 0, 0), (Costs{18.00, 3.60, 0, 0, 0}));
    // No slot or a restricted one (0 or less) is priced at period 1; an undefined period at none,
    // on a court within the number of courts or above it.
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 0, 0, false, false, 0, 0), (Costs{18.00, 3.60, 0, 0, 0}));
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, -1, 0, false, false, 0, 0), (Costs{18.00, 3.60, 0, 0, 0}));
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 2, 0, false, false, 0, 0), (Costs{36.00, 7.20, 0, 0, 0}));
    for (int court : {1, 9})
        EXPECT_THROW(charging().CalculateCosts(kAnn, court, 40, kTariffPeriods + 1, 0, false, false, 0, 0),
                     UndefinedTariffPeriod)
            << court;
    // Two more empty places on a court for four.
    setPlaces(3);
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, 0, false, false, 0, 0), (Costs{18.00, 10.80, 0, 0, 0}));
    // An unknown member costs nothing.
    EXPECT_EQ(charging().CalculateCosts(4242, 1, 40, 1, 0, false, false, 0, 0), (Costs{0, 0, 0, 0, 0}));
}

TEST_F(ChargingTest, HalfCentsRoundUpAndTheQuoteIsTheCharge)
{
    // 38.5 minutes at 0.50 with 10 % off is 17.325: 17.33; the empty place 3.465: 3.47.
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 38.5, 1, 0, false, false, 0, 0), (Costs{17.33, 3.47, 0, 0, 0}));
    // A tariff held as a single (0.35) counts as its decimal value: 0.315 is 0.32.
    master->station.courts[0].RatePMin[1] = 0.35f;
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 1, 1, 0, false, false, 0, 0)[0], 0.32);
}

TEST_F(ChargingTest, ASessionChargeNeverCreditsAnAccount)
{
    // A discount above 100 % and a negative tariff, written around the rules.
    raw->exec("UPDATE \"CLUBLIST\" SET \"S_Discount\" = 150 WHERE \"Mem_No\" = ?", {kAnn});
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, 0, false, false, 0, 0), (Costs{0, 0, 0, 0, 0}));
    raw->exec("UPDATE \"CLUBLIST\" SET \"S_Discount\" = -20 WHERE \"Mem_No\" = ?", {kAnn});
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, 0, false, false, 0, 0), (Costs{20.00, 4.00, 0, 0, 0}));
    raw->exec("UPDATE \"CLUBLIST\" SET \"S_Discount\" = 150 WHERE \"Mem_No\" = ?", {kBob});
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, kBob, true, false, 0, 0), (Costs{10.00, 0, 0, 0, 0}));
    master->station.courts[0].RatePMin[1] = -0.5f;
    master->station.courts[0].Visitor[1] = -0.1f;
    EXPECT_EQ(charging().CalculateCosts(kCat, 1, 40, 1, 0, false, false, 0, 0), (Costs{0, 0, 0, 0, 0}));
}

TEST_F(ChargingTest, TheRulesHoldDiscountsAndTariffs)
{
    struct Case {
        Dataset *table;
        const char *field;
        double value;
        bool accepted;
    };
    Dataset &members = master->data->ClublistTable();
    Dataset &categories = master->data->CategoryTable();
    Dataset &courts = master->data->CourtsTable();
    raw->exec("INSERT INTO \"Categories\" (\"CodeDesc\", \"Discount\") VALUES ('Junior', 0)");
    categories.refreshTable();
    for (const Case &c : {Case{&members, "S_Discount", 100, true}, Case{&members, "S_Discount", 100.5, false},
                          Case{&members, "S_Discount", -1, false}, Case{&members, "S_Discount", 0, true},
                          Case{&categories, "Discount", 101, false}, Case{&categories, "Discount", 25, true},
                          Case{&courts, "RATEPMIN3", -0.5, false}, Case{&courts, "VISITOR1", -0.1, false},
                          Case{&courts, "BOOKING2", -1, false}, Case{&courts, "PENALTY5", 2.5, true},
                          Case{&courts, "ICANCEL4", 0, true}}) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
        Dataset &table = *c.table;
        table.first();
        table.edit();
        if (c.accepted) {
            EXPECT_NO_THROW(table.fieldByName(QString::fromLatin1(c.field)).setAsDouble(c.value));
            table.post();
        } else {
            EXPECT_THROW(table.fieldByName(QString::fromLatin1(c.field)).setAsDouble(c.value), DatabaseError);
            table.cancel();
        }
    }
}

TEST_F(ChargingTest, SharingWithOpponentsWhoCanAndCannotPay)
{
    // Bob can pay his half (10.00 of 50.00): each pays half at his own discount; no empty place.
    bool share = true;
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, kBob, true, true, 0, 0, &share), (Costs{9.00, 0, 10.00, 0, 0}));
    EXPECT_TRUE(share);
    EXPECT_TRUE(master->errorPanel.isEmpty());

    // Cat has 5.00: she pays nothing and Ann pays both halves; the terminal is told, and its
    // sharing choice is switched off.
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, kCat, true, true, 0, 0, &share), (Costs{18.00, 0, 0, 0, 0}));
    EXPECT_FALSE(share);
    const QString text =
        QStringLiteral("Opponent[1] has insufficient funds to share costs - costs will be charged to member");
    EXPECT_EQ(master->errorPanel, QStringList{text});
    EXPECT_EQ(master->errorSeconds, 10);
    EXPECT_TRUE(anyContains(events(), text.left(40)));

    // The session check gives no sharing choice to clear and shows nothing.
    master->errorPanel.clear();
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, kCat, true, false, 0, 0), (Costs{18.00, 0, 0, 0, 0}));
    EXPECT_TRUE(master->errorPanel.isEmpty());

    // Without sharing the opponent fills the place but pays nothing.
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, kBob, false, false, 0, 0), (Costs{18.00, 0, 0, 0, 0}));
}

TEST_F(ChargingTest, AnOpponentIsNeverChargedMoreThanTheShareTestAllowed)
{
    // Four places; opponent 1 is not a member, so two players share 20.00 and Bob's share is
    // 10.00. With 8.00 to spare he cannot share (a third of the price would have fitted), and
    // Ann pays; the two places not filled by members are charged to her at the visitor rate.
    setPlaces(3);
    raw->exec("UPDATE \"CLUBLIST\" SET \"S_Credit\" = 8 WHERE \"Mem_No\" = ?", {kBob});
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, 9999, true, false, kBob, 0), (Costs{18.00, 7.20, 0, 0, 0}));
    // With 10.00 to spare he shares exactly his 10.00.
    raw->exec("UPDATE \"CLUBLIST\" SET \"S_Credit\" = 10 WHERE \"Mem_No\" = ?", {kBob});
    EXPECT_EQ(charging().CalculateCosts(kAnn, 1, 40, 1, 9999, true, false, kBob, 0), (Costs{9.00, 7.20, 0, 10.00, 0}));
}

TEST_F(ChargingTest, BalanceAndLedgerRowGoTogether)
{
    ASSERT_TRUE(charging().PostCharges(kAnn, 1, -12.345, SessionCharging::kMemberShare, 2, "System", true,
                                       DateTime(at(12, 0))));
    EXPECT_DOUBLE_EQ(credit(kAnn), 87.65);
    EXPECT_EQ(ledger(kAnn), QStringList{"1:-12.35:87.65"});
    EXPECT_DOUBLE_EQ(raw->value("SELECT \"AcceptDate\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?", {kAnn}).toDouble(),
                     kToday);
    EXPECT_EQ(raw->strings(
                  "SELECT \"User\" || '/' || \"Name\" || '/' || \"Court\" || '/' || \"Period\" FROM \"LightsAccount\""),
              QStringList{"System/A Archer/1/2"});

    // A zero amount is a row like any other; a payment does not touch "AcceptDate".
    raw->exec("UPDATE \"CLUBLIST\" SET \"AcceptDate\" = NULL");
    ASSERT_TRUE(charging().PostCharges(kAnn, 1, 0, 7, 1, "", true, DateTime(at(12, 1))));
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-12.35:87.65", "7:0.00:87.65"}));
    EXPECT_TRUE(raw->value("SELECT \"AcceptDate\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?", {kAnn}).isNull());
    EXPECT_EQ(raw->value("SELECT \"User\" FROM \"LightsAccount\" ORDER BY \"Id\" DESC").toString(), "Unknown");

    // An unknown member: nothing.
    EXPECT_FALSE(charging().PostCharges(4242, 1, -5, 1, 1, "System", true, DateTime(at(12, 2))));
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM \"LightsAccount\"").toInt(), 2);
}

TEST_F(ChargingTest, ALedgerRowThatCannotBeWrittenLeavesTheBalanceAlone)
{
    breakInserts("LightsAccount");
    EXPECT_THROW(charging().PostCharges(kAnn, 1, -10, 1, 1, "System", true, DateTime(at(12, 0))), DatabaseError);
    EXPECT_DOUBLE_EQ(credit(kAnn), 100.0);
    EXPECT_TRUE(ledger(kAnn).isEmpty());
    repairInserts("LightsAccount");
    // The connection is usable again.
    ASSERT_TRUE(charging().PostCharges(kAnn, 1, -10, 1, 1, "System", true, DateTime(at(12, 0))));
    EXPECT_EQ(ledger(kAnn), QStringList{"1:-10.00:90.00"});
}

TEST_F(ChargingTest, DownTimeWithinAPeriod)
{
    struct Case {
        const char *what;
        double downStart, downEnd;  // minutes after 18:00
        float expected;
    };
    const double base = at(18, 0);
    const auto m = [base](double minutes) { return base + minutes / 1440.0; };
    for (const Case &c :
         {Case{"90 s inside", 10, 11.5, 1.5f}, Case{"30 s inside (ignored)", 10, 10.5, 0.0f},
          Case{"over the start", -5, 3, 3.0f}, Case{"over the end", 38, 50, 2.0f},
          Case{"over the whole session", -10, 60, 40.0f}, Case{"before", -20, -5, 0.0f}, Case{"after", 41, 45, 0.0f},
          Case{"ends at the start", -5, 0, 0.0f}, Case{"starts at the end", 40, 45, 0.0f}}) {
        raw->exec("DELETE FROM \"DownTime\"");
        raw->exec("INSERT INTO \"DownTime\" (\"Start Time\", \"End Time\") VALUES (?, ?)",
                  {m(c.downStart), m(c.downEnd)});
        EXPECT_NEAR(charging().CheckForDownTime(DateTime(m(0)), DateTime(m(40))), c.expected, 1e-3) << c.what;
    }
    // Two short stops that add up to more than a minute count together.
    raw->exec("DELETE FROM \"DownTime\"");
    raw->exec("INSERT INTO \"DownTime\" (\"Start Time\", \"End Time\") VALUES (?, ?), (?, ?)",
              {m(5), m(5.75), m(20), m(20.75)});
    EXPECT_NEAR(charging().CheckForDownTime(DateTime(m(0)), DateTime(m(40))), 1.5, 1e-3);
    // A stop without a start time counts from the beginning of time; one without an end, not at all.
    raw->exec("DELETE FROM \"DownTime\"");
    raw->exec("INSERT INTO \"DownTime\" (\"Start Time\", \"End Time\") VALUES (NULL, ?), (?, NULL)", {m(3), m(20)});
    EXPECT_NEAR(charging().CheckForDownTime(DateTime(m(0)), DateTime(m(40))), 3.0, 1e-3);
}

}  // namespace
