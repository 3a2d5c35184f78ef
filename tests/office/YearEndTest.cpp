#include "OfficeRig.h"

#include "database/WriteTransaction.h"
#include "office/AccountPayments.h"
#include "office/YearEnd.h"
#include "platform/Money.h"

// The year end on a small club: the backups and the lock recorded, the questions answered from
// the script.
class YearEndTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        raw->exec(QStringLiteral("DELETE FROM \"Logbook\""));
        bindRoutineHooks(yearEnd().hooks());
    }
    YearEnd &yearEnd() { return a->office->yearEnd(); }
    void setMoney(int memNo, double subsOut, double inv1, double pay1, double interest)
    {
        const double amount = subsOut - inv1 + pay1 - interest;
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"SubsOut\" = ?, \"InvMisc1\" = ?, \"PayMisc1\" = ?, "
                                 "\"Interest\" = ?, \"Amount\" = ?, \"PostDated\" = 1, \"DebitOrder\" = 1 "
                                 "WHERE \"Mem_No\" = ?"),
                  {subsOut, inv1, pay1, interest, amount, memNo});
    }
    double money(int memNo, const QString &field) { return memberValue(memNo, field).toDouble(); }
    QStringList ledger(int memNo)
    {
        QStringList rows;
        for (const QStringList &row : rowTexts(*raw,
                                               QStringLiteral("SELECT \"FieldName\", \"Type\", \"PreAmount\", "
                                                              "\"PostAmount\", \"NettAmount\" FROM \"SubsAccount\" "
                                                              "WHERE \"Mem_No\" = ? ORDER BY \"Id\""),
                                               {memNo}))
            rows << row.join(u' ');
        return rows;
    }
    QStringList logbook()
    {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    }
    bool logged(const QString &text)
    {
        for (const QString &line : logbook())
            if (line.endsWith(text))
                return true;
        return false;
    }
    void runBalance()
    {
        a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
        ASSERT_TRUE(yearEnd().CalculateOutstandingSubs1Click());
        clock.advanceMs(60000);
    }
    void deleteMember(int memNo)
    {
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"DelDate\" = ? WHERE \"Mem_No\" = ?"),
                  {clock.now().days() - 10, memNo});
    }
};

// The carry-over leaves each balance whole as last year's balance, with its two ledger rows only;
// deleted members are carried over too.
TEST_F(YearEndTest, CarryOverMovesTheBalanceIntoLastYearWithItsTwoRows)
{
    addMember(20001, QStringLiteral("Adams"));
    addMember(20002, QStringLiteral("Baker"));
    setMoney(20001, -100, 300, 250, 10);  // balance -160
    setMoney(20002, 40, 0, 0, 0);
    deleteMember(20002);
    a->state().AuditChanges = true;

    runBalance();

    EXPECT_EQ(a->dialogs.texts(),
              (QStringList{YearEnd::kBalanceQuestion, YearEnd::kBalanceConfirm, YearEnd::kBalanceComplete}));
    EXPECT_EQ(backups, QStringList{QStringLiteral("2 EOY Balance")});
    EXPECT_EQ(a->lockCalls, (std::vector<bool>{true, false}));
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("SubsOut")), -160);
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("Amount")), -160);
    for (const char *field : {"PayOut", "InvMisc1", "PayMisc1", "Interest", "PostDated", "DebitOrder"})
        EXPECT_DOUBLE_EQ(money(20001, QString::fromLatin1(field)), 0) << field;
    EXPECT_EQ(ledger(20001), (QStringList{QStringLiteral("BALANCE 115 0.0 0.0 -160.0"),
                                          QStringLiteral("SUBSOUT 100 0.0 -160.0 -160.0")}));
    EXPECT_DOUBLE_EQ(money(20002, QStringLiteral("SubsOut")), 40);
    EXPECT_EQ(ledger(20002).size(), 2);
    EXPECT_TRUE(logged(YearEnd::kBalanceStart));
    EXPECT_TRUE(logged(YearEnd::kBalanceEnd));
    EXPECT_TRUE(a->state().AuditChanges);
    // The register's cursor shows the new values.
    goToMember(*a, 20001);
    EXPECT_DOUBLE_EQ(a->members().fieldByName(QStringLiteral("SubsOut")).asDouble(), -160);
}

// Anything but Yes to either question, or a backup that fails, changes nothing.
TEST_F(YearEndTest, NoToAQuestionOrAFailedBackupChangesNothing)
{
    addMember(20001, QStringLiteral("Adams"));
    setMoney(20001, -100, 300, 250, 10);
    struct Case {
        const char *what;
        std::deque<Dialogs::Answer> answers;
        bool backup;
        int backups;
    } cases[] = {
        {"no at once", {Dialogs::Answer::No}, true, 0},
        {"no to the confirmation", {Dialogs::Answer::Yes, Dialogs::Answer::No}, true, 0},
        {"backup fails", {Dialogs::Answer::Yes, Dialogs::Answer::Yes}, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        backups.clear();
        a->lockCalls.clear();
        backupWorks = c.backup;
        a->dialogs.answers = c.answers;
        a->dialogs.shown.clear();
        EXPECT_FALSE(yearEnd().CalculateOutstandingSubs1Click());
        EXPECT_EQ(backups.size(), c.backups);
        EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("SubsOut")), -100);
        EXPECT_EQ(ledgerRows(), 0);
        EXPECT_FALSE(a->station.UserInterfaceLocked);
        EXPECT_FALSE(logged(YearEnd::kBalanceStart));
        if (!c.backup) {
            EXPECT_EQ(a->dialogs.texts().last(), kOfficeRoutineNoBackup);
        }
    }
}

