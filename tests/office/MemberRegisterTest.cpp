/*
 * Tests of the office member register, each run against the shared OfficeTest rig: automatic
 * member numbers, the checks made when a member row is posted, the defaults and levies a new
 * member gets, deletion marks, PIN generation, uniqueness across two stations on one club
 * database, refusal of a save that would undo money written meanwhile, and the ledger following
 * the member cursor. A test seeds rows through raw SQL, then drives the members dataset through
 * edit, field setters, post and cancel. It reads the results back with memberValue, ledgerRows and
 * raw queries. Dialog answers must be queued in a->dialogs.answers before the call that asks, and
 * every shown dialog is recorded with its text and kind.
 */
#include "OfficeRig.h"

#include "courts/SessionCharging.h"
#include "database/DeletedMember.h"
#include "database/WriteTransaction.h"
#include "office/AccountPayments.h"
#include "platform/RoundDecimal.h"

#include <functional>

#include <set>

using Answer = Dialogs::Answer;

// --- automatic member numbers ---

TEST_F(OfficeTest, RefNumberKeepsBlocksByFirstLetter)
{
    // One row of the table: the member numbers already in CLUBLIST, the surname asked for, the
    // number RefNumber should return, and the value it should leave in its full flag.
    struct Case {
        std::vector<int> existing;
        QString surname;
        int expected;
        bool full;
        std::vector<int> removed = {};  // numbers of members moved to Deleted
    };
    // Each surname's first letter picks a block of ten thousand numbers: A starts at 10001, B at
    // 20001 and Z at 260001, while a digit, an apostrophe or an accented letter all go to 290001.
    // Inside a block the answer is the highest number used plus one, not the first gap, so {10001,
    // 15000} gives 15001. A full A block returns 0 and sets the flag; an empty surname returns 0
    // without it.
    const std::vector<Case> cases = {
        {{}, QStringLiteral("adams"), 10001, false},
        {{10001, 10002, 10003, 10004, 10005, 10006, 10007}, QStringLiteral("Adams"), 10008, false},
        {{10001, 15000}, QStringLiteral("Adams"), 15001, false},
        {{20001}, QStringLiteral("Adams"), 10001, false},
        {{}, QStringLiteral("Brown"), 20001, false},
        {{}, QStringLiteral("Zulu"), 260001, false},
        {{}, QStringLiteral("9 Lives"), 290001, false},
        {{}, QStringLiteral("'t Hooft"), 290001, false},
        {{}, QStringLiteral("\u00C4rger"), 290001, false},
        {{19999}, QStringLiteral("Adams"), 20000, false},           // the top of the A block
        {{19999, 20000}, QStringLiteral("Adams"), 0, true},         // the block is full: no duplicate
        {{10001}, QStringLiteral("Adams"), 10006, false, {10005}},  // a removed member's number counts
        {{19999}, QStringLiteral("Adams"), 0, true, {20000}},       // also at the top of the block
        {{}, QString(), 0, false},
    };
    // Both tables are emptied first so that no case sees the numbers of the case before it.
    for (const Case &c : cases) {
        raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\""));
        raw->exec(QStringLiteral("DELETE FROM \"Deleted\""));
        for (int n : c.existing)
            addMember(n, QStringLiteral("X"));
        // Removed members exist only in Deleted, so these rows prove RefNumber looks there as well
        // as in CLUBLIST.
        for (int n : c.removed)
            raw->exec(QStringLiteral("INSERT INTO \"Deleted\" (\"Mem_No\", \"Surname\") VALUES (?, 'X')"), {n});
        // Starts false so the assertion below checks only what RefNumber left in the flag.
        bool full = false;
        EXPECT_EQ(MemberRegister::RefNumber(a->data->ADOConnection(), c.surname, &full), c.expected)
            << c.surname.toStdString();
        EXPECT_EQ(full, c.full) << c.surname.toStdString();
    }
}

// --- posting ---

