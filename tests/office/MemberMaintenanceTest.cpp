#include "OfficeRig.h"

#include "database/DatabaseError.h"
#include "office/MemberMaintenance.h"
#include "office/MemberRegister.h"

#include <QSet>

// The member maintenance on a small club: the backups, the lock, the grid's sort and the fix
// dialog recorded; the questions answered from the script.
class MemberMaintenanceTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        raw->exec(QStringLiteral("DELETE FROM \"Logbook\""));
        raw->exec(QStringLiteral("DELETE FROM \"Deleted\""));
        bindRoutineHooks(routines().hooks());
        routines().hooks().SetIndexFieldNames = [this](const QString &fields) { sorts << fields; };
        routines().maintenanceHooks().FixMemberDetails = [this](MemberMaintenance::FixRequest &request) {
            requests.push_back(request);
            if (fixes.empty())
                return false;
            auto fix = fixes.front();
            fixes.pop_front();
            return fix(request);
        };
    }
    MemberMaintenance &routines() { return a->office->maintenance(); }
    void deleteMember(int memNo, double daysAgo)
    {
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"DelDate\" = ? WHERE \"Mem_No\" = ?"),
                  {clock.now().days() - daysAgo, memNo});
    }
    QString text(int memNo, const QString &field) { return memberValue(memNo, field).toString(); }

    QStringList sorts;
    std::vector<MemberMaintenance::FixRequest> requests;
    std::deque<std::function<bool(MemberMaintenance::FixRequest &)>> fixes;
};

TEST_F(MemberMaintenanceTest, EachRepeatOfAMemberNumberGivesOneMessage)
{
    for (int memNo : {105, 105, 107, 105})
        addMember(memNo, QStringLiteral("Adams"), QStringLiteral("M"), QStringLiteral("A"), 1000 + memNo);
    EXPECT_EQ(routines().CheckMemberNumbers1Click(), 2);
    EXPECT_EQ(a->dialogs.texts(), (QStringList{QStringLiteral("Duplicate Member Number: 105"),
                                               QStringLiteral("Duplicate Member Number: 105")}));
    EXPECT_EQ(sorts, QStringList{QStringLiteral("Mem_No")});
    EXPECT_EQ(a->lockCalls, (std::vector<bool>{true, false}));
}

// A check that finds nothing says so, and a removal that moves nobody says how many it moved.
TEST_F(MemberMaintenanceTest, ARoutineThatFindsNothingSaysSo)
{
    addCategory(QStringLiteral("A"), QStringLiteral("M"));
    addMember(20001, QStringLiteral("Adams"), QStringLiteral("M"), QStringLiteral("A"), 1234);
    addMember(20002, QStringLiteral("Baker"), QStringLiteral("M"), QStringLiteral("A"), 2345);
    const QString cutOff = routines().RemovalCutOff().toShortDate();
    const struct {
        const char *routine;
        std::function<void()> run;
        QString said;
    } cases[] = {
        {"member numbers", [this] { EXPECT_EQ(routines().CheckMemberNumbers1Click(), 0); },
         MemberMaintenance::kNoProblems},
        {"member details", [this] { EXPECT_TRUE(routines().CheckDatabase1Click()); }, MemberMaintenance::kNoProblems},
        {"deleted members", [this] { EXPECT_EQ(routines().RemoveDeletedMembers1Click(), 0); },
         MemberMaintenance::kRemoveNone.arg(cutOff)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.routine);
        a->dialogs.shown.clear();
        a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
        c.run();
        ASSERT_FALSE(a->dialogs.shown.empty());
        EXPECT_EQ(a->dialogs.texts().last(), c.said);
        EXPECT_EQ(a->dialogs.shown.back().kind, Dialogs::Kind::Information);
    }
    EXPECT_TRUE(requests.empty());
}

// Genders: "m" and "f" read as "M" and "F", anything else "N"; categories first.
TEST_F(MemberMaintenanceTest, GenderRepairReadsLowerCaseBeforeFallingBackToNone)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {{"M", "M"}, {"F", "F"}, {"N", "N"}, {"m", "M"}, {"f", "F"}, {"x", "N"}, {"", "N"}, {"n", "N"}};
    for (const auto &c : cases)
        EXPECT_EQ(MemberMaintenance::RepairedGender(QString::fromLatin1(c.in)), QLatin1String(c.out)) << c.in;
}

