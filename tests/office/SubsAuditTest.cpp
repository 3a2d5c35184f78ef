/*
 * Tests the audit ledger that posting a member's money fields writes to "SubsAccount", and the
 * rules behind it: SubsAudit::Difference, SubsAudit::LabelBit, UpdateMemberSubs and ProrataSubs.
 * The fixture inserts member 10001 and moves the register onto him. change() puts the dataset into
 * edit and sets one field. ledger() reads back every row the post wrote, in insertion order. The
 * tests show that rows appear only at post(), that cancel() and a failed ledger insert leave the
 * stored member as it was, and that a refused ledger write keeps the edit open.
 */
#include "OfficeRig.h"
#include "database/SubsBalance.h"

using Answer = Dialogs::Answer;

namespace {

// One "SubsAccount" row as ledger() reads it; difference stays a QVariant so a null Difference can
// be told apart from 0.
struct LedgerRow {
    QString field;
    double pre;
    double post;
    double nett;
    QVariant difference;
    int type;
    QString operatorName;
};

}  // namespace

class SubsAuditTest : public OfficeTest {
protected:
    // The inserted amounts give a starting balance of 0 (SubsOut 100 - InvMisc1 250 + PayMisc1
    // 150), which BalanceAndTheSpecimenPayment checks.
    void SetUp() override
    {
        OfficeTest::SetUp();
        raw->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"Sex\", \"Type\", "
                                 "\"SubsOut\", \"InvMisc1\", \"PayMisc1\", \"Labelbit\", \"S_Code\") "
                                 "VALUES (10001, 'Adams', 'Jo', 'M', 'A', 100, 250, 150, 0, 4321)"));
        goToMember(*a, 10001);
    }
    // Columns 7 and 8 are only checked, not kept: every row must be for 10001 and carry the name
    // built from First and Surname.
    std::vector<LedgerRow> ledger()
    {
        std::vector<LedgerRow> rows;
        QSqlQuery q(raw->db());
        q.exec(QStringLiteral("SELECT \"FieldName\", \"PreAmount\", \"PostAmount\", \"NettAmount\", \"Difference\", "
                              "\"Type\", \"Operator\", \"Mem_No\", \"Name\" FROM \"SubsAccount\" ORDER BY \"Id\""));
        while (q.next()) {
            EXPECT_EQ(q.value(7).toInt(), 10001);
            EXPECT_EQ(q.value(8).toString(), QStringLiteral("J Adams"));
            rows.push_back({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(),
                            q.value(4), q.value(5).toInt(), q.value(6).toString()});
        }
        return rows;
    }
    // Calls edit() only from Browse, so several changes collect in one edit and are written by a
    // single post().
    void change(const QString &field, const QVariant &value)
    {
        Dataset &m = a->members();
        if (m.state() == Dataset::State::Browse)
            m.edit();
        m.fieldByName(field).setValue(value);
    }
};

