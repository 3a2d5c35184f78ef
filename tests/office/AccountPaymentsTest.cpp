/*
 * Tests the office's payment routines against the database: how a subscription payment is split
 * over a member's balances, what it writes to the ledger, when the change stamps are written,
 * which inputs are refused, and how rows of the lights account are reversed. The fixture empties
 * the lights account and the events table before each test and adds helpers that insert lights
 * rows directly and count them by type. Results are read back through raw SQL, so each check sees
 * what was stored rather than what a dataset holds in memory.
 */
#include "OfficeRig.h"

#include "database/WriteTransaction.h"

#include "platform/RoundDecimal.h"

#include <stdexcept>

class AccountPaymentsTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        // Emptying both tables makes row counts and event lists start from zero in every test.
        raw->exec(QStringLiteral("DELETE FROM \"LightsAccount\""));
        raw->exec(QStringLiteral("DELETE FROM \"Events\""));
    }
    AccountPayments &payments() { return a->office->payments(); }
    double money(int memNo, const QString &field) { return memberValue(memNo, field).toDouble(); }
    // Inserts a lights row dated today by the test clock, for court 2 and period 1, and returns
    // the largest Id read right after the insert, which is the new row's.
    qint64 addLightsRow(int memNo, double amount, int type, bool reversed = false)
    {
        raw->exec(QStringLiteral(
                      "INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                      "\"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") "
                      "VALUES (?, ?, 'J Adams', ?, 0, ?, 'System', 2, 1, ?)"),
                  {clock.now().days(), memNo, amount, type, reversed ? 1 : 0});
        return raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"LightsAccount\"")).toLongLong();
    }
    int lightsRows(int type)
    {
        return raw->value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = ?"), {type}).toInt();
    }
};

// A payment made inside another routine's write stamps the register and the ledger when that
// write commits, and nothing when it rolls back.
TEST_F(AccountPaymentsTest, APaymentInsideAnotherWriteIsStampedByItsCommit)
{
    // Reads the Last Modified stamp of one row of the Tables table, in the same day units as
    // clock.now().days().
    const auto stamp = [this](int id) {
        return raw->value(QStringLiteral("SELECT \"Last Modified\" FROM \"Tables\" WHERE \"Id\" = ?"), {id}).toDouble();
    };
    addMember(1001, QStringLiteral("Adams"));
    // The rolled-back pass runs first, so the committed pass starts from stamps the rollback must
    // have left alone.
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        const double before[2] = {stamp(18), stamp(20)};
        // Advancing the clock makes any new stamp differ from the one read before.
        clock.advanceSeconds(10);
        {
            WriteTransaction routine(a->data->ADOConnection());
            ASSERT_TRUE(payments().PostSubsPaymentByNumber(1001, ptSubsPayment, QStringLiteral("CLERK"), 25));
            EXPECT_DOUBLE_EQ(stamp(18), before[0]);  // not before the routine's write is kept
            if (kept)
                routine.commit();
        }
        // Leaving the block ends the WriteTransaction; without commit() the payment is rolled back
        // and both stamps keep their earlier values.
        EXPECT_DOUBLE_EQ(stamp(18), kept ? clock.now().days() : before[0]);
        EXPECT_DOUBLE_EQ(stamp(20), kept ? clock.now().days() : before[1]);
    }
}