// Levies marked annual are raised from the member's category with their ledger rows; the others
// keep their amounts; deleted members and members without a category get nothing.
TEST_F(YearEndTest, NewYearLeviesComeFromTheCategoryForAnnualLeviesOnly)
{
    TParameters &p = a->station.parameters;
    p.LevyAnnual[1] = p.LevyAnnual[3] = true;
    addCategory(QStringLiteral("A"), QStringLiteral("M"), {300, 200, 50});
    addMember(20001, QStringLiteral("Adams"), QStringLiteral("M"), QStringLiteral("A "));
    addMember(20002, QStringLiteral("Baker"), QStringLiteral("M"), QStringLiteral("A"));
    addMember(20003, QStringLiteral("Cole"), QStringLiteral("F"), QStringLiteral("A"));  // no A/F category
    deleteMember(20002);
    runBalance();
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"InvMisc2\" = 77, \"Amount\" = -77 WHERE \"Mem_No\" = 20001"));

    a->dialogs.shown.clear();
    a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    ASSERT_TRUE(yearEnd().TransferSubsAmounts1Click());

    EXPECT_EQ(a->dialogs.texts(), (QStringList{YearEnd::kSubsQuestion, YearEnd::kSubsConfirm, YearEnd::kSubsComplete}));
    EXPECT_EQ(backups.last(), QStringLiteral("2 EOY Subs"));
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("InvMisc1")), 300);
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("InvMisc2")), 77);
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("InvMisc3")), 50);
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("Amount")), -427);
    EXPECT_EQ(ledger(20001).mid(2), (QStringList{QStringLiteral("InvMisc1 107 0.0 300.0 -377.0"),
                                                 QStringLiteral("InvMisc3 109 0.0 50.0 -427.0")}));
    EXPECT_DOUBLE_EQ(money(20002, QStringLiteral("InvMisc1")), 0);  // deleted
    EXPECT_DOUBLE_EQ(money(20003, QStringLiteral("InvMisc1")), 0);  // no category
    EXPECT_TRUE(logged(YearEnd::kSubsNoCategory + QStringLiteral("[20003] J Cole")));
    EXPECT_TRUE(logged(YearEnd::kSubsEnd));
}

// The levies are raised after the carry-over of the same year end; out of order the operator is
// shown the unpaid levies the raising would drop, and No leaves everything as it was.
TEST_F(YearEndTest, RaisingBeforeTheCarryOverNamesTheLeviesItWouldDrop)
{
    TParameters &p = a->station.parameters;
    p.LevyAnnual[1] = true;
    addCategory(QStringLiteral("A"), QStringLiteral("M"), {300});
    addMember(20001, QStringLiteral("Adams"));
    addMember(20002, QStringLiteral("Baker"));
    setMoney(20001, 0, 100, 40, 0);   // 60 of levy 1 unpaid
    setMoney(20002, 0, 100, 100, 0);  // paid

    // Never carried over: asked, with the unpaid levy named; No stops before the questions.
    EXPECT_FALSE(yearEnd().BalanceTransferredSinceLastSubs());
    const QString dropped = QStringLiteral("[20001] J Adams: Levy 1 ") + CurrencyText(60.0);
    EXPECT_EQ(yearEnd().DroppedLevies(), QStringList{dropped});
    a->dialogs.answers = {Dialogs::Answer::No};
    EXPECT_FALSE(yearEnd().TransferSubsAmounts1Click());
    EXPECT_EQ(a->dialogs.texts(), QStringList{YearEnd::kSubsOutOfOrder.arg(dropped)});
    EXPECT_TRUE(backups.isEmpty());
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("InvMisc1")), 100);

    // In order: carried over, then raised without the extra question.
    runBalance();
    EXPECT_TRUE(yearEnd().BalanceTransferredSinceLastSubs());
    a->dialogs.shown.clear();
    a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    ASSERT_TRUE(yearEnd().TransferSubsAmounts1Click());
    EXPECT_EQ(a->dialogs.shown.front().text, YearEnd::kSubsQuestion);
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("SubsOut")), -60);
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("Amount")), -360);
    clock.advanceMs(60000);

    // A second raising in the same year end is out of order again: the new levies are unpaid.
    EXPECT_FALSE(yearEnd().BalanceTransferredSinceLastSubs());
    a->dialogs.shown.clear();
    a->dialogs.answers = {Dialogs::Answer::No};
    EXPECT_FALSE(yearEnd().TransferSubsAmounts1Click());
    EXPECT_TRUE(
        a->dialogs.shown.front().text.contains(QStringLiteral("[20002] J Baker: Levy 1 ") + CurrencyText(300.0)));
}