TEST_F(OfficeTest, PostChecksRefuseWithTheirTextsAndLeaveTheRowInEdit)
{
    // Manual numbering lets the test type Mem_No, which the duplicate-number case needs.
    a->station.parameters.AutoNumber = false;
    addMember(500, QStringLiteral("Taken"), QStringLiteral("M"), QStringLiteral("A"), 4444);
    const qint64 id = addMember(501, QStringLiteral("Smith"), QStringLiteral("M"), QStringLiteral("A"), 1234);
    struct Case {
        QString field;
        QVariant value;
        QString text;
        Dialogs::Kind kind;
    };
    // Each case puts one bad value into member 501. Five of the texts come as warnings; the
    // deleted-member text comes as information.
    const std::vector<Case> cases = {
        {QStringLiteral("Mem_No"), 500, MemberRegister::kManualNumberExists, Dialogs::Kind::Warning},
        {QStringLiteral("S_Code"), QVariant(), MemberRegister::kManualPINZero, Dialogs::Kind::Warning},
        {QStringLiteral("Surname"), QString(), MemberRegister::kNoSurname, Dialogs::Kind::Warning},
        {QStringLiteral("Sex"), QString(), MemberRegister::kNoGender, Dialogs::Kind::Warning},
        {QStringLiteral("Type"), QStringLiteral("  "), MemberRegister::kNoCategory, Dialogs::Kind::Warning},
        {QStringLiteral("DelDate"), DateTime::fromDate(QDate(2024, 1, 1)).days(), MemberRegister::kDeletedMember,
         Dialogs::Kind::Information},
    };
    for (const Case &c : cases) {
        goToMember(*a, 501);
        a->dialogs.shown.clear();
        Dataset &m = a->members();
        m.edit();
        // The field checks are not under test here: the value goes in without them.
        Field &f = m.fieldByName(c.field);
        // The field's own handlers are moved out around setValue and then put back, so the bad
        // value reaches the buffer and only the post-time check can catch it.
        auto validate = std::move(f.onValidate);
        auto change = std::move(f.onChange);
        f.setValue(c.value);
        f.onValidate = std::move(validate);
        f.onChange = std::move(change);
        // A refused post throws Abort after exactly one dialog and leaves the row in Edit so the
        // operator can correct it; cancel then drops the change before the next case.
        EXPECT_THROW(m.post(), Abort) << c.field.toStdString();
        ASSERT_EQ(a->dialogs.shown.size(), 1u) << c.field.toStdString();
        EXPECT_EQ(a->dialogs.shown[0].text, c.text);
        EXPECT_EQ(a->dialogs.shown[0].kind, c.kind);
        EXPECT_EQ(m.state(), Dataset::State::Edit);
        m.cancel();
    }
    // The stored surname is still Smith, so none of the refused posts wrote anything.
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"Surname\" FROM \"CLUBLIST\" WHERE \"Id\" = ?"), {id}).toString(),
              QStringLiteral("Smith"));

    // While a long routine holds the interface the same row posts without a word.
    goToMember(*a, 501);
    a->dialogs.shown.clear();
    // With the interface locked the post skips its checks, so an empty surname and an empty sex
    // are stored with no dialog.
    a->station.UserInterfaceLocked = true;
    a->members().edit();
    a->members().fieldByName(QStringLiteral("Sex")).setAsString(QString());
    a->members().fieldByName(QStringLiteral("Surname")).setAsString(QString());
    a->members().post();
    EXPECT_TRUE(a->dialogs.shown.empty());
    EXPECT_EQ(memberValue(501, QStringLiteral("Surname")).toString(), QString());
}

// A member with a DelDate is refused an ordinary post, yet a write made under AutomaticMemberWrite
// goes through and still leaves one ledger row.
TEST_F(OfficeTest, AutomaticWritersAreNotStoppedByThePostChecks)
{
    raw->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"DelDate\") VALUES (700, 'Gone', ?)"),
              {DateTime::fromDate(QDate(2024, 1, 1)).days()});
    goToMember(*a, 700);
    {
        // The guard lives only inside the braces, so the assertions below run with it gone.
        AutomaticMemberWrite automatic(a->state());
        a->members().edit();
        a->members().fieldByName(QStringLiteral("PayMisc1")).setAsDouble(25);
        a->members().post();
    }
    EXPECT_TRUE(a->dialogs.shown.empty());
    EXPECT_DOUBLE_EQ(memberValue(700, QStringLiteral("PayMisc1")).toDouble(), 25.0);
    EXPECT_EQ(ledgerRows(), 1);
}