// The allocation: last year's balance first, the levies in order, an overpayment as negative interest.
TEST_F(AccountPaymentsTest, PaymentIsAllocatedOverLastYearLeviesThenInterest)
{
    struct Case {
        const char *what;
        double subsOut, payOut, inv1, pay1, inv2, pay2, interest;
        double amount;
        double wantPayOut, wantPay1, wantPay2, wantInterest;
        int wantRows;  // ledger rows: the payment and one per changed field
    };
    // Each case gives the balances, the amount, then the expected values: 120 clears the 50 owed
    // from last year (PayOut 50) and puts 70 on levy 1; 200 leaves 50 after 50 and 100, which
    // becomes Interest -50 and a fourth ledger row; levy 1 with 50 invoiced and 80 paid is
    // skipped, so 25 goes to levy 2; with 100 owed and 60 paid last year, 30 more makes PayOut 90.
    const std::vector<Case> cases = {
        {"part of last year and levy 1", -50, 0, 100, 0, 0, 0, 0, 120, 50, 70, 0, 0, 3},
        {"overpayment becomes a credit", -50, 0, 100, 0, 0, 0, 0, 200, 50, 100, 0, -50, 4},
        {"nothing owed: all to interest", 0, 0, 0, 0, 0, 0, 10, 30, 0, 0, 0, -20, 2},
        {"levy already overpaid gets nothing", 0, 0, 50, 80, 40, 0, 0, 25, 0, 80, 25, 0, 2},
        {"last year partly paid", -100, 60, 0, 0, 0, 0, 0, 30, 90, 0, 0, 0, 2},
        {"cents without float residue", 0, 0, 0.1, 0, 0.2, 0, 0, 0.3, 0, 0.1, 0.2, 0, 3},
    };
    int memNo = 20000;
    // A new member number per case and an emptied SubsAccount keep each case's rows and balances
    // apart.
    for (const Case &c : cases) {
        ++memNo;
        raw->exec(QStringLiteral("DELETE FROM \"SubsAccount\""));
        const qint64 id = addMember(memNo, QStringLiteral("Adams"));
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"SubsOut\" = ?, \"PayOut\" = ?, \"InvMisc1\" = ?, "
                                 "\"PayMisc1\" = ?, \"InvMisc2\" = ?, \"PayMisc2\" = ?, \"Interest\" = ? "
                                 "WHERE \"Mem_No\" = ?"),
                  {c.subsOut, c.payOut, c.inv1, c.pay1, c.inv2, c.pay2, c.interest, memNo});
        // The balance implied by the fields: credits minus invoices and interest; the new Amount
        // must be that plus the payment, rounded to cents.
        const double before = c.subsOut + c.payOut - c.inv1 + c.pay1 - c.inv2 + c.pay2 - c.interest;
        const auto row = payments().PostSubsPayment(id, ptSubsPayment, QStringLiteral("CLERK"), c.amount);
        ASSERT_TRUE(row) << c.what;
        EXPECT_DOUBLE_EQ(money(memNo, QStringLiteral("PayOut")), c.wantPayOut) << c.what;
        EXPECT_DOUBLE_EQ(money(memNo, QStringLiteral("PayMisc1")), c.wantPay1) << c.what;
        EXPECT_DOUBLE_EQ(money(memNo, QStringLiteral("PayMisc2")), c.wantPay2) << c.what;
        EXPECT_DOUBLE_EQ(money(memNo, QStringLiteral("Interest")), c.wantInterest) << c.what;
        EXPECT_DOUBLE_EQ(money(memNo, QStringLiteral("Amount")), RoundDecimal(before + c.amount, 2)) << c.what;
        EXPECT_EQ(ledgerRows(), c.wantRows) << c.what;
        // The returned row is the payment's own row, with the balance before it.
        QSqlQuery q(raw->db());
        q.prepare(
            QStringLiteral("SELECT \"FieldName\", \"PostAmount\", \"NettAmount\", \"Type\", \"Operator\", \"Date\" "
                           "FROM \"SubsAccount\" WHERE \"Id\" = ?"));
        q.addBindValue(row->Id);
        ASSERT_TRUE(q.exec() && q.next()) << c.what;
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("PAYMENT"));
        EXPECT_DOUBLE_EQ(q.value(1).toDouble(), c.amount);
        EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 0.0) << "the stored balance before the payment";
        EXPECT_EQ(q.value(3).toInt(), ptSubsPayment);
        EXPECT_EQ(q.value(4).toString(), QStringLiteral("CLERK"));
        EXPECT_DOUBLE_EQ(q.value(5).toDouble(), clock.now().days());
    }
}

TEST_F(AccountPaymentsTest, PaymentRefusesNonPositiveAmountsAndUnknownMembersAndLeavesPendingEditsAlone)
{
    const qint64 adams = addMember(20001, QStringLiteral("Adams"));
    addMember(20002, QStringLiteral("Brown"));
    // 0.004 is less than a cent and is refused like zero and negative amounts.
    for (double amount : {0.0, -5.0, 0.004})
        EXPECT_THROW(payments().PostSubsPayment(adams, ptSubsPayment, QStringLiteral("CLERK"), amount),
                     std::invalid_argument);
    // An unknown member number or record id gives an empty result rather than an exception, and
    // writes no ledger row.
    EXPECT_FALSE(payments().PostSubsPaymentByNumber(29999, ptSubsPayment, QStringLiteral("CLERK"), 10));
    EXPECT_FALSE(payments().PostSubsPayment(adams + 100, ptSubsPayment, QStringLiteral("CLERK"), 10));
    EXPECT_EQ(ledgerRows(), 0);

    // An office edit of another member stays pending and unposted.
    goToMember(*a, 20002);
    a->members().edit();
    a->members().fieldByName(QStringLiteral("Surname")).setValue(QStringLiteral("Typed"));
    // Posting for Adams must neither post nor drop the open edit of Brown: the dataset stays in
    // Edit and the database still holds Brown.
    ASSERT_TRUE(payments().PostSubsPayment(adams, ptSubsPayment, QStringLiteral("CLERK"), 10));
    EXPECT_EQ(a->members().state(), Dataset::State::Edit);
    EXPECT_EQ(memberValue(20002, QStringLiteral("Surname")).toString(), QStringLiteral("Brown"));
    // Adams owes nothing, so the whole 10 goes to Interest as -10.
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("Interest")), -10);
    a->members().cancel();
}