TEST_F(MemberMaintenanceTest, DatabaseCheckRepairsGendersCategoriesAndPins)
{
    addCategory(QStringLiteral("A"), QStringLiteral("M"), {}, QStringLiteral("Adult"));
    addCategory(QStringLiteral("A"), QStringLiteral("F"), {}, QStringLiteral("Adult"));
    addCategory(QStringLiteral("B"), QStringLiteral("m"), {}, QStringLiteral("Junior"));
    addMember(20001, QStringLiteral("Adams"), QStringLiteral("m"), QStringLiteral("A"));
    addMember(20002, QStringLiteral("Baker"), QStringLiteral("x"), QStringLiteral("A "));
    addMember(20003, QStringLiteral("Cole"), QStringLiteral("M"), QStringLiteral("Z"));
    addMember(20004, QStringLiteral("Dunn"), QStringLiteral("q"), QStringLiteral("B "));
    addMember(20005, QStringLiteral("Evans"), QStringLiteral("F"), QStringLiteral("A"), 0);
    deleteMember(20004, 5);
    // Baker: None has no category A - the operator makes him female. Cole: no category Z - OK
    // without a choice shows him again, then category B.
    fixes.push_back([](MemberMaintenance::FixRequest &r) {
        r.Sex = QStringLiteral("F");
        return true;
    });
    fixes.push_back([](MemberMaintenance::FixRequest &) { return true; });
    fixes.push_back([](MemberMaintenance::FixRequest &r) {
        r.Type = r.Items.at(2).left(2).trimmed();
        return true;
    });
    a->dialogs.answers = {Dialogs::Answer::Yes};
    EXPECT_TRUE(routines().CheckDatabase1Click());

    EXPECT_EQ(a->dialogs.texts().first(), MemberMaintenance::kCheckQuestion);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"SexCode\" FROM \"Categories\" WHERE \"TypeCode\" = 'B'")).toString(),
              QStringLiteral("M"));
    EXPECT_EQ(text(20001, QStringLiteral("Sex")), QStringLiteral("M"));
    EXPECT_EQ(text(20002, QStringLiteral("Sex")), QStringLiteral("F"));
    EXPECT_EQ(text(20002, QStringLiteral("Type")), QStringLiteral("A"));
    EXPECT_EQ(text(20003, QStringLiteral("Type")), QStringLiteral("B"));
    EXPECT_EQ(text(20004, QStringLiteral("Type")), QStringLiteral("B"));  // trimmed even when deleted
    EXPECT_EQ(text(20004, QStringLiteral("Sex")), QStringLiteral("q"));   // otherwise left alone
    EXPECT_GE(memberValue(20005, QStringLiteral("S_Code")).toInt(), 1000);

    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Member, QStringLiteral("[20002] J Baker"));
    EXPECT_EQ(requests[0].Error, MemberMaintenance::kUndefinedCategory);
    EXPECT_EQ(requests[0].Items,
              (QStringList{QStringLiteral("A  Adult"), QStringLiteral("A  Adult"), QStringLiteral("B  Junior")}));
    EXPECT_EQ(requests[0].Selected, 0);
    EXPECT_EQ(requests[0].Sex, QStringLiteral("N"));
    EXPECT_EQ(requests[1].Member, QStringLiteral("[20003] J Cole"));
    EXPECT_EQ(requests[1].Selected, -1);
    EXPECT_EQ(requests[1].Error, MemberMaintenance::kUndefinedCategory + MemberMaintenance::kNoCategoryAssigned);
    EXPECT_EQ(requests[2].Member, QStringLiteral("[20003] J Cole"));
    // Adams, Baker, Cole, Dunn (trimmed though deleted) and Evans (a PIN).
    EXPECT_EQ(a->dialogs.texts().last(), MemberMaintenance::kCheckRepaired.arg(5));
    EXPECT_FALSE(a->state().CheckingDatabase);
    EXPECT_FALSE(a->station.UserInterfaceLocked);
}

// Abort ends the check at that member: his choices are dropped, the members before him keep
// their repairs, the members after him are not checked.
TEST_F(MemberMaintenanceTest, AbortDropsThatMembersChoicesAndEndsTheCheck)
{
    addCategory(QStringLiteral("A"), QStringLiteral("M"));
    addMember(20001, QStringLiteral("Adams"), QStringLiteral("m"), QStringLiteral("A"));
    addMember(20002, QStringLiteral("Baker"), QStringLiteral("F"), QStringLiteral("A"));
    addMember(20003, QStringLiteral("Cole"), QStringLiteral("m"), QStringLiteral("A"));
    fixes.push_back([](MemberMaintenance::FixRequest &r) {
        r.Sex = QStringLiteral("M");
        r.Type = QStringLiteral("A");
        return false;  // chosen, then Abort
    });
    a->dialogs.answers = {Dialogs::Answer::Yes};
    EXPECT_FALSE(routines().CheckDatabase1Click());
    EXPECT_EQ(text(20001, QStringLiteral("Sex")), QStringLiteral("M"));
    EXPECT_EQ(text(20002, QStringLiteral("Sex")), QStringLiteral("F"));
    EXPECT_EQ(text(20003, QStringLiteral("Sex")), QStringLiteral("m"));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_FALSE(a->state().CheckingDatabase);
    EXPECT_EQ(a->lockCalls, (std::vector<bool>{true, false}));
    goToMember(*a, 20002);  // the register's cursor browses
    EXPECT_EQ(a->members().state(), Dataset::State::Browse);
}