TEST_F(OfficeTest, NewMemberGetsNumberDefaultsAndCategoryOnce)
{
    // The category carries two levy amounts, 100 and 50. LevyNew[1] is set, and reread reloads the
    // station's data before the insert.
    addCategory(QStringLiteral("A"), QStringLiteral("M"), {100, 50});
    a->station.parameters.LevyNew[1] = true;
    a->station.parameters.AutoPIN = true;
    reread(*a);
    Dataset &m = a->members();
    // The two answers are used in order, first by the add question and then by the new member's
    // subscription question.
    a->dialogs.answers = {Answer::Yes /* add */, Answer::Yes /* subs for the new member */};
    m.insert();
    m.fieldByName(QStringLiteral("Surname")).setAsString(QStringLiteral("Adams"));
    m.fieldByName(QStringLiteral("Sex")).setAsString(QStringLiteral("M"));
    // With the Type handler cleared, setting the category asks nothing at this point; the trailing
    // space in "A " is stored trimmed, because member 10001 later gets category A's values.
    m.fieldByName(QStringLiteral("Type")).onChange = nullptr;  // the category questions come later
    m.fieldByName(QStringLiteral("Type")).setAsString(QStringLiteral("A "));
    m.fieldByName(QStringLiteral("Blocked")).setAsBool(true);
    m.post();

    EXPECT_EQ(a->dialogs.texts(),
              (QStringList{MemberRegister::kAddMemberQuestion, CategoryRules::kNewMemberSubsQuestion}));
    // Member 10001 is the first number of the A block, drawn for the surname Adams.
    EXPECT_EQ(memberValue(10001, QStringLiteral("Surname")).toString(), QStringLiteral("Adams"));
    EXPECT_EQ(memberValue(10001, QStringLiteral("EntryDate")).toDouble(), double(clock.now().dayNumber()));
    EXPECT_EQ(memberValue(10001, QStringLiteral("HardCopy")).toInt(), 1);
    EXPECT_EQ(memberValue(10001, QStringLiteral("Blocked")).toInt(), 1);  // a value given stays
    EXPECT_EQ(memberValue(10001, QStringLiteral("Monitor")).toInt(), 0);
    EXPECT_FALSE(memberValue(10001, QStringLiteral("S_Credit")).isNull());  // 0.00, not empty
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("S_Credit")).toDouble(), 0.0);
    EXPECT_EQ(memberValue(10001, QStringLiteral("Access_1")).toInt(), 1);  // from the category
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("S_Discount")).toDouble(), 10.0);
    // Levy 1 is raised on joining, levy 2 is not: the member owes 100, not the copied 150 on top.
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("SubsOut")).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("InvMisc1")).toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("InvMisc2")).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("Amount")).toDouble(), -100.0);
    // His ledger tells what he was given, once: levy 1; the copied levy 2 that was not raised
    // leaves no trace, nor does the balance of 0.00 he brings.
    EXPECT_EQ(ledgerRows(), 1);
    // UPPER makes the field-name match independent of case. The single row records levy 1 going
    // from 0 to 100 with a net of -100.
    EXPECT_EQ(raw->column(QStringLiteral("SELECT UPPER(\"FieldName\") FROM \"SubsAccount\" WHERE \"Mem_No\" = 10001 "
                                         "AND \"PreAmount\" = 0 AND \"PostAmount\" = 100 AND \"NettAmount\" = -100")),
              QVariantList{QStringLiteral("INVMISC1")});
}

