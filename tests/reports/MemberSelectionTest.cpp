// The member selection: the criteria's set-up and profile, the row test as a table, the start
// and end of a range, and the selection run on a walk of its own.

#include "ReportRig.h"

#include "database/SchemaCatalogue.h"

namespace {

class MemberSelectionTest : public ReportRig {
protected:
    void SetUp() override
    {
        ReportRig::SetUp();
        // Emptying the table first leaves exactly these three rows, so the type count asserted
        // below does not depend on what the rig seeded. Two rows share the SEN code, which lets
        // the tests check that types are listed once per code.
        raw->exec(QStringLiteral("DELETE FROM \"Categories\""));
        raw->exec(QStringLiteral("INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\") VALUES "
                                 "('SEN', 'M', 'Senior'), ('SEN', 'F', 'Senior Ladies'), ('JUN', 'M', 'Junior')"));
    }

    // Every member of the register, by surname, read through a cursor of the test's own.
    std::unique_ptr<Dataset> members()
    {
        // A cursor of its own on the data module's connection, so the walks below move no shared
        // table. It is ordered by surname then first name, the order the range is measured in.
        auto ds = std::make_unique<Dataset>(data->ADOConnection(), QStringLiteral("CLUBLIST"));
        ds->setTableDef(*SchemaCatalogue::table(QStringLiteral("CLUBLIST")));
        ds->setIndexFieldNames(QStringLiteral("Surname;First"));
        ds->open();
        return ds;
    }

    // The numbers of the members a walk from the start of the range finds valid.
    QStringList walk()
    {
        auto ds = members();
        // The loop runs on to the end of the table. Rows past the end member are left out because
        // MemberValid refuses them, not because the walk stops early.
        selection.GetStartMember(*ds);
        QStringList valid;
        for (; !ds->eof(); ds->next())
            if (selection.MemberValid(*ds))
                valid << ds->fieldByName(QStringLiteral("Mem_No")).asString();
        return valid;
    }
};

}  // namespace

TEST_F(MemberSelectionTest, SetupListsEachCategoryOnceAndKeepsChoicesUntilReset)
{
    // Set beforehand to show that SetupSelectionForm clears this flag even when it is called with
    // false.
    selection.SelectHardCopyOnly = true;
    EXPECT_TRUE(selection.SetupSelectionForm(false));
    EXPECT_FALSE(selection.SelectHardCopyOnly);
    ASSERT_EQ(selection.Genders.size(), 3u);
    // Genders come in the order Female, Male, None, as the profile strings below show.
    EXPECT_EQ(selection.Genders[2].Code, QStringLiteral("N"));
    ASSERT_EQ(selection.MemberTypes.size(), 2u);
    EXPECT_EQ(selection.MemberTypes[0].Description, QStringLiteral("Senior"));  // the first row's text
    EXPECT_EQ(selection.MemberTypes[1].TypeCode, QStringLiteral("JUN"));

    // Choices of the previous report are kept; the report flags are reset every time.
    selection.SetupMemberProfile({true, false}, {true, false, true});
    // Worked example: types {Senior on, Junior off} and genders {Female on, Male off, None on}
    // name only the checked entries of each group, in brackets with a trailing blank.
    EXPECT_EQ(selection.MemberProfile, QStringLiteral("[Types: Senior ] [Genders: Female None ] "));
    selection.SelectLabelsPending = true;
    EXPECT_FALSE(selection.SetupSelectionForm(false));
    EXPECT_FALSE(selection.SelectLabelsPending);
    // The call with false kept the junior type unchecked from the profile above; the call with
    // true below selects it again.
    EXPECT_FALSE(selection.MemberTypes[1].Selected);
    EXPECT_TRUE(selection.SetupSelectionForm(true));
    EXPECT_TRUE(selection.MemberTypes[1].Selected);
    selection.SetupMemberProfile({true, true}, {true, true, true});
    EXPECT_TRUE(selection.MemberProfile.isEmpty());
}

