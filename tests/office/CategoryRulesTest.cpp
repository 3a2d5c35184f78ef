/*
 * Tests the rules a category table and a member register keep when categories are added, copied to
 * members and updated in bulk. They cover defaults on a new category, the rule that type code and
 * sex code together are unique, the questions asked when a member's type changes, the bulk update,
 * the category list for the member form, and discount clamping. Each test scripts the dialog
 * answers in advance; they are used up in the order the questions are asked, and the test then
 * reads back the texts that were shown. CategoryUpdateTest seeds one shared set of categories and
 * members for the bulk-update tests.
 */
#include "OfficeRig.h"

using Answer = Dialogs::Answer;

TEST_F(OfficeTest, NewCategoryDefaultsAndCodeWithGenderUnique)
{
    addCategory(QStringLiteral("A"), QStringLiteral("M"));
    // The category is written through the raw connection, so the dataset is read again before the
    // insert can see it and collide with it.
    reread(*a);
    Dataset &cats = a->data->CategoryTable();
    // Insert fills the defaults checked below, so a new category starts with sex N, both include
    // flags set, a non-null Access_3 and ApplyVisitors5 off.
    cats.insert();
    EXPECT_EQ(cats.fieldByName(QStringLiteral("SexCode")).asString(), QStringLiteral("N"));
    EXPECT_TRUE(cats.fieldByName(QStringLiteral("Rep_Inc")).asBool());
    EXPECT_TRUE(cats.fieldByName(QStringLiteral("Lab_Inc")).asBool());
    EXPECT_FALSE(cats.fieldByName(QStringLiteral("Access_3")).isNull());
    EXPECT_FALSE(cats.fieldByName(QStringLiteral("ApplyVisitors5")).asBool());
    cats.fieldByName(QStringLiteral("SexCode")).setAsString(QStringLiteral("M"));
    // The uniqueness check runs as each half of the pair is set. Setting M alone passes, but
    // adding type A makes A/M, which already exists. The check raises DatabaseError with
    // kCategoryExists.
    try {
        cats.fieldByName(QStringLiteral("TypeCode")).setAsString(QStringLiteral("A"));
        ADD_FAILURE() << "a second A/M was taken";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), CategoryRules::kCategoryExists);
    }
    // Setting F before A gives A/F, which is free. Setting the sex back to M is refused too, so
    // either field can trigger the check.
    cats.fieldByName(QStringLiteral("SexCode")).setAsString(QStringLiteral("F"));
    cats.fieldByName(QStringLiteral("TypeCode")).setAsString(QStringLiteral("A"));  // A/F is another category
    EXPECT_THROW(cats.fieldByName(QStringLiteral("SexCode")).setAsString(QStringLiteral("M")), DatabaseError);
    cats.post();

    // A category keeps its own code: posting it again with the same code is no duplicate.
    ASSERT_TRUE(cats.locate({QStringLiteral("TypeCode"), QStringLiteral("SexCode")},
                            {QStringLiteral("A"), QStringLiteral("M")}));
    cats.edit();
    cats.fieldByName(QStringLiteral("TypeCode")).setAsString(QStringLiteral("A"));
    cats.fieldByName(QStringLiteral("CodeDesc")).setAsString(QStringLiteral("Adult men"));
    cats.post();
    // Two rows, A/M and the new A/F, show that the re-posted A/M was neither refused nor added
    // again.
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"Categories\"")).toInt(), 2);

    cats.edit();
    // A discount of 120 is refused as soon as it is set. The cancel then drops the open edit.
    EXPECT_THROW(cats.fieldByName(QStringLiteral("Discount")).setAsDouble(120), DatabaseError);
    cats.cancel();
}

TEST_F(OfficeTest, TypeChangeAsksAndCopiesTheCategory)
{
    addCategory(QStringLiteral("J"), QStringLiteral("M"), {40, 10});
    addMember(10001, QStringLiteral("Adams"));
    goToMember(*a, 10001);
    // Yes to the access question and No to the financial one. So Crt_Access is copied from J/M,
    // InvMisc1 stays null, and the type change posts the row.
    a->dialogs.answers = {Answer::Yes, Answer::No};
    Dataset &m = a->members();
    m.edit();
    m.fieldByName(QStringLiteral("Type")).setAsString(QStringLiteral("J"));
    EXPECT_EQ(a->dialogs.texts(),
              (QStringList{CategoryRules::kTransferAccessQuestion, CategoryRules::kTransferFinancialQuestion}));
    EXPECT_EQ(m.state(), Dataset::State::Browse);  // posted
    EXPECT_EQ(memberValue(10001, QStringLiteral("Type")).toString(), QStringLiteral("J"));
    EXPECT_EQ(memberValue(10001, QStringLiteral("Crt_Access")).toString(), QStringLiteral("1234"));
    EXPECT_TRUE(memberValue(10001, QStringLiteral("InvMisc1")).isNull());

    // A category that does not exist is named.
    a->dialogs.shown.clear();
    m.edit();
    // With no category for Q, only kNoCategoryDefinition is shown and neither copy question is
    // asked.
    m.fieldByName(QStringLiteral("Type")).setAsString(QStringLiteral("Q"));
    EXPECT_EQ(a->dialogs.texts(), QStringList{CategoryRules::kNoCategoryDefinition});
    m.cancel();

    // While the database check runs, nothing is copied.
    a->state().CheckingDatabase = true;
    a->dialogs.shown.clear();
    m.edit();
    m.fieldByName(QStringLiteral("Type")).setAsString(QStringLiteral("J"));
    EXPECT_TRUE(a->dialogs.shown.empty());
    m.cancel();
}