// When the number is typed by hand, the post adds no entry date, HardCopy or levy; only the
// automatic PIN is still given.
TEST_F(OfficeTest, NewMemberUnderManualNumberingKeepsHisNumberAndGetsNoDefaults)
{
    a->station.parameters.AutoNumber = false;
    a->station.parameters.AutoPIN = true;
    addCategory(QStringLiteral("A"), QStringLiteral("M"), {100});
    reread(*a);
    Dataset &m = a->members();
    a->dialogs.answers = {Answer::Yes};
    m.insert();
    m.fieldByName(QStringLiteral("Mem_No")).setAsInt(777);
    m.fieldByName(QStringLiteral("Surname")).setAsString(QStringLiteral("Brown"));
    m.fieldByName(QStringLiteral("Sex")).setAsString(QStringLiteral("F"));
    m.fieldByName(QStringLiteral("Type")).onChange = nullptr;
    m.fieldByName(QStringLiteral("Type")).setAsString(QStringLiteral("A"));
    m.post();
    EXPECT_TRUE(memberValue(777, QStringLiteral("EntryDate")).isNull());
    EXPECT_TRUE(memberValue(777, QStringLiteral("HardCopy")).isNull());
    EXPECT_TRUE(memberValue(777, QStringLiteral("InvMisc1")).isNull());
    // The automatic PIN follows the post.
    const int pin = memberValue(777, QStringLiteral("S_Code")).toInt();
    EXPECT_GT(pin, 1000);
    EXPECT_LE(pin, 9999);
    // The PIN stored after the post also shows in the open record's field.
    EXPECT_EQ(m.fieldByName(QStringLiteral("S_Code")).asInt(), pin);
}

TEST_F(OfficeTest, MarkedForDeletionPostsOnceThenIsRefusedUntilRecalled)
{
    addMember(10001, QStringLiteral("Adams"));
    goToMember(*a, 10001);
    Dataset &m = a->members();
    m.edit();
    // The pending-deletion date is stored as today's day number, and the register's delete button
    // then offers Recall.
    m.fieldByName(QStringLiteral("DelDate")).setAsDateTime(MemberRegister::DeletePendingDate());
    m.post();
    EXPECT_EQ(memberValue(10001, QStringLiteral("DelDate")).toDouble(), double(clock.now().dayNumber()));
    EXPECT_TRUE(DeletedMember(m));
    EXPECT_EQ(a->reg().DeleteButtonCaption(), QStringLiteral("Recall"));

    m.edit();
    m.fieldByName(QStringLiteral("First")).setAsString(QStringLiteral("Jim"));
    // A further edit of a deleted member is refused with the deleted-member text until DelDate is
    // cleared.
    EXPECT_THROW(m.post(), Abort);
    EXPECT_EQ(a->dialogs.texts().last(), MemberRegister::kDeletedMember);
    m.cancel();
    m.edit();
    m.fieldByName(QStringLiteral("DelDate")).clear();  // recalled
    m.post();
    EXPECT_FALSE(DeletedMember(m));
}

// --- PINs and member numbers ---

TEST_F(OfficeTest, NewPINCodeGivesAFreePINOfTheLengthAndIsBounded)
{
    // Thirty members hold PINs 1001 to 1030, and every PIN drawn for member 200 must avoid them.
    std::set<int> existing;
    for (int i = 0; i < 30; ++i) {
        addMember(100 + i, QStringLiteral("M%1").arg(i), QStringLiteral("M"), QStringLiteral("A"), 1001 + i);
        existing.insert(1001 + i);
    }
    const qint64 id = addMember(200, QStringLiteral("New"));
    reread(*a);
    // Twenty rounds each draw a PIN above 1000 and at most 9999, and each one is stored on member
    // 200 at once.
    for (int round = 0; round < 20; ++round) {
        const int pin = a->reg().NewPINCode(id);
        EXPECT_GT(pin, 1000);
        EXPECT_LE(pin, 9999);
        EXPECT_FALSE(existing.count(pin));
        EXPECT_EQ(memberValue(200, QStringLiteral("S_Code")).toInt(), pin);
    }

    // One digit: PINs 2 to 9 only; when all are taken, a message and no endless search.
    a->station.parameters.CodeLength = 1;
    raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\" WHERE \"Mem_No\" <> 200"));
    // The seven other members take PINs 2 to 8, and member 200's own PIN is cleared, so the only
    // free one-digit PIN left is 9.
    for (int pin = 2; pin <= 8; ++pin)
        addMember(300 + pin, QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("A"), pin);
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Code\" = 0 WHERE \"Mem_No\" = 200"));
    EXPECT_EQ(a->reg().NewPINCode(id), 9);
    const qint64 other = addMember(400, QStringLiteral("Q"), QStringLiteral("M"), QStringLiteral("A"), 0);
    a->dialogs.shown.clear();
    // With 2 to 9 all taken, the call gives up with 0 and one no-free-PIN message, and member 400
    // keeps 0.
    EXPECT_EQ(a->reg().NewPINCode(other), 0);
    EXPECT_EQ(a->dialogs.texts(), QStringList{MemberRegister::kNoFreePIN.arg(1)});
    EXPECT_EQ(memberValue(400, QStringLiteral("S_Code")).toInt(), 0);

    // A length of 0, -1 or 10 is turned down with 0 and the bad-length message.
    for (int length : {0, -1, 10}) {
        a->station.parameters.CodeLength = length;
        a->dialogs.shown.clear();
        EXPECT_EQ(a->reg().NewPINCode(other), 0);
        EXPECT_EQ(a->dialogs.texts(), QStringList{MemberRegister::kBadPINLength});
    }
}