// The flag is 1 from the minimum subs amount up (0.00 included at a minimum of 0), as the
// question says; deleted members too; after a backup.
TEST_F(MemberMaintenanceTest, LabelFlagsFollowTheQuestionsRule)
{
    a->station.parameters.MinimumSubsAmount = 0;
    const struct {
        int memNo;
        double amount;
        int flag;
    } cases[] = {{20001, 0.0, 1}, {20002, -0.01, 0}, {20003, 25.5, 1}, {20004, -40, 0}};
    for (const auto &c : cases) {
        addMember(c.memNo, QStringLiteral("Adams"));
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Amount\" = ?, \"Labelbit\" = 2 WHERE \"Mem_No\" = ?"),
                  {c.amount, c.memNo});
    }
    deleteMember(20003, 3);
    EXPECT_TRUE(
        MemberMaintenance::kLabelQuestion.contains(QStringLiteral("equal to or greater than the Minimum Subs Amount")));

    // A failed backup changes nothing.
    backupWorks = false;
    a->dialogs.answers = {Dialogs::Answer::Yes};
    EXPECT_FALSE(routines().UpdateMembershipLabelFlags1Click());
    EXPECT_EQ(memberValue(20001, QStringLiteral("Labelbit")).toInt(), 2);

    backupWorks = true;
    a->dialogs.shown.clear();
    a->dialogs.answers = {Dialogs::Answer::Yes};
    EXPECT_TRUE(routines().UpdateMembershipLabelFlags1Click());
    EXPECT_EQ(a->dialogs.texts(), (QStringList{MemberMaintenance::kLabelQuestion, MemberMaintenance::kLabelComplete}));
    EXPECT_EQ(backups.last(), QStringLiteral("2 Label Flags"));
    for (const auto &c : cases) {
        EXPECT_EQ(memberValue(c.memNo, QStringLiteral("Labelbit")).toInt(), c.flag) << c.memNo;
        EXPECT_DOUBLE_EQ(memberValue(c.memNo, QStringLiteral("LabelDate")).toDouble(), clock.now().date().days());
    }
}

// Balance and minimum are compared in whole cents as the ledger rounds them: a half cent that the
// double holds a hair below (17.325, 2.475) is the cent above, on either engine.
TEST_F(MemberMaintenanceTest, LabelFlagsCompareWholeCentsRoundedAsTheLedger)
{
    const struct {
        float minimum;
        double amount;
        int flag;
    } cases[] = {{17.33f, 17.325, 1}, {17.33f, 17.3249, 0}, {2.48f, 2.475, 1},
                 {-2.47f, -2.475, 0}, {-2.48f, -2.475, 1},  {1.01f, 1.005, 1}};
    int memNo = 20001;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        addMember(memNo, QStringLiteral("Adams"));
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Amount\" = ? WHERE \"Mem_No\" = ?"), {c.amount, memNo});
        a->station.parameters.MinimumSubsAmount = c.minimum;
        a->dialogs.answers = {Dialogs::Answer::Yes};
        ASSERT_TRUE(routines().UpdateMembershipLabelFlags1Click());
        EXPECT_EQ(memberValue(memNo, QStringLiteral("Labelbit")).toInt(), c.flag);
        ++memNo;
    }
}