TEST_F(SubsAuditTest, EachAuditedFieldWritesOneRowWithItsPayTypeWhenPosted)
{
    struct Case {
        QString field;
        int type;
        double difference;  // of a change from its stored value to 40
    };
    // Differences from SetUp's stored values: PayOut 0 to 40 is +40 (type 118), Interest 0 to 40
    // is -40 (113), PayMisc1 150 to 40 is -110, InvMisc1 250 to 40 is +210.
    std::vector<Case> cases = {{QStringLiteral("PayOut"), 118, 40}, {QStringLiteral("Interest"), 113, -40}};
    for (int n = 1; n <= 6; ++n) {
        // PayMisc n takes type 100+n and InvMisc n takes 106+n; a rise in a payment counts
        // positive and a rise in an invoice counts negative.
        cases.push_back({QStringLiteral("PayMisc%1").arg(n), 100 + n, n == 1 ? -110.0 : 40.0});
        cases.push_back({QStringLiteral("InvMisc%1").arg(n), 106 + n, n == 1 ? 210.0 : -40.0});
    }
    for (const Case &c : cases) {
        // Each case starts from an empty ledger and a re-read cursor, so exactly one row belongs
        // to this field.
        raw->exec(QStringLiteral("DELETE FROM \"SubsAccount\""));
        goToMember(*a, 10001);
        const double before = a->members().fieldByName(c.field).asDouble();
        change(c.field, 40.0);
        EXPECT_EQ(ledgerRows(), 0) << "nothing is written before the post";
        // Amount is read after the change but before post(): the balance is recalculated during
        // the edit, and NettAmount must hold that figure.
        const double balance = a->members().fieldByName(QStringLiteral("Amount")).asDouble();
        a->members().post();
        const std::vector<LedgerRow> rows = ledger();
        ASSERT_EQ(rows.size(), 1u) << c.field.toStdString();
        EXPECT_EQ(rows[0].field, c.field);
        EXPECT_DOUBLE_EQ(rows[0].pre, before);
        EXPECT_DOUBLE_EQ(rows[0].post, 40.0);
        EXPECT_DOUBLE_EQ(rows[0].nett, balance);
        EXPECT_EQ(rows[0].type, c.type);
        EXPECT_DOUBLE_EQ(rows[0].difference.toDouble(), c.difference) << c.field.toStdString();
        EXPECT_EQ(rows[0].operatorName, QStringLiteral("CLERK"));
        // Put the stored value back for the next case, without an audit.
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"%1\" = ?").arg(c.field),
                  {c.field == QLatin1String("InvMisc1")   ? QVariant(250)
                   : c.field == QLatin1String("PayMisc1") ? QVariant(150)
                                                          : QVariant()});
    }
}

TEST_F(SubsAuditTest, BalanceAndTheSpecimenPayment)
{
    EXPECT_DOUBLE_EQ(SubsBalance(a->members()), 0.0);
    change(QStringLiteral("PayMisc2"), 100);
    // The recalculation happens on the edit itself: 0 + 100 paid gives 100 before anything is
    // posted.
    EXPECT_DOUBLE_EQ(a->members().fieldByName(QStringLiteral("Amount")).asDouble(), 100.0);
    a->members().post();
    const std::vector<LedgerRow> rows = ledger();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].pre, 0);
    EXPECT_DOUBLE_EQ(rows[0].post, 100);
    EXPECT_DOUBLE_EQ(rows[0].nett, 100);
    EXPECT_EQ(rows[0].type, 102);
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("Amount")).toDouble(), 100.0);
}

TEST_F(SubsAuditTest, NoRowForTheSameAmountOrACancelledEdit)
{
    // Both fields are set to the amounts already stored, one of them as the text "150.00"; neither
    // makes a row.
    change(QStringLiteral("InvMisc1"), 250.0);
    change(QStringLiteral("PayMisc1"), QStringLiteral("150.00"));
    a->members().post();
    EXPECT_EQ(ledgerRows(), 0);

    // cancel() drops the pending 175, so no row is written and the stored 150 stays.
    change(QStringLiteral("PayMisc1"), 175);
    a->members().cancel();
    EXPECT_EQ(ledgerRows(), 0);
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("PayMisc1")).toDouble(), 150.0);

    // Clearing a field audits the change to 0; the next edit starts from what is stored.
    change(QStringLiteral("PayMisc1"), QVariant());
    a->members().post();
    const std::vector<LedgerRow> rows = ledger();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].pre, 150);
    EXPECT_DOUBLE_EQ(rows[0].post, 0);

    // A change of "SubsOut" alone neither recalculates nor audits.
    change(QStringLiteral("SubsOut"), 500);
    a->members().post();
    EXPECT_EQ(ledgerRows(), 1);
    // The balance without PayMisc1 is 100 - 250 + 0 = -150; the later SubsOut of 500 is not yet
    // counted.
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("Amount")).toDouble(), -150.0);

    // Without AuditChanges the balance still follows, no row is written.
    a->state().AuditChanges = false;
    change(QStringLiteral("PayOut"), 10);
    a->members().post();
    EXPECT_EQ(ledgerRows(), 1);
    // 260 = 500 - 250 + 0 + 10: the SubsOut stored earlier enters the balance once another field
    // recalculates it.
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("Amount")).toDouble(), 260.0);
}