// The PIN, member-number and PIN-check routines run while an office edit is pending on another
// member.
TEST_F(OfficeTest, PINAndNumberRoutinesLeaveAPendingOfficeEditAlone)
{
    addMember(10001, QStringLiteral("Adams"));
    const qint64 other = addMember(10002, QStringLiteral("Baker"));
    goToMember(*a, 10001);
    Dataset &m = a->members();
    m.edit();
    m.fieldByName(QStringLiteral("First")).setAsString(QStringLiteral("Typed"));
    EXPECT_GT(a->reg().NewPINCode(other), 0);
    // Members 10001 and 10002 are in the A block, so the next number drawn is 10003.
    EXPECT_EQ(a->reg().GetRefNumber(), 10003);
    EXPECT_TRUE(a->reg().ValidatePIN(55555));
    EXPECT_FALSE(a->reg().ValidatePIN(10001));
    // The pending edit survives all of these calls: still in Edit, the typed first name kept, the
    // number unchanged, and nothing posted.
    EXPECT_EQ(m.state(), Dataset::State::Edit);
    EXPECT_EQ(m.fieldByName(QStringLiteral("First")).asString(), QStringLiteral("Typed"));
    EXPECT_EQ(m.fieldByName(QStringLiteral("Mem_No")).asInt(), 10001);
    EXPECT_EQ(memberValue(10001, QStringLiteral("First")).toString(), QStringLiteral("John"));
    m.cancel();
}