TEST_F(MemberSelectionTest, MemberValidTable)
{
    // A minimum of zero: member 4's -0.01 is below it, while member 6's 0.004 rounds to 0.00 and
    // is not.
    station.parameters.MinimumSubsAmount = 0;
    // The type code carries trailing blanks and still matches SEN in the first case.
    addMember(1, QStringLiteral("Abel"), QStringLiteral("Ann"), QStringLiteral("F"), QStringLiteral("SEN  "));
    addMember(2, QStringLiteral("Baker"), QStringLiteral("Bob"), QString(), QStringLiteral("SEN"));
    addMember(3, QStringLiteral("Cole"), QStringLiteral("Cat"), QStringLiteral("M"), QStringLiteral("XXX"));
    addMember(4, QStringLiteral("Dean"), QStringLiteral("Dan"), QStringLiteral("M"), QStringLiteral("JUN"), -0.01);
    // The deletion date makes member 5 a deleted member, so it appears only when ExcludeDeleted is
    // false.
    addMember(5, QStringLiteral("Eden"), QStringLiteral("Eve"), QStringLiteral("F"), QStringLiteral("SEN"), 0,
              39448);  // deleted 01/01/2008
    addMember(6, QStringLiteral("Ford"), QStringLiteral("Fay"), QStringLiteral("N"), QStringLiteral("JUN"), 0.004);
    // Only members 1 and 4 carry the hard-copy and label flags, so both flag cases expect "1,4".
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"HardCopy\" = 1, \"Labelbit\" = 1 WHERE \"Mem_No\" IN (1, 4)"));

    // Each case holds its trace text, a change to the criteria, and the expected member numbers
    // joined by commas.
    const struct {
        const char *what;
        std::function<void(MemberSelection &)> set;
        const char *valid;
    } cases[] = {
        {"everyone selected: trailing blanks match, empty sex and unknown type never do, deleted left out",
         [](MemberSelection &) {}, "1,4,6"},
        {"deleted included", [](MemberSelection &s) { s.ExcludeDeleted = false; }, "1,4,5,6"},
        {"balances below the minimum in whole cents", [](MemberSelection &s) { s.SelectAllBalances = false; }, "4"},
        {"hard copy only", [](MemberSelection &s) { s.SelectHardCopyOnly = true; }, "1,4"},
        {"card labels due", [](MemberSelection &s) { s.SelectLabelsPending = true; }, "1,4"},
        {"males unchecked",
         [](MemberSelection &s) {
             // Unchecking the second gender (Male) drops member 4. That leaves 1 (F) and 6 (N);
             // member 3 is already out by its unknown type.
             s.SetupMemberProfile({true, true}, {true, false, true});
         },
         "1,6"},
        {"juniors unchecked",
         [](MemberSelection &s) {
             // Members 4 and 6 are juniors, so only member 1 is left.
             s.SetupMemberProfile({true, false}, {true, true, true});
         },
         "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reset, because the criteria persist between walks. Without it,
        // one case's change would leak into the next; for example, the balance case would leave
        // only member 4 in the hard-copy case.
        selection.SetupSelectionForm(true);
        selection.SetupMemberProfile({true, true}, {true, true, true});
        selection.ExcludeDeleted = true;  // the dialog's choice, kept between reports
        c.set(selection);
        EXPECT_EQ(walk().join(u',').toStdString(), c.valid);
    }
}

// Below the minimum in whole cents as the ledger rounds them: a half cent that the double holds
// a hair below (17.325) is the cent above, and so is a minimum kept in single precision.
TEST_F(MemberSelectionTest, BalancesBelowTheMinimumCountWholeCentsRoundedAsTheLedger)
{
    // The minimum is held in single precision, which stores 17.33 inexactly. Worked numbers:
    // 17.325 counts as 17.33 and is not below; 17.3249 is 17.32 and is below; 17.33 is equal;
    // -2.475 is below. That gives "2,4".
    station.parameters.MinimumSubsAmount = 17.33f;
    addMember(1, QStringLiteral("Abel"), QStringLiteral("Ann"), QStringLiteral("F"), QStringLiteral("SEN"), 17.325);
    addMember(2, QStringLiteral("Baker"), QStringLiteral("Bob"), QStringLiteral("M"), QStringLiteral("SEN"), 17.3249);
    addMember(3, QStringLiteral("Cole"), QStringLiteral("Cat"), QStringLiteral("M"), QStringLiteral("SEN"), 17.33);
    addMember(4, QStringLiteral("Dean"), QStringLiteral("Dan"), QStringLiteral("M"), QStringLiteral("SEN"), -2.475);
    selection.SetupSelectionForm(true);
    selection.SetupMemberProfile({true, true}, {true, true, true});
    selection.SelectAllBalances = false;
    EXPECT_EQ(walk().join(u',').toStdString(), "2,4");
}