// New PINs for the members not deleted, all different, after a backup, ending with the count.
TEST_F(MemberMaintenanceTest, CreatePinCodesSkipsDeletedMembersAndCounts)
{
    for (int memNo : {20001, 20002, 20003, 20004})
        addMember(memNo, QStringLiteral("Adams"), QStringLiteral("M"), QStringLiteral("A"), 7000 + memNo % 10);
    deleteMember(20004, 1);
    a->dialogs.answers = {Dialogs::Answer::Yes};
    EXPECT_EQ(routines().CreatePINCodes1Click(), 3);
    EXPECT_EQ(backups, QStringList{QStringLiteral("2 PIN Codes")});
    EXPECT_EQ(a->dialogs.texts().last(), MemberMaintenance::kPinComplete.arg(3));
    EXPECT_EQ(memberValue(20004, QStringLiteral("S_Code")).toInt(), 7004);
    QSet<int> pins;
    for (int memNo : {20001, 20002, 20003}) {
        const int pin = memberValue(memNo, QStringLiteral("S_Code")).toInt();
        EXPECT_GE(pin, 1000);
        EXPECT_LE(pin, 9999);
        pins.insert(pin);
    }
    EXPECT_EQ(pins.size(), 3);

    // No: nothing, no backup.
    backups.clear();
    a->dialogs.answers = {Dialogs::Answer::No};
    EXPECT_EQ(routines().CreatePINCodes1Click(), -1);
    EXPECT_TRUE(backups.isEmpty());
}

// The PINs of one run are all different: one digit leaves eight, the eight members take them all
// and a ninth finds none, which stops the run with the others kept. A member whose row refuses
// his PIN stops the run at him; the members before him keep theirs.
TEST_F(MemberMaintenanceTest, PinCodesOfOneRunDifferAndAStopKeepsTheMembersBefore)
{
    a->station.parameters.CodeLength = 1;
    for (int memNo = 20001; memNo <= 20009; ++memNo)
        addMember(memNo, QStringLiteral("Adams"), QStringLiteral("M"), QStringLiteral("A"), 0);
    a->dialogs.answers = {Dialogs::Answer::Yes};
    EXPECT_EQ(routines().CreatePINCodes1Click(), -1);
    EXPECT_TRUE(a->dialogs.texts().contains(MemberRegister::kNoFreePIN.arg(1)));
    EXPECT_EQ(a->dialogs.texts().last(), MemberMaintenance::kPinStopped.arg(8));
    QSet<int> pins;
    for (int memNo = 20001; memNo <= 20008; ++memNo)
        pins.insert(memberValue(memNo, QStringLiteral("S_Code")).toInt());
    EXPECT_EQ(pins, (QSet<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(memberValue(20009, QStringLiteral("S_Code")).toInt(), 0);

    a->station.parameters.CodeLength = 4;
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Code\" = 0"));
    raw->refuseWrites(QStringLiteral("NoPin"), QStringLiteral("UPDATE"), QStringLiteral("CLUBLIST"),
                      QStringLiteral("member row locked"), QStringLiteral("OLD.\"Mem_No\" = 20003"));
    a->dialogs.shown.clear();
    a->dialogs.answers = {Dialogs::Answer::Yes};
    EXPECT_EQ(routines().CreatePINCodes1Click(), -1);
    EXPECT_TRUE(a->dialogs.texts()
                    .at(a->dialogs.texts().size() - 2)
                    .startsWith(QStringLiteral("The routine stopped at member [20003]")))
        << a->dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(a->dialogs.texts().last(), MemberMaintenance::kPinStopped.arg(2));
    EXPECT_GT(memberValue(20001, QStringLiteral("S_Code")).toInt(), 1000);
    EXPECT_GT(memberValue(20002, QStringLiteral("S_Code")).toInt(), 1000);
    EXPECT_EQ(memberValue(20003, QStringLiteral("S_Code")).toInt(), 0);
    raw->allowWrites(QStringLiteral("NoPin"), QStringLiteral("CLUBLIST"));
}