TEST_F(OfficeTest, PINsAndNumbersStayUniqueAcrossTwoStations)
{
    // A second station opens the same club path, so both stations share one store while each keeps
    // its own cursors.
    b = std::make_unique<OfficeStation>(clock, club->path(), false, QStringLiteral("OFFICE2"));
    ASSERT_TRUE(b->start());
    b->station.parameters = a->station.parameters;
    for (OfficeStation *s : {a.get(), b.get()}) {
        s->station.parameters.AutoNumber = false;
        s->station.parameters.AutoPIN = false;
    }
    addMember(100, QStringLiteral("Adams"), QStringLiteral("M"), QStringLiteral("A"), 1111);
    addMember(101, QStringLiteral("Baker"), QStringLiteral("M"), QStringLiteral("A"), 2222);
    reread(*a);
    reread(*b);

    // Station A changes Adams' PIN; station B, whose cursors have not seen it, cannot take it.
    goToMember(*a, 100);
    a->members().edit();
    a->members().fieldByName(QStringLiteral("S_Code")).setAsInt(5555);
    a->members().post();
    ASSERT_TRUE(b->members().locate(QStringLiteral("Mem_No"), 101));
    b->members().edit();
    // Station B's cursor still shows the old PIN, yet 5555 is refused, so the typing check looks
    // at the store rather than at B's cursor.
    EXPECT_THROW(b->members().fieldByName(QStringLiteral("S_Code")).setAsInt(5555), DatabaseError);
    EXPECT_THROW(b->members().fieldByName(QStringLiteral("Mem_No")).setAsInt(100), DatabaseError);
    b->members().cancel();

    // A value that slipped past the typing check is caught under the write lock of the post.
    b->members().edit();
    Field &pin = b->members().fieldByName(QStringLiteral("S_Code"));
    // The typing check is removed here, so only the check made during the post can catch the
    // duplicate.
    pin.onValidate = nullptr;
    pin.setAsInt(5555);
    EXPECT_THROW(b->members().post(), Abort);
    EXPECT_EQ(b->dialogs.texts().last(), MemberRegister::kPINExists);
    b->members().cancel();
    // Exactly one row holds 5555, so the refused post wrote nothing.
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"S_Code\" = 5555")).toInt(), 1);

    // Automatic numbers: both stations add an "A" member; each number is drawn under the lock.
    for (OfficeStation *s : {a.get(), b.get()}) {
        s->station.parameters.AutoNumber = true;
        s->station.parameters.AutoPIN = true;
        // Yes answers the add question and No turns down the subscription question.
        s->dialogs.answers = {Answer::Yes, Answer::No};
        Dataset &m = s->members();
        m.insert();
        m.fieldByName(QStringLiteral("Surname")).setAsString(QStringLiteral("Able"));
        m.fieldByName(QStringLiteral("Sex")).setAsString(QStringLiteral("M"));
        m.fieldByName(QStringLiteral("Type")).onChange = nullptr;
        m.fieldByName(QStringLiteral("Type")).setAsString(QStringLiteral("A"));
        m.post();
    }
    // The two stations in turn get 10001 and 10002, in Id order, and the two new members get two
    // different PINs.
    EXPECT_EQ(raw->strings(QStringLiteral("SELECT CAST(\"Mem_No\" AS INTEGER) FROM \"CLUBLIST\" WHERE \"Surname\" = "
                                          "'Able' ORDER BY \"Id\"")),
              (QStringList{QStringLiteral("10001"), QStringLiteral("10002")}));
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(DISTINCT \"S_Code\") FROM \"CLUBLIST\" WHERE \"Surname\" = "
                                        "'Able'"))
                  .toInt(),
              2);
}