TEST_F(SubsAuditTest, ALedgerRowThatCannotBeWrittenFailsThePost)
{
    // Every INSERT into "SubsAccount" now fails with "ledger closed", so the audit row for the
    // next post cannot be written.
    raw->refuseWrites(QStringLiteral("refuse"), QStringLiteral("INSERT"), QStringLiteral("SubsAccount"),
                      QStringLiteral("ledger closed"));
    change(QStringLiteral("PayMisc1"), 200);
    EXPECT_THROW(a->members().post(), Abort);
    ASSERT_FALSE(a->dialogs.texts().isEmpty());
    EXPECT_TRUE(a->dialogs.texts().last().startsWith(MemberRegister::kLedgerNotWritten.left(40)));
    // The register stays in Edit with the pending 200, so the same post() can be retried after the
    // ledger accepts rows again.
    EXPECT_EQ(a->members().state(), Dataset::State::Edit);
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("PayMisc1")).toDouble(), 150.0);
    // The member row is unchanged too: the ledger row and the member update succeed or fail
    // together.
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("Amount")).toDouble(), 0.0);

    // Once the ledger takes rows again the same edit posts with its row.
    raw->allowWrites(QStringLiteral("refuse"), QStringLiteral("SubsAccount"));
    a->members().post();
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("PayMisc1")).toDouble(), 200.0);
    EXPECT_EQ(ledgerRows(), 1);
}

TEST(SubsAuditRules, DifferenceByPayType)
{
    struct Case {
        int type;
        std::optional<double> expected;  // of 100 -> 130
    };
    // For 100 to 130, types 101-106 and 118 give +30 and types 107-113 give -30; types 100, 114,
    // 115 and 120 give no difference.
    for (const Case &c : std::vector<Case>{{101, 30},
                                           {106, 30},
                                           {107, -30},
                                           {112, -30},
                                           {113, -30},
                                           {118, 30},
                                           {100, std::nullopt},
                                           {115, std::nullopt},
                                           {120, std::nullopt},
                                           {114, std::nullopt}}) {
        EXPECT_EQ(SubsAudit::Difference(c.type, 100, 130), c.expected) << c.type;
    }
}

TEST(SubsAuditRules, CardLabelFlagAtTheThreshold)
{
    struct Case {
        double balance;
        double minimum;
        int current;
        int expected;
    };
    // The flag is set only when the balance is above the minimum in cents; a current value of 2 is
    // kept when the balance is above it and cleared to 0 when it is not.
    for (const Case &c : std::vector<Case>{{0.00, 0, 1, 0},
                                           {0.01, 0, 0, 1},
                                           {0.01, 0, 2, 2},
                                           {-5, 0, 2, 0},
                                           {0.1 + 0.2, double(0.3f), 0, 0},  // equal in cents is not above
                                           {50.01, double(50.0f), 0, 1},
                                           {50.00, double(50.0f), 1, 0}}) {
        EXPECT_EQ(SubsAudit::LabelBit(c.balance, c.minimum, c.current), c.expected)
            << c.balance << " " << c.minimum << " " << c.current;
    }
}