TEST_F(AccountPaymentsTest, ReversalPostsTheNegatedAmountOnceAndSkipsReversalsAndMarkers)
{
    addMember(10001, QStringLiteral("Adams"));
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Credit\" = 20 WHERE \"Mem_No\" = 10001"));
    // The description stored for code 1 is the text the event check below expects.
    raw->exec(QStringLiteral("DELETE FROM \"PayType\" WHERE \"Code\" = 1"));
    raw->exec(QStringLiteral("INSERT INTO \"PayType\" (\"Code\", \"Description\") VALUES (1, 'Session charge')"));
    const qint64 charge = addLightsRow(10001, -12.5, ptSessionCharge);
    const qint64 payment = addLightsRow(10001, 30, ptTerminalPayment);
    const qint64 done = addLightsRow(10001, -4, ptSessionCharge, true);
    const qint64 reversal = addLightsRow(10001, 5, 25);
    const qint64 marker = addLightsRow(10001, 0, ptMonthlyBalance);
    const qint64 nothing = addLightsRow(10001, 0, ptSessionCharge);  // a session of 0.00

    // Of the seven ids only the charge and the payment qualify; the already reversed row, the type
    // 25 row, the monthly marker, the zero-amount charge and the id that does not exist are
    // skipped.
    const auto result = payments().ReverseLightsRows({charge, payment, done, reversal, marker, nothing, 999999},
                                                     QStringLiteral("CLERK"));
    EXPECT_EQ(result.Reversed, 2);
    EXPECT_EQ(result.Skipped, 5);
    // The charge is reversed by a type 21 row of +12.5, and the payment's reversal adds a second
    // type 25 row beside the one inserted above.
    EXPECT_EQ(lightsRows(21), 1);
    EXPECT_EQ(lightsRows(25), 2);
    EXPECT_DOUBLE_EQ(
        raw->value(QStringLiteral("SELECT \"Amount\" FROM \"LightsAccount\" WHERE \"Type\" = 21")).toDouble(), 12.5);
    // The credit moves by the negated amounts: 20 + 12.5 - 30 = 2.5.
    EXPECT_DOUBLE_EQ(money(10001, QStringLiteral("S_Credit")), 20 + 12.5 - 30);
    for (qint64 id : {charge, payment})
        EXPECT_TRUE(
            raw->value(QStringLiteral("SELECT \"Reversed\" FROM \"LightsAccount\" WHERE \"Id\" = ?"), {id}).toBool());
    for (qint64 id : {reversal, nothing})
        EXPECT_FALSE(
            raw->value(QStringLiteral("SELECT \"Reversed\" FROM \"LightsAccount\" WHERE \"Id\" = ?"), {id}).toBool());
    // One event per reversal, the first naming the pay type's description.
    const QVariantList events = raw->column(QStringLiteral("SELECT \"Description\" FROM \"Events\" ORDER BY \"Id\""));
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].toString().contains(QStringLiteral("Reversal: Session charge dated ")))
        << events[0].toString().toStdString();

    // A second station, or a stale grid, reversing the same rows posts nothing more.
    b = std::make_unique<OfficeStation>(clock, club->path(), false, QStringLiteral("OFFICE2"));
    ASSERT_TRUE(b->start());
    const auto again = b->office->payments().ReverseLightsRows({charge, payment}, QStringLiteral("CLERK2"));
    EXPECT_EQ(again.Reversed, 0);
    EXPECT_EQ(lightsRows(21) + lightsRows(25), 3);
    EXPECT_DOUBLE_EQ(money(10001, QStringLiteral("S_Credit")), 2.5);
}

TEST_F(AccountPaymentsTest, ReversalOfAMissingMemberFlagsOnlyAndLowLevelsAreRefused)
{
    // Member 30001 is never added.
    const qint64 orphan = addLightsRow(30001, -8, ptSessionCharge);
    const auto result = payments().ReverseLightsRows({orphan}, QStringLiteral("CLERK"));
    // Without a member the row is only flagged as reversed and no reversal row is posted.
    EXPECT_EQ(result.MemberMissing, 1);
    EXPECT_EQ(lightsRows(21), 0);
    EXPECT_TRUE(
        raw->value(QStringLiteral("SELECT \"Reversed\" FROM \"LightsAccount\" WHERE \"Id\" = ?"), {orphan}).toBool());

    addMember(10001, QStringLiteral("Adams"));
    const qint64 charge = addLightsRow(10001, -8, ptSessionCharge);
    // A user of level 2 is refused: nothing is posted and the row stays unflagged.
    a->station.CurrentUser.Level = 2;
    EXPECT_TRUE(payments().ReverseLightsRows({charge}, QStringLiteral("CLERK")).Refused);
    EXPECT_EQ(lightsRows(21), 0);
    EXPECT_FALSE(
        raw->value(QStringLiteral("SELECT \"Reversed\" FROM \"LightsAccount\" WHERE \"Id\" = ?"), {charge}).toBool());
}