// A save never undoes money written to the member meanwhile, whoever wrote it: it is refused with
// its ledger rows and the member shown as stored. An edit that meets no such change is saved,
// and the stored balance always agrees with the stored money fields.
TEST_F(OfficeTest, AMemberSaveNeverUndoesMoneyWrittenMeanwhile)
{
    b = std::make_unique<OfficeStation>(clock, club->path(), false, QStringLiteral("OFFICE2"));
    ASSERT_TRUE(b->start());
    b->station.parameters = a->station.parameters;
    // The year-end case raises levy 1 on station B, which is why LevyAnnual[1] is set only there.
    b->station.parameters.LevyAnnual[1] = true;
    addCategory(QStringLiteral("A"), QStringLiteral("M"), {150});
    SessionCharging charging(b->station, *b->data, *b->logbook);
    // Gives the balance the money fields imply: SubsOut + PayOut - Interest, plus PayMisc minus
    // InvMisc for levies 1 to 6, with nulls as 0, rounded to cents. InvMisc1 100 alone gives -100.
    const auto balanceOfFields = [this](int memNo) {
        QString sum = QStringLiteral("COALESCE(\"SubsOut\", 0) + COALESCE(\"PayOut\", 0) - COALESCE(\"Interest\", 0)");
        for (int n = 1; n <= 6; ++n)
            sum += QStringLiteral(" + COALESCE(\"PayMisc%1\", 0) - COALESCE(\"InvMisc%1\", 0)").arg(n);
        return RoundDecimal(
            raw->value(QStringLiteral("SELECT %1 FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?").arg(sum), {memNo}).toDouble(),
            2);
    };
    struct Case {
        const char *what;
        std::function<void(int memNo, qint64 id)> meanwhile;
        bool refused;
    };
    // The first four cases write money or a levy to the member and must make the clerk's save
    // fail. The lights charge and the name change must not.
    const Case cases[] = {
        {"another station's subscription payment",
         [&](int, qint64 id) {
             ASSERT_TRUE(b->office->payments().PostSubsPayment(id, ptSubsPayment, QStringLiteral("CLERK2"), 60));
         },
         true},
        {"this station's internet payment",
         [&](int memNo, qint64) {
             ASSERT_TRUE(a->office->payments().PostSubsPaymentByNumber(memNo, ptInternetSubsPayment,
                                                                       QStringLiteral("System"), 60));
         },
         true},
        {"the year end raising the levies",
         [&](int, qint64) {
             QString error;
             ASSERT_TRUE(b->office->yearEnd().CalcNewYearSubs(&error)) << error.toStdString();
         },
         true},
        {"another station's typed levy",
         [&](int memNo, qint64) {
             goToMember(*b, memNo);
             b->members().edit();
             b->members().fieldByName(QStringLiteral("InvMisc2")).setAsDouble(30);
             b->members().post();
         },
         true},
        {"another station's lights charge",
         [&](int memNo, qint64) {
             ASSERT_TRUE(
                 charging.PostCharges(memNo, 0, -5, ptSessionCharge, 1, QStringLiteral("System"), true, clock.now()));
         },
         false},
        {"another station's change of the address",
         [&](int memNo, qint64) {
             raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"First\" = 'Jim' WHERE \"Mem_No\" = ?"), {memNo});
         },
         false},
    };
    int memNo = 20000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty member and ledger tables with a fresh member number, 20001
        // and up.
        ++memNo;
        raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\""));
        raw->exec(QStringLiteral("DELETE FROM \"SubsAccount\""));
        const qint64 id = addMember(memNo, QStringLiteral("Adams"));
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"InvMisc1\" = 100, \"Amount\" = -100 WHERE \"Id\" = ?"),
                  {id});

        // The clerk types 10 paid against levy 1 ...
        goToMember(*a, memNo);
        Dataset &m = a->members();
        m.edit();
        m.fieldByName(QStringLiteral("PayMisc1")).setAsDouble(10);
        // The buffer's balance follows the typed payment at once: -100 + 10 = -90.
        ASSERT_DOUBLE_EQ(m.fieldByName(QStringLiteral("Amount")).asDouble(), -90);
        // ... while money reaches the member elsewhere, and then saves.
        c.meanwhile(memNo, id);
        // Both values are read after the write made meanwhile, so a refused save must leave them
        // exactly as they are here.
        const int ledger = ledgerRows();
        const QString pay1 = memberValue(memNo, QStringLiteral("PayMisc1")).toString();
        if (c.refused) {
            // A refused save throws PostConflict with the changed-elsewhere text. It adds no
            // ledger row, leaves the dataset in Browse showing the stored balance, and leaves no
            // write transaction open.
            try {
                m.post();
                ADD_FAILURE() << "saved";
            } catch (const PostConflict &e) {
                EXPECT_EQ(e.message(), MemberRegister::kChangedElsewhere);
            }
            EXPECT_EQ(ledgerRows(), ledger) << "the edit's ledger row went with the refused save";
            EXPECT_EQ(memberValue(memNo, QStringLiteral("PayMisc1")).toString(), pay1);
            EXPECT_EQ(m.state(), Dataset::State::Browse);
            EXPECT_DOUBLE_EQ(m.fieldByName(QStringLiteral("Amount")).asDouble(),
                             memberValue(memNo, QStringLiteral("Amount")).toDouble())
                << "the member is shown as stored";
            EXPECT_FALSE(WriteTransaction::active(a->data->ADOConnection()));
        } else {
            // Where nothing in the money fields changed meanwhile, the typed 10 is stored along
            // with its one ledger row.
            m.post();
            EXPECT_DOUBLE_EQ(memberValue(memNo, QStringLiteral("PayMisc1")).toDouble(), 10);
            EXPECT_EQ(ledgerRows(), ledger + 1);
        }
        // In either branch the stored Amount must still equal the sum of the money fields.
        EXPECT_DOUBLE_EQ(memberValue(memNo, QStringLiteral("Amount")).toDouble(), balanceOfFields(memNo));

        // The next edit starts from what is stored and is saved.
        m.edit();
        m.fieldByName(QStringLiteral("Interest")).setAsDouble(1);
        m.post();
        EXPECT_DOUBLE_EQ(memberValue(memNo, QStringLiteral("Interest")).toDouble(), 1);
        EXPECT_DOUBLE_EQ(memberValue(memNo, QStringLiteral("Amount")).toDouble(), balanceOfFields(memNo));
    }
}