// Members deleted before the cut-off move to Deleted whole, one transaction each; a member that
// cannot be moved stops the run with nothing of him lost; removed numbers are not given again.
TEST_F(MemberMaintenanceTest, RemovalMovesWholeMembersAndTheirNumbersStayUsed)
{
    a->station.parameters.YearsOfDeletedData = 2;
    addMember(10050, QStringLiteral("Adams"));   // deleted 5 years ago, every field kept
    addMember(10040, QStringLiteral("Allen"));   // deleted 3 years ago
    addMember(10030, QStringLiteral("Archer"));  // deleted a year ago: stays
    addMember(10020, QStringLiteral("Ash"));     // not deleted
    const QString email = QString(120, u'e') + QStringLiteral("@club.example");
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"ApplyVisitors2\" = 1, \"E_Mail_Adr\" = ?, \"Amount\" = -12.5 "
                             "WHERE \"Mem_No\" = 10050"),
              {email});
    deleteMember(10050, 5 * 365);
    deleteMember(10040, 3 * 365);
    deleteMember(10030, 365);
    raw->refuseWrites(QStringLiteral("Stuck"), QStringLiteral("DELETE"), QStringLiteral("CLUBLIST"),
                      QStringLiteral("member row locked"), QStringLiteral("OLD.\"Mem_No\" = 10040"));

    a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    EXPECT_EQ(routines().RemoveDeletedMembers1Click(), -1);
    const DateTime cutOff = routines().RemovalCutOff();
    EXPECT_EQ(cutOff.toQDate(), clock.now().toQDate().addYears(-2));
    EXPECT_TRUE(a->dialogs.texts().first().contains(cutOff.toShortDate()));
    EXPECT_EQ(a->dialogs.texts().at(1), MemberMaintenance::kRemoveConfirm);
    EXPECT_TRUE(a->dialogs.texts().last().startsWith(QStringLiteral("The routine stopped at member [10040] J Allen")));
    EXPECT_EQ(backups, QStringList{QStringLiteral("2 Removal")});

    EXPECT_EQ(raw->strings(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" ORDER BY \"Mem_No\"")),
              (QStringList{QStringLiteral("10020"), QStringLiteral("10030"), QStringLiteral("10040")}));
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"Deleted\"")).toInt(), 1);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"ApplyVisitors2\" FROM \"Deleted\" WHERE \"Mem_No\" = 10050")).toInt(),
              1);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"E_Mail_Adr\" FROM \"Deleted\" WHERE \"Mem_No\" = 10050")).toString(),
              email);
    EXPECT_DOUBLE_EQ(
        raw->value(QStringLiteral("SELECT \"Amount\" FROM \"Deleted\" WHERE \"Mem_No\" = 10050")).toDouble(), -12.5);

    // The stuck member moves on the next run; the run then completes.
    raw->allowWrites(QStringLiteral("Stuck"), QStringLiteral("CLUBLIST"));
    a->dialogs.shown.clear();
    a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    EXPECT_EQ(routines().RemoveDeletedMembers1Click(), 1);
    EXPECT_EQ(a->dialogs.texts().last(), MemberMaintenance::kRemoveComplete.arg(1));
    const QStringList log = raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    EXPECT_TRUE(log.last().endsWith(MemberMaintenance::kRemoveEnd));
    EXPECT_TRUE(log.at(log.size() - 2).endsWith(MemberMaintenance::kRemoveMember + QStringLiteral("[10040] J Allen")));

    // The highest number of the A block is a removed member's: the next new member gets the one after.
    EXPECT_EQ(MemberRegister::RefNumber(a->data->ADOConnection(), QStringLiteral("Abbot")), 10051);
    // Nor can one be typed for a member.
    a->station.parameters.AutoNumber = false;
    goToMember(*a, 10020);
    a->members().edit();
    EXPECT_THROW(a->members().fieldByName(QStringLiteral("Mem_No")).setAsDouble(10050), DatabaseError);
    a->members().cancel();
    EXPECT_TRUE(routines().FieldsDeletedLacks().isEmpty());
}

// A member another station recalls after the run listed him is not removed.
TEST_F(MemberMaintenanceTest, AMemberRecalledDuringTheRemovalStays)
{
    a->station.parameters.YearsOfDeletedData = 2;
    addMember(10050, QStringLiteral("Adams"));
    addMember(10040, QStringLiteral("Allen"));
    deleteMember(10050, 5 * 365);
    deleteMember(10040, 3 * 365);
    a->station.waitMilliSec = [this](int) {
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"DelDate\" = NULL WHERE \"Mem_No\" = 10040"));
    };
    a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    EXPECT_EQ(routines().RemoveDeletedMembers1Click(), 1);
    EXPECT_EQ(raw->strings(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\"")),
              QStringList{QStringLiteral("10040")});
    EXPECT_EQ(raw->strings(QStringLiteral("SELECT \"Mem_No\" FROM \"Deleted\"")), QStringList{QStringLiteral("10050")});
}

TEST_F(MemberMaintenanceTest, OnlyLevelsZeroAndOneOnTheMasterRunTheMaintenance)
{
    addMember(20001, QStringLiteral("Adams"));
    a->station.CurrentUser.Level = 2;
    a->dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    EXPECT_EQ(routines().CheckMemberNumbers1Click(), -1);
    EXPECT_FALSE(routines().CheckDatabase1Click());
    EXPECT_FALSE(routines().UpdateMembershipLabelFlags1Click());
    EXPECT_EQ(routines().CreatePINCodes1Click(), -1);
    EXPECT_EQ(routines().RemoveDeletedMembers1Click(), -1);
    EXPECT_EQ(a->dialogs.texts(), QStringList(5, kOfficeRoutineNotPermitted));
    EXPECT_TRUE(backups.isEmpty());
    EXPECT_TRUE(a->lockCalls.empty());
}