class CategoryUpdateTest : public OfficeTest {
protected:
    void SetUp() override
    {
        // Seeds A/M and A/F; live members of A/M, A/F, "A " with a trailing blank, and Z, which
        // has no category; and a deleted A/M member. The category cursor is placed on A/M and the
        // register on 20001.
        OfficeTest::SetUp();
        addCategory(QStringLiteral("A"), QStringLiteral("M"), {100});
        addCategory(QStringLiteral("A"), QStringLiteral("F"), {90});
        addMember(10001, QStringLiteral("Adams"), QStringLiteral("M"), QStringLiteral("A"));
        addMember(10002, QStringLiteral("Allen"), QStringLiteral("F"), QStringLiteral("A"));
        addMember(10003, QStringLiteral("Avery"), QStringLiteral("M"), QStringLiteral("A "));
        addMember(20001, QStringLiteral("Brown"), QStringLiteral("M"), QStringLiteral("Z"));
        // The row is written raw with a DelDate, stored as a day number, so the register counts
        // this member as deleted.
        raw->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"Sex\", \"Type\", \"DelDate\") "
                                 "VALUES (10004, 'Gone', 'M', 'A', ?)"),
                  {DateTime::fromDate(QDate(2023, 5, 1)).days()});
        reread(*a);
        ASSERT_TRUE(a->data->CategoryTable().locate({QStringLiteral("TypeCode"), QStringLiteral("SexCode")},
                                                    {QStringLiteral("A"), QStringLiteral("M")}));
        ASSERT_TRUE(a->members().locate(QStringLiteral("Mem_No"), 20001));
    }
};

TEST_F(CategoryUpdateTest, UpdateCategoryCountsOnlyItsLiveMembers)
{
    // The three Yes answers go, in order, to the update, access and financial questions, then the
    // completion text reports the count.
    a->dialogs.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    // Index 0 updates only the current category, A/M. That gives 10001 and 10003, so the trailing
    // blank in "A " still matches. 10002 is female and 10004 is deleted, so the result is 2.
    EXPECT_EQ(a->categories().TransferBtnClick(0), 2);
    EXPECT_EQ(a->dialogs.texts(),
              (QStringList{CategoryRules::kUpdateCategoryQuestion, CategoryRules::kUpdateAccessQuestion,
                           CategoryRules::kUpdateFinancialQuestion,
                           QStringLiteral("Category update complete - 2 Members settings updated!")}));
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("InvMisc1")).toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(memberValue(10003, QStringLiteral("InvMisc1")).toDouble(), 100.0);
    EXPECT_TRUE(memberValue(10002, QStringLiteral("InvMisc1")).isNull());
    EXPECT_TRUE(memberValue(10004, QStringLiteral("InvMisc1")).isNull());
    // Each member's levy is audited against his own value.
    QStringList audited;
    // Each updated member gets one SubsAccount row with its own before and after levy. For
    // example, 10001 goes from 0.0 to 100.0.
    for (const QStringList &row : rowTexts(*raw, QStringLiteral("SELECT CAST(\"Mem_No\" AS INTEGER), \"PreAmount\", "
                                                                "\"PostAmount\" FROM \"SubsAccount\" ORDER BY \"Id\"")))
        audited << row[0] + u':' + row[1] + u'>' + row[2];
    EXPECT_EQ(audited, (QStringList{QStringLiteral("10001:0.0>100.0"), QStringLiteral("10003:0.0>100.0")}));
    // The interface was locked for the run and let go; the busy panel came and went; the register
    // is back on the member it showed.
    EXPECT_EQ(a->lockCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(a->busy, (QStringList{CategoryRules::kBusyText, QStringLiteral("hidden")}));
    EXPECT_EQ(a->members().fieldByName(QStringLiteral("Mem_No")).asInt(), 20001);
}