TEST_F(MemberSelectionTest, RangeRunsFromTheStartMemberToTheEndMemberByNumber)
{
    addMember(10, QStringLiteral("Adams"), QStringLiteral("Al"), QStringLiteral("M"), QStringLiteral("SEN"));
    addMember(11, QStringLiteral("Smith"), QStringLiteral("Ann"), QStringLiteral("F"), QStringLiteral("SEN"));
    // Same name as member 11, so only the member number tells the two apart in the surname index.
    addMember(12, QStringLiteral("Smith"), QStringLiteral("Ann"), QStringLiteral("F"), QStringLiteral("SEN"));
    addMember(13, QStringLiteral("Young"), QStringLiteral("Yo"), QStringLiteral("M"), QStringLiteral("SEN"));
    selection.SetupSelectionForm(true);
    selection.SetupMemberProfile({true, true}, {true, true, true});

    // Two members named Ann Smith: the range ends at the chosen one (12), not at the first name.
    auto ds = members();
    ASSERT_TRUE(ds->locate(QStringLiteral("Mem_No"), 11));
    // memberOf reads the current row; the name is shortened to the first initial and surname.
    selection.StartMember = MemberSelection::memberOf(*ds);
    EXPECT_EQ(selection.StartMember.Name, QStringLiteral("A Smith"));
    ASSERT_TRUE(ds->locate(QStringLiteral("Mem_No"), 12));
    selection.EndMember = MemberSelection::memberOf(*ds);
    // Adams (10) sorts before the start and Young (13) after the end, so only 11 and 12 are valid.
    EXPECT_EQ(walk(), (QStringList{"11", "12"}));
    EXPECT_TRUE(selection.EndMemberReached);
    // The next walk starts afresh.
    EXPECT_EQ(walk(), (QStringList{"11", "12"}));

    // A start member removed since it was chosen: the walk starts at the first member, with a
    // message.
    raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\" WHERE \"Mem_No\" = 11"));
    // With 11 gone, the walk starts at Adams (10); member 13 is still refused after the end member
    // 12.
    EXPECT_EQ(walk(), (QStringList{"10", "12"}));
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().last().contains(QStringLiteral("[11]")));
}

TEST_F(MemberSelectionTest, SelectionRunWalksItsOwnCursorAndLeavesTheRegisterAlone)
{
    // Surnames Member1 to Member5 make surname order the same as number order, 101 to 105.
    for (int i = 1; i <= 5; ++i)
        addMember(100 + i, QStringLiteral("Member%1").arg(i), QStringLiteral("M"), QStringLiteral("M"),
                  QStringLiteral("SEN"));
    Dataset &reg = data->ClublistTable();
    reg.setIndexFieldNames(QStringLiteral("Surname;First"));
    reg.requery();
    // The register is left on 104 so that the end of the test can show the run did not move it.
    ASSERT_TRUE(reg.locate(QStringLiteral("Mem_No"), 104));
    selection.SetupSelectionForm(true);
    selection.SetupMemberProfile({true, true}, {true, true, true});
    // Only the number is set; the run starts at 102 and, with no end chosen, reads to the last
    // member.
    selection.StartMember.Mem_No = 102;

    std::vector<bool> locks;
    QStringList seen;
    // Cancelled: no report.
    EXPECT_FALSE(selection.SelectionRun([] { return false; }, [&](Dataset &) { seen << "ran"; },
                                        [&](bool lock) { locks.push_back(lock); }));
    EXPECT_TRUE(seen.isEmpty());
    // Even when cancelled, the lock callback gets true and then false, so the interface is
    // unlocked again.
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));

    EXPECT_TRUE(selection.SelectionRun([] { return true; },
                                       [&](Dataset &walk) {
                                           for (; !walk.eof(); walk.next())
                                               if (selection.MemberValid(walk))
                                                   seen << walk.fieldByName(QStringLiteral("Mem_No")).asString();
                                       }));
    // 101 sorts before the start member; 102 to 105 are all valid.
    EXPECT_EQ(seen, (QStringList{"102", "103", "104", "105"}));
    EXPECT_EQ(reg.fieldByName(QStringLiteral("Mem_No")).asInt(), 104);
}

TEST(ReportDateRange, CancelledRangeAndPeriodText)
{
    ReportDateRange range;
    // A fractional day, to show that the cancelled range drops the time of day.
    range.setCancelled(DateTime(39479.75));
    EXPECT_EQ(range.ReportStartDate.days(), 0);
    // Start day 0 prints as 30/12/1899 below; the end is the given date's day plus 365.
    EXPECT_EQ(range.ReportEndDate.days(), 39479 + 365);
    EXPECT_EQ(range.periodText(), QStringLiteral("For period from 30/12/1899 to 31/01/2009"));
    // The default start is seven days before the given date: 39479 - 7 = 39472.
    EXPECT_EQ(ReportDateRange::defaultStart(DateTime(39479.75)).days(), 39472);
    // Both resets land on a .25 fraction of a day: the start on the day before, the end on the
    // given day.
    EXPECT_EQ(ReportDateRange::resetStart(DateTime(39479.75)).days(), 39478.25);
    EXPECT_EQ(ReportDateRange::resetEnd(DateTime(39479.75)).days(), 39479.25);
}