TEST_F(OfficeTest, TypedNumberAndPINChecks)
{
    a->station.parameters.AutoNumber = false;
    addMember(100, QStringLiteral("Adams"), QStringLiteral("M"), QStringLiteral("A"), 1111);
    addMember(101, QStringLiteral("Baker"), QStringLiteral("M"), QStringLiteral("A"), 2222);
    goToMember(*a, 101);
    Dataset &m = a->members();
    m.edit();
    struct Case {
        QString field;
        int value;
        QString text;  // empty: accepted
    };
    // A number of 0 or another member's number is refused, while the member's own 101 and a free
    // 102 are accepted. Taking a PIN already held by someone is refused. Each refusal is a
    // DatabaseError carrying the expected text.
    for (const Case &c : std::vector<Case>{{QStringLiteral("Mem_No"), 0, MemberRegister::kMemberNoZero},
                                           {QStringLiteral("Mem_No"), 100, MemberRegister::kMemberNoExists},
                                           {QStringLiteral("Mem_No"), 101, QString()},
                                           {QStringLiteral("Mem_No"), 102, QString()},
                                           {QStringLiteral("S_Code"), 1111, MemberRegister::kPINExists},
                                           {QStringLiteral("S_Code"), 3333, QString()}}) {
        try {
            m.fieldByName(c.field).setAsInt(c.value);
            EXPECT_TRUE(c.text.isEmpty()) << c.field.toStdString() << " " << c.value;
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.message(), c.text);
        }
    }
    // The last accepted values, number 102 and PIN 3333, are the ones the post stores.
    m.post();
    EXPECT_EQ(memberValue(102, QStringLiteral("S_Code")).toInt(), 3333);
}

TEST_F(OfficeTest, MemberFormFollowsTheCursorWithHisHistoryAndSnapshot)
{
    addMember(10001, QStringLiteral("Adams"));
    addMember(10002, QStringLiteral("Baker"));
    // The ledger gets two rows for 10001 and one for 10002, to be told apart by the filter.
    for (int memNo : {10001, 10002, 10001})
        raw->exec(QStringLiteral(
                      "INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"FieldName\") VALUES (?, ?, 'X')"),
                  {clock.now().days(), memNo});
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"PayMisc1\" = 70 WHERE \"Mem_No\" = 10002"));
    reread(*a);
    int screens = 0;
    // The hook counts refreshes of the details screen, which the open details window and the
    // after-scroll handling cause on each move.
    a->reg().hooks().UpdateDetailsScreen = [&screens] { ++screens; };
    a->station.memberDetailsOpen = true;
    a->reg().AttachAfterScroll(true);

    ASSERT_TRUE(a->members().locate(QStringLiteral("Mem_No"), 10002));
    EXPECT_GE(screens, 1);
    Dataset &ledger = a->data->SubsAccountTable();
    EXPECT_TRUE(ledger.filtered());
    // Moving to 10002 filters the ledger to that member's single row.
    EXPECT_EQ(ledger.filterText(), QStringLiteral("[Mem_No]=10002"));
    EXPECT_EQ(ledger.recordCount(), 1);
    ASSERT_TRUE(a->members().locate(QStringLiteral("Mem_No"), 10001));
    EXPECT_EQ(ledger.recordCount(), 2);
    // Back on 10001 the ledger shows his two rows, with the second, newest one current.
    EXPECT_EQ(ledger.recNo(), 2);  // the newest row is current
    // The audit's edit values now carry 10001 as the member number.
    for (const SubsAudit::TFieldData &d : a->audit().EditValues())
        if (d.FieldName == QLatin1String("Mem_No")) {
            EXPECT_EQ(d.Value.toInt(), 10001);
        }

    // An empty filter text clears the filter, so all three ledger rows show again.
    a->reg().UpdateDataFilters(QString(), false);
    EXPECT_FALSE(ledger.filtered());
    EXPECT_EQ(ledger.recordCount(), 3);
    // Detaches the handler so that later tests do not move the ledger with the cursor.
    a->reg().AttachAfterScroll(false);
}