TEST_F(SubsAuditTest, UpdateMemberSubsLedgerSequence)
{
    // Category A/M levies 80, 20, 0, 0, 0 and 5; only levies 1 and 6 are marked annual, so only
    // InvMisc1 and InvMisc6 are raised.
    addCategory(QStringLiteral("A"), QStringLiteral("M"), {80, 20, 0, 0, 0, 5});
    a->station.parameters.LevyAnnual[1] = true;
    a->station.parameters.LevyAnnual[6] = true;
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"SubsOut\" = -150, \"InvMisc1\" = 0, \"PayMisc1\" = 30, "
                             "\"Interest\" = 30, \"Amount\" = -150"));
    goToMember(*a, 10001);
    // The single Yes answers the question UpdateMemberSubs asks before it changes the member.
    a->dialogs.answers = {Answer::Yes};
    ASSERT_TRUE(a->categories().UpdateMemberSubs(false));
    EXPECT_EQ(a->members().state(), Dataset::State::Edit);  // left for the caller to post
    a->members().post();

    const std::vector<LedgerRow> rows = ledger();
    std::vector<std::pair<QString, std::pair<double, double>>> seen;
    for (const LedgerRow &r : rows)
        seen.push_back({r.field, {r.pre, r.post}});
    // Rows come in this order: the outstanding carry-over first, then the cleared payment and
    // interest, then the raised levies.
    const std::vector<std::pair<QString, std::pair<double, double>>> expected = {
        {QStringLiteral("SUBSOUT"), {0, -150}}, {QStringLiteral("PayMisc1"), {30, 0}},
        {QStringLiteral("Interest"), {30, 0}},  {QStringLiteral("InvMisc1"), {0, 80}},
        {QStringLiteral("InvMisc6"), {0, 5}},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(rows[0].type, 100);
    // The SUBSOUT row, type 100, carries no Difference: it is either absent or null.
    EXPECT_FALSE(rows[0].difference.isValid() && !rows[0].difference.isNull());
    // The final balance is -150 carried over, minus 80 and 5 of new levies, giving -235.
    EXPECT_DOUBLE_EQ(rows.back().nett, -235.0);
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("SubsOut")).toDouble(), -150.0);
    // Levy 2 is not annual, so its 20 is never raised.
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("InvMisc2")).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("Amount")).toDouble(), -235.0);
}

TEST_F(SubsAuditTest, ProrataQuestionsAndClamp)
{
    TParameters &p = a->station.parameters;
    p.EndMonth = 2;
    struct Case {
        QDate endOfYear;
        std::vector<Answer> answers;
        double factor;
        int questions;
    };
    // Today is 2024-07-10.
    const std::vector<Case> cases = {
        {QDate(2025, 2, 28), {Answer::Yes}, 1 - 5 / 12.0, 1},
        {QDate(2025, 2, 28), {Answer::No}, 1.0, 1},
        {QDate(2025, 2, 28), {Answer::Cancel}, 1 - 5 / 12.0, 1},   // only No rejects
        {QDate(2024, 2, 28), {Answer::Yes, Answer::Yes}, 0.0, 2},  // 1 - 17/12 held to 0
        {QDate(2024, 2, 28), {Answer::Yes, Answer::No}, 1.0, 2},
        {QDate(2026, 2, 28), {Answer::Yes, Answer::Yes}, 1.0, 2},  // more than 12 months held to 1
    };
    // Each case sets a new year end and a fresh answer script, then counts the questions shown; a
    // second question appears only when the first factor falls outside 0 to 1.
    for (const Case &c : cases) {
        p.EndOfYearDate = DateTime::fromDate(c.endOfYear);
        a->dialogs.shown.clear();
        a->dialogs.answers.assign(c.answers.begin(), c.answers.end());
        // 2025-02-28 gives the factor 1 - 5/12, which is 0.5833, shown as 58.33% in the question
        // checked below.
        EXPECT_NEAR(a->categories().ProrataSubs(), c.factor, 1e-12) << c.endOfYear.toString().toStdString();
        EXPECT_EQ(int(a->dialogs.shown.size()), c.questions);
    }
    p.EndOfYearDate = DateTime::fromDate(QDate(2025, 2, 28));
    a->dialogs.shown.clear();
    a->dialogs.answers = {Answer::Yes};
    a->categories().ProrataSubs();
    EXPECT_EQ(a->dialogs.texts(),
              QStringList{QStringLiteral("The pro-rata adjustment is 58.33% - do you accept this adjustment? [End of "
                                         "year date: 28/02/2025]")});
    // With EndMonth 0, ProrataSubs returns the full factor of 1 and asks no question.
    p.EndMonth = 0;
    a->dialogs.shown.clear();
    EXPECT_DOUBLE_EQ(a->categories().ProrataSubs(), 1.0);
    EXPECT_TRUE(a->dialogs.shown.empty());
}