// A member that cannot be written stops the run: his ledger rows go with his row, the members
// before him keep theirs, AuditChanges is back, the interface unlocked.
TEST_F(YearEndTest, AMemberThatCannotBeWrittenStopsTheRunWithNothingOfHimWritten)
{
    addMember(20001, QStringLiteral("Adams"));
    addMember(20002, QStringLiteral("Baker"));
    addMember(20003, QStringLiteral("Cole"));
    for (int memNo : {20001, 20002, 20003})
        setMoney(memNo, 10, 0, 0, 0);
    raw->refuseWrites(QStringLiteral("Stuck"), QStringLiteral("UPDATE"), QStringLiteral("CLUBLIST"),
                      QStringLiteral("member row locked"), QStringLiteral("OLD.\"Mem_No\" = 20002"));
    a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    EXPECT_FALSE(yearEnd().CalculateOutstandingSubs1Click());

    EXPECT_EQ(ledger(20001).size(), 2);
    EXPECT_TRUE(ledger(20002).isEmpty());
    EXPECT_TRUE(ledger(20003).isEmpty());
    EXPECT_DOUBLE_EQ(money(20003, QStringLiteral("PostDated")), 1);
    ASSERT_FALSE(a->dialogs.texts().isEmpty());
    const QString last = a->dialogs.texts().last();
    EXPECT_TRUE(last.startsWith(QStringLiteral("Year End Routine stopped at member [20002] J Baker")))
        << last.toStdString();
    EXPECT_FALSE(logged(YearEnd::kBalanceEnd));
    EXPECT_TRUE(a->state().AuditChanges);
    EXPECT_FALSE(a->station.UserInterfaceLocked);
    EXPECT_EQ(a->busy.last(), QStringLiteral("hidden"));
}

// The members are written in batches: a batch whose commit fails (a reader holds the file) keeps
// none of its members, and the stop names the batch's first member, the first one not written.
TEST_F(YearEndTest, ACommitThatFailsKeepsNoneOfItsBatchAndNamesItsFirstMember)
{
    skipUnlessSqlite() << "only a reader of an SQLite file holds a commit off";
    addMember(20001, QStringLiteral("Adams"));
    addMember(20002, QStringLiteral("Baker"));
    for (int memNo : {20001, 20002})
        setMoney(memNo, 10, 0, 0, 0);
    const int first = raw->value(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" ORDER BY \"Id\" LIMIT 1")).toInt();
    raw->exec(QStringLiteral("BEGIN"));
    raw->value(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\""));  // a read in progress elsewhere

    QString error;
    EXPECT_FALSE(yearEnd().CalcOutstandingSubs(&error));
    raw->exec(QStringLiteral("ROLLBACK"));
    EXPECT_TRUE(error.startsWith(QStringLiteral("[%1] ").arg(first))) << error.toStdString();
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\"")).toInt(), 0);
    EXPECT_DOUBLE_EQ(money(20001, QStringLiteral("PostDated")), 1);
    EXPECT_TRUE(a->state().AuditChanges);

    error.clear();
    EXPECT_TRUE(yearEnd().CalcOutstandingSubs(&error)) << error.toStdString();
    EXPECT_EQ(ledger(20002).size(), 2);
    EXPECT_DOUBLE_EQ(money(20002, QStringLiteral("SubsOut")), 10);
}

// The window (and with it the court loop's passes) is served between the batches of members,
// never inside a member's write, where a pass's writes would share the member's fate.
TEST_F(YearEndTest, TheWindowIsServedOnlyOutsideTheWrites)
{
    for (int n = 0; n < 3; ++n)
        addMember(20001 + n, QStringLiteral("Member%1").arg(n));
    int served = 0;
    int servedInsideAWrite = 0;
    a->station.waitMilliSec = [&](int) {
        ++served;
        if (WriteTransaction::active(a->data->ADOConnection()))
            ++servedInsideAWrite;
    };
    runBalance();
    EXPECT_EQ(servedInsideAWrite, 0) << served << " times served";
}

// The routines check the operator themselves: levels 0 and 1 on the master only.
TEST_F(YearEndTest, OnlyLevelsZeroAndOneOnTheMasterRunTheYearEnd)
{
    addMember(20001, QStringLiteral("Adams"));
    struct Case {
        int level;
        bool master;
    } cases[] = {{2, true}, {3, true}, {1, false}};
    for (const Case &c : cases) {
        a->station.CurrentUser.Level = c.level;
        a->station.isMaster = c.master;
        a->dialogs.shown.clear();
        a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
        EXPECT_FALSE(yearEnd().CalculateOutstandingSubs1Click());
        EXPECT_FALSE(yearEnd().TransferSubsAmounts1Click());
        EXPECT_EQ(a->dialogs.texts(), (QStringList{kOfficeRoutineNotPermitted, kOfficeRoutineNotPermitted}));
    }
    EXPECT_TRUE(backups.isEmpty());
}