TEST_F(CategoryUpdateTest, UpdateAllLogsMembersWithoutACategoryAndPostsUnchangedOnNo)
{
    a->dialogs.answers = {Answer::Yes, Answer::No, Answer::No};
    // Index 1 updates every category. 10001, 10002 and 10003 count, making 3; the deleted member
    // does not. 20001, whose type Z has no category, is not counted but logs one event prefixed
    // with the station name.
    EXPECT_EQ(a->categories().TransferBtnClick(1), 3);
    EXPECT_EQ(a->dialogs.texts().last(), QStringLiteral("Category update complete - 3 Members settings updated!"));
    EXPECT_TRUE(memberValue(10001, QStringLiteral("InvMisc1")).isNull());
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"Events\" WHERE \"Mem_No\" = 20001 AND "
                                        "\"Description\" = ?"),
                         {QStringLiteral("[OFFICE1] ") + CategoryRules::kCategoryNotFoundEvent})
                  .toInt(),
              1);

    a->dialogs.shown.clear();
    // A No to kUpdateAllQuestion returns -1 and asks nothing further.
    a->dialogs.answers = {Answer::No};
    EXPECT_EQ(a->categories().TransferBtnClick(1), -1);
    EXPECT_EQ(a->dialogs.texts(), QStringList{CategoryRules::kUpdateAllQuestion});
}

TEST_F(CategoryUpdateTest, RefusedMemberStopsTheRunByName)
{
    // An empty surname makes the register refuse to post 10003, which stops the run there.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Surname\" = '' WHERE \"Mem_No\" = 10003"));
    reread(*a);
    ASSERT_TRUE(a->members().locate(QStringLiteral("Mem_No"), 20001));
    a->dialogs.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    EXPECT_EQ(a->categories().TransferBtnClick(0), -1);
    EXPECT_EQ(a->dialogs.texts().last(),
              CategoryRules::kUpdateStopped.arg(10003).arg(QStringLiteral("J"), MemberRegister::kNoSurname));
    // Members handled before the refused one keep their update. Afterwards the busy panel is
    // hidden, the interface is unlocked and the register is back in Browse.
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("InvMisc1")).toDouble(), 100.0);  // before him: done
    EXPECT_TRUE(memberValue(10003, QStringLiteral("InvMisc1")).isNull());
    EXPECT_EQ(a->busy.last(), QStringLiteral("hidden"));
    EXPECT_FALSE(a->station.UserInterfaceLocked);
    EXPECT_FALSE(a->members().controlsDisabled());
    EXPECT_EQ(a->members().state(), Dataset::State::Browse);
}

TEST_F(CategoryUpdateTest, CategoryListForTheMemberForm)
{
    // Items are written as the code, two spaces, then the description, for the categories of the
    // given sex. selected is the position of the current member's type, so "A " gives 0, and it is
    // -1 when nothing matches.
    addCategory(QStringLiteral("J"), QStringLiteral("M"), {}, QStringLiteral("Junior"));
    ASSERT_TRUE(a->members().locate(QStringLiteral("Mem_No"), 10003));
    const CategoryRules::TypeList men = a->categories().CategoriesFor(QStringLiteral("M"));
    EXPECT_EQ(men.items, (QStringList{QStringLiteral("A  Adult"), QStringLiteral("J  Junior")}));
    EXPECT_EQ(men.selected, 0);
    EXPECT_EQ(a->categories().CategoriesFor(QStringLiteral("N")).selected, -1);
}

TEST_F(OfficeTest, CopiedDiscountIsHeldToAPercentAndTheFormOpensForANewRow)
{
    addCategory(QStringLiteral("A"), QStringLiteral("M"));
    // The raw write skips the field check, so the value 150 reaches the copy, which holds it to
    // 100.
    raw->exec(QStringLiteral("UPDATE \"Categories\" SET \"Discount\" = 150"));
    addMember(10001, QStringLiteral("Adams"));
    goToMember(*a, 10001);
    ASSERT_TRUE(a->categories().UpdateMemberAccess(false));
    EXPECT_DOUBLE_EQ(memberValue(10001, QStringLiteral("S_Discount")).toDouble(), 100.0);

    // A new row made outside the member form opens the form on its personal page.
    QStringList form;
    MemberRegister::Hooks &hooks = a->reg().hooks();
    // The hooks report the member form as inactive, so an insert opens the form and then its
    // personal page. A No to the insert question raises Abort and leaves the register in Browse.
    hooks.MemberFormActive = [] { return false; };
    hooks.OpenMemberForm = [&form] { form << QStringLiteral("open"); };
    hooks.ShowPersonalPage = [&form] { form << QStringLiteral("personal"); };
    a->dialogs.answers = {Answer::Yes};
    a->members().insert();
    EXPECT_EQ(form, (QStringList{QStringLiteral("open"), QStringLiteral("personal")}));
    a->members().cancel();
    a->dialogs.answers = {Answer::No};
    EXPECT_THROW(a->members().insert(), Abort);
    EXPECT_EQ(a->members().state(), Dataset::State::Browse);
}
