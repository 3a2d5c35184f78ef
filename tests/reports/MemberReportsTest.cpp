// The member listings, labels, categories and membership analyses on a small club: golden CSV
// and PDF text of each report, the period rules of the deleted, new and active members, the label
// pages and flags, and the analysis totals.

#include "GoldenText.h"
#include "ReportRig.h"

#include "database/DatabaseError.h"
#include "database/FieldValue.h"
#include "reports/MemberReports.h"
#include "reports/MembershipAnalysis.h"
#include "reports/ReportExport.h"
#include "platform/ProgressDisplay.h"
#include "platform/RoundDecimal.h"

#include <QSqlQuery>
#include <set>

namespace {

// In this day numbering, kJan1 + 30 is 31/01/2008 and kJan1 + 365 is 31/12/2008, since 2008 is a
// leap year.
const double kJan1 = 39448;  // 2008-01-01

// The busy panel: what it was opened with, and whether it is open.
class RecordingBusy final : public ProgressDisplay {
public:
    // Keeps every text the panel is opened with or changed to, along with whether it is open.
    // Tests can then check the messages shown and that the panel was closed at the end.
    void open(const QString &, const QString &text, int, int) override
    {
        texts << text;
        shown = true;
    }
    void setText(const QString &text) override { texts << text; }
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void close() override { shown = false; }
    QStringList texts;
    bool shown = false;
};

// Fixture with three categories and seven members whose entry, deletion and accept dates fall
// around January 2008. The reports and the analysis are built after the data and released before
// the rig tears down.
class MemberReportsTest : public ReportRig {
protected:
    void SetUp() override
    {
        ReportRig::SetUp();
        // Stops if the rig's setup failed, so nothing below writes into a database that was not
        // prepared.
        if (HasFatalFailure())
            return;
        station.parameters.EndOfYearDate = DateTime(kJan1 + 365);
        station.parameters.MiscDesc[1] = QStringLiteral("Subscription");
        station.parameters.MiscDesc[2] = QStringLiteral("Court Levy");
        raw->exec(QStringLiteral("DELETE FROM \"Categories\""));
        // One prepared insert with 21 columns, each exec binding one row. There are two SN rows,
        // one per sex, and a JN row for men only. The analysis tests depend on this shape.
        const QString cat = QStringLiteral(
            "INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\", \"GenLevy1\", \"GenLevy2\", "
            "\"GenLevy3\", \"Access_1\", \"Access_2\", \"Book_1\", \"Week_1\", \"Crt_Access\", \"DaysBook1\", "
            "\"DaysBook7\", \"BlockBook\", \"Discount\", \"Max_Subs\", \"Min_Credit\", \"War_Credit\", "
            "\"AutoLights\", \"Rep_Inc\", \"Lab_Inc\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?)");
        raw->exec(cat, {"SN", "M", "Senior", 850.0, 120.0, 0.0,   1,   1, 2, 5, "123456",
                        1,    1,   1,        10.0,  100.0, -20.0, 0.0, 1, 1, 1});
        raw->exec(cat, {"SN", "F",  "Senior Ladies", 850.0, 120.0, 0.0, 1, 1, 2, 5, "123456", 1, 1,
                        1,    10.0, 100.0,           -20.0, 0.0,   1,   1, 1});
        raw->exec(cat,
                  {"JN", "M", "Junior", 300.5, 0.0, 25.0, 1, 0, 1, 3, "12", 0, 1, 0, 0.0, 50.0, 0.0, 5.0, 0, 1, 0});
        raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\""));
        // Mem_No, Surname, First, Sex, Type, S_Credit, EntryDate, DelDate, AcceptDate, Labelbit.
        member(1001, "Smith", "Ann", "F", "SN", 20.5, kJan1 + 4, 0, kJan1 + 19, 1);
        member(1002, "Baker", "Bob", "M", "JN", -5.25, kJan1 - 300, kJan1 + 30, kJan1 + 2, 1);  // deleted 31/01
        // The type "SN " has a trailing space, yet 1003 still counts as Senior Ladies in the
        // analysis, so codes are matched without it.
        member(1003, "Jones", "Cara", "F", "SN ", 10.1, kJan1 + 30, 0, 0, 0);                   // joined 31/01
        member(1004, "Young", "Dan", "", "XX", 3.0, kJan1 - 500, 0, kJan1, 1);                  // no gender or category
        member(1005, "Old", "Eve", "F", "SN", 0.0, kJan1 - 3000, kJan1 - 1, 0, 1);              // deleted 31/12/2007
        member(1006, "Late", "Fay", "F", "JN", 7.35, kJan1 + 31, 0, kJan1 + 30, 1);             // joined 01/02
        member(1007, "Early", "Gus", "M", "SN", 1.0, kJan1, kJan1, kJan1 + 1, 1);               // joined and left 01/01
        // Gives 1001 the contact fields, a mail name, a pin, a birth date and HardCopy 1. This
        // makes 1001 the only member that the hard-copy label runs print.
        raw->exec(
            QStringLiteral(
                "UPDATE \"CLUBLIST\" SET \"Tel_Home\" = '011 555 0101', \"CellPhone\" = '082 555 0101', "
                "\"E_Mail_Adr\" = 'ann@example.org', \"Address1\" = '1 Court Road', \"Suburb\" = 'Riverside', "
                "\"Code\" = '2001', \"MailName\" = 'Annie', \"S_Code\" = 4321, \"BirthDate\" = ?, \"HardCopy\" = 1 "
                "WHERE \"Mem_No\" = 1001"),
            {kJan1 - 10000});
        raw->exec(QStringLiteral(
            "UPDATE \"CLUBLIST\" SET \"Address1\" = '9 Hill St', \"Address2\" = 'Flat 2', \"S_Code\" = 1234 "
            "WHERE \"Mem_No\" = 1003"));
        // Requeried so the register sees the rows written by raw SQL.
        data->ClublistTable().requery();
        reports = std::make_unique<MemberReports>(station, selection, range, views);
        analysis = std::make_unique<MembershipAnalysis>(station, selection, range, views);
        selection.SetupSelectionForm(false);
        // Counts how often the criteria were asked for and returns criteriaOk, so a test can
        // simulate a cancel by setting it to false.
        reports->hooks().criteriaDialog = [this] {
            ++criteriaShown;
            selection.SetupSelectionForm(false);
            return criteriaOk;
        };
        // January 2008 from 01/01 to 31/01, both ends included, used as the answer to the period
        // dialog.
        january = std::make_pair(DateTime(kJan1), DateTime(kJan1 + 30));
    }
    void TearDown() override
    {
        analysis.reset();
        reports.reset();
        ReportRig::TearDown();
    }

    void member(double no, const char *surname, const char *first, const char *sex, const char *type, double credit,
                double entry, double deleted, double accept, int labelbit)
    {
        // A zero date is stored as NULL, so "no date" is a missing value rather than day 0.
        // HardCopy always starts at 0.
        raw->exec(
            QStringLiteral(
                "INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"Sex\", \"Type\", \"S_Credit\", \"EntryDate\", \"DelDate\", "
                "\"AcceptDate\", \"Labelbit\", \"HardCopy\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            {no, surname, first, sex, type, credit, entry == 0 ? QVariant() : QVariant(entry),
             deleted == 0 ? QVariant() : QVariant(deleted), accept == 0 ? QVariant() : QVariant(accept), labelbit});
    }
    void setLabelLayout(int columns, double labelHeight)
    {
        // Rewrites the label setup with a 12 mm top margin, a 6 mm left margin and 3 mm between
        // columns. The label page test derives its expected positions from these numbers.
        raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"Columns\" = ?, \"Margin Top\" = 12, \"Margin Left\" = 6, "
                                 "\"Column Space\" = 3, \"Label Height\" = ?"),
                  {columns, labelHeight});
    }
    // The listing of a Tag laid out as the menu runs it.
    LaidOutReport listing(int tag)
    {
        // Runs the menu entry and returns the newest preview, or an empty report if none has ever
        // been shown. A cancelled run can therefore return an earlier test's preview.
        reports->MemberReportsClick(tag);
        return views.previews.empty() ? LaidOutReport() : views.previews.back();
    }
    LaidOutReport periodReport(void (MemberReports::*click)())
    {
        // The fake views answer the period dialog with January before the chosen menu entry runs.
        views.range = january;
        (reports.get()->*click)();
        return views.previews.empty() ? LaidOutReport() : views.previews.back();
    }
    static QString cell(const LaidOutReport &report, BandType type, const QString &name)
    {
        // Returns the first cell with that name in the first band of that type, or "(none)", so a
        // missing cell fails the comparison with a readable value.
        for (const PrintedBand &b : report.bands)
            if (b.type == type)
                for (const PrintedCell &c : b.cells)
                    if (c.name == name)
                        return c.text;
        return QStringLiteral("(none)");
    }
    QVariant memberValue(int no, const char *field)
    {
        // Reads CLUBLIST directly, bypassing the register. When there is no row the result is an
        // invalid QVariant, which converts to 0.
        QSqlQuery q(raw->db());
        q.prepare(QStringLiteral("SELECT \"%1\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?").arg(QLatin1String(field)));
        q.addBindValue(no);
        q.exec();
        return q.next() ? q.value(0) : QVariant();
    }

    std::unique_ptr<MemberReports> reports;
    std::unique_ptr<MembershipAnalysis> analysis;
    bool criteriaOk = true;
    int criteriaShown = 0;
    std::pair<DateTime, DateTime> january;
};

}  // namespace

TEST_F(MemberReportsTest, EachReportMatchesItsGoldenCsvAndPdfText)
{
    // At level 1 the pin listing is allowed to run.
    station.CurrentUser.Level = 1;
    // Two columns of 30 mm labels, the layout the golden label files were made with.
    setLabelLayout(2, 30);
    const struct {
        const char *name;
        std::function<LaidOutReport()> make;
    } cases[] = {
        {"member-details", [&] { return listing(MemberReports::ContactDetails); }},
        {"member-addresses", [&] { return listing(MemberReports::Addresses); }},
        {"member-pins", [&] { return listing(MemberReports::PinNumbers); }},
        {"member-lights", [&] { return listing(MemberReports::LightsBalances); }},
        {"deleted-members", [&] { return periodReport(&MemberReports::DeletedMembers1Click); }},
        {"new-members", [&] { return periodReport(&MemberReports::NewMembers1Click); }},
        {"active-members", [&] { return periodReport(&MemberReports::ActiveMembers1Click); }},
        {"categories", [&] { return reports->CategoriesReport(); }},
        {"card-labels",
         [&] {
             selection.SetupSelectionForm(false);
             // Only members whose label is pending, the same members the card label run picks.
             selection.SelectLabelsPending = true;
             std::unique_ptr<Dataset> walk = MemberSelection::openWalk(*data);
             return reports->CardLabelsReport(*walk);
         }},
        {"address-labels",
         [&] {
             std::unique_ptr<Dataset> walk = MemberSelection::openWalk(*data);
             return reports->AddressLabelsReport(*walk);
         }},
        {"membership-analysis", [&] { return analysis->MembershipReport(analysis->countMembers()); }},
        {"membership-change",
         [&] {
             // The change report reads the confirmed range directly rather than asking through the
             // dialog.
             range.setConfirmed(january.first, january.second);
             return analysis->ChangeReport(analysis->countChange());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LaidOutReport report = c.make();
        ASSERT_FALSE(report.empty());
        compareGolden(QString::fromLatin1(c.name) + QStringLiteral(".csv"), ReportExport::csv(report));
        compareGolden(QString::fromLatin1(c.name) + QStringLiteral(".txt"), pdfText(report));
    }
}

TEST_F(MemberReportsTest, ListingsFollowTheSelectionAndTheLightsTotalAddsThePrintedRows)
{
    // Everyone selected: the deleted members and the member without a gender are left out.
    const LaidOutReport lights = listing(MemberReports::LightsBalances);
    // Three rows: 1001, 1003 and 1006. Their total is 20.50 + 10.10 + 7.35 = 37.95. Rounding the
    // running sum to two places after each addition keeps binary error out of the string
    // comparison.
    QStringList rows = detailRows(lights);
    ASSERT_EQ(rows.size(), 3) << rows.join(u'\n').toStdString();
    double sum = 0;
    for (const PrintedBand &b : lights.bands)
        if (b.type == BandType::Detail)
            for (const PrintedCell &c : b.cells)
                if (c.name == QLatin1String("S_Credit"))
                    sum = RoundDecimal(sum + c.text.toDouble(), 2);
    EXPECT_EQ(cell(lights, BandType::Summary, QStringLiteral("Total")), QString::number(sum, 'f', 2));
    EXPECT_EQ(cell(lights, BandType::Summary, QStringLiteral("Total")), QStringLiteral("37.95"));
    EXPECT_EQ(lights.title, QStringLiteral("Riverside Squash Club - Light Account Balance"));

    // A range from Cara Jones to Fay Late in the register's order; the criteria label shows the profile.
    selection.StartMember.Mem_No = 1003;
    selection.EndMember.Mem_No = 1006;
    // From 1003 to 1006 the register covers 1003, 1004, 1005 and 1006. Since 1004 has no gender
    // and 1005 is deleted, two rows are left.
    rows = detailRows(listing(MemberReports::ContactDetails));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Jones|Cara|1003|"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("Late|Fay|1006|"))) << rows[1].toStdString();

    // Cancelled criteria: no report, the register's cursor where it was.
    criteriaOk = false;
    // The cursor is parked on the last record and its bookmark saved, so the check proves the
    // cancelled run did not move it.
    Dataset &reg = data->ClublistTable();
    reg.last();
    const Dataset::Bookmark at = reg.bookmark();
    const std::size_t before = views.previews.size();
    reports->MemberReportsClick(MemberReports::Addresses);
    EXPECT_EQ(views.previews.size(), before);
    EXPECT_EQ(reg.bookmark(), at);
}

TEST_F(MemberReportsTest, PinCodesOnlyAtLevelsZeroAndOne)
{
    for (const auto &[level, shown] :
         {std::pair{0, true}, std::pair{1, true}, std::pair{2, false}, std::pair{3, false}}) {
        // Levels 0 and 1 ask for the criteria once and show one preview. Levels 2 and 3 return
        // before the dialog and show nothing.
        SCOPED_TRACE(level);
        station.CurrentUser.Level = level;
        const std::size_t before = views.previews.size();
        const int asked = criteriaShown;
        reports->MemberReportsClick(MemberReports::PinNumbers);
        EXPECT_EQ(views.previews.size() - before, shown ? 1u : 0u);
        EXPECT_EQ(criteriaShown - asked, shown ? 1 : 0);
        EXPECT_EQ(reports->pinCodesAllowed(), shown);
    }
}

TEST_F(MemberReportsTest, PeriodReportsTakeWholeDaysAndGiveTheDeletedSwitchBack)
{
    struct Case {
        void (MemberReports::*click)();
        const char *title;
        QStringList members;
    };
    const Case cases[] = {
        // Deleted on 01/01 and on 31/01 (both ends); not the one deleted on 31/12/2007.
        {&MemberReports::DeletedMembers1Click,
         "Riverside Squash Club - Deleted Members from 01-01-2008 to 31-01-2008",
         {"1002", "1007"}},
        // Joined on 01/01 and 31/01; not the one who joined on 01/02. Deleted ones only as the
        // criteria say (excluded here).
        {&MemberReports::NewMembers1Click,
         "Riverside Squash Club - New Members from 01-01-2008 to 31-01-2008",
         {"1001", "1003"}},
        // Active in January: deleted members included, the one without a gender is not selected.
        {&MemberReports::ActiveMembers1Click,
         "Riverside Squash Club - Active Members from 01-01-2008 to 31-01-2008",
         {"1001", "1002", "1006", "1007"}},
    };
    // Each report runs with the deleted switch on and then off. Afterwards the switch must read as
    // it was set, and the report title must be cleared.
    for (bool excludeDeleted : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.title);
            selection.ExcludeDeleted = excludeDeleted;
            const LaidOutReport report = periodReport(c.click);
            EXPECT_EQ(report.title, QString::fromLatin1(c.title));
            QStringList numbers;
            for (const PrintedBand &b : report.bands)
                if (b.type == BandType::Detail)
                    for (const PrintedCell &cl : b.cells)
                        if (cl.name.compare(QLatin1String("Mem_No"), Qt::CaseInsensitive) == 0)
                            numbers << cl.text;
            numbers.sort();
            // With deleted members included, the new members list also holds 1007, who joined and
            // was deleted on 01/01. The other two reports list the same members either way.
            if (c.click == &MemberReports::NewMembers1Click && !excludeDeleted)
                EXPECT_EQ(numbers, (QStringList{"1001", "1003", "1007"}));
            else
                EXPECT_EQ(numbers, c.members);
            EXPECT_EQ(selection.ExcludeDeleted, excludeDeleted);
            EXPECT_TRUE(reports->ReportTitle.isEmpty());
        }
    }
    // The active members show the last activity under "Activity"; the deleted ones their date
    // and a running number.
    const LaidOutReport active = periodReport(&MemberReports::ActiveMembers1Click);
    // Active membership follows AcceptDate inside the period: 1001 (20/01), 1002, 1006 (31/01) and
    // 1007. 1003 has no AcceptDate and 1004 has no gender. The first detail cell therefore holds
    // 1001's date.
    EXPECT_TRUE(active.pages.at(0).texts().contains(QStringLiteral("Activity")));
    EXPECT_EQ(cell(active, BandType::Detail, QStringLiteral("AcceptDate")), QStringLiteral("20/01/2008"));
    const QStringList deleted = detailRows(periodReport(&MemberReports::DeletedMembers1Click));
    // The running number follows the listing's order, 1002 before 1007, and not the order of the
    // deletion dates.
    EXPECT_EQ(deleted, (QStringList{"1002|Baker|Bob|JN|M|31/01/2008|1", "1007|Early|Gus|SN|M|01/01/2008|2"}));

    // A start member outside the period: from the period's first member, without a message.
    selection.StartMember.Mem_No = 1003;
    // 1003 is not in the deleted list, so the run starts from the list's first member and prints
    // both rows with no dialog. Starting at 1007 leaves out 1002.
    const std::size_t messages = dialogs.shown.size();
    EXPECT_EQ(detailRows(periodReport(&MemberReports::DeletedMembers1Click)).size(), 2);
    EXPECT_EQ(dialogs.shown.size(), messages);
    selection.StartMember.Mem_No = 1007;
    EXPECT_EQ(detailRows(periodReport(&MemberReports::DeletedMembers1Click)).size(), 1);
    // Clears the start member again before the cancelled range check.
    selection.StartMember.Mem_No = 0;

    // A cancelled range runs nothing.
    views.range.reset();
    // With the range reset, the fake period dialog reports a cancel.
    const std::size_t before = views.previews.size();
    reports->DeletedMembers1Click();
    EXPECT_EQ(views.previews.size(), before);
}

TEST_F(MemberReportsTest, AFailedRunGivesTheMenusTheTitleAndTheDeletedSwitchBack)
{
    bool locked = false;
    // Records the last lock call, so the test can tell the interface was unlocked again after the
    // throw.
    reports->hooks().lockUserInterface = [&locked](bool lock) { locked = lock; };
    const auto failingRead = [] { throw DatabaseError(QStringLiteral("the register cannot be read")); };
    const struct {
        const char *what;
        std::function<void()> run;
    } cases[] = {
        {"deleted members", [&] { periodReport(&MemberReports::DeletedMembers1Click); }},
        {"new members", [&] { periodReport(&MemberReports::NewMembers1Click); }},
        {"active members", [&] { periodReport(&MemberReports::ActiveMembers1Click); }},
        {"envelope labels",
         [&] {
             dialogs.answers = {Dialogs::Answer::No};
             reports->EnvelopeAddressLabels1Click();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        selection.ExcludeDeleted = true;
        // The fake preview throws while it is open. After each throw the interface must be
        // unlocked, the title empty and ExcludeDeleted back to true.
        views.whilePreviewOpen = failingRead;
        EXPECT_THROW(c.run(), DatabaseError);
        EXPECT_FALSE(locked);
        EXPECT_TRUE(reports->ReportTitle.isEmpty());
        EXPECT_TRUE(selection.ExcludeDeleted);
    }
    // The next listing has its own title.
    views.whilePreviewOpen = nullptr;
    // The cleared title does not carry over: the next listing sets its own.
    EXPECT_EQ(listing(MemberReports::ContactDetails).title,
              QStringLiteral("Riverside Squash Club - Membership Details"));
}

TEST_F(MemberReportsTest, LabelPagesInOneTwoAndThreeColumns)
{
    // Three address labels (1001, 1003 and 1006; the others are deleted or have no gender),
    // 100 mm high: two rows on a page.
    for (int columns : {1, 2, 3}) {
        SCOPED_TRACE(columns);
        setLabelLayout(columns, 100);
        std::unique_ptr<Dataset> walk = MemberSelection::openWalk(*data);
        selection.GetStartMember(*walk);
        const LaidOutReport labels = reports->AddressLabelsReport(*walk);
        const int printed = int(detailRows(labels).size());
        ASSERT_EQ(printed, 3);
        // Three labels in one column make 3 rows, which is 2 pages. In two columns they make 2
        // rows and in three columns 1 row, each fitting on 1 page, because two 100 mm rows fit on
        // a page.
        const int rows = (printed + columns - 1) / columns;
        EXPECT_EQ(int(labels.pages.size()), (rows + 1) / 2);
        std::set<int> lefts, tops;
        for (const LaidOutPage &page : labels.pages)
            for (const PlacedItem &item : page.items)
                if (item.name == QLatin1String("Line1")) {
                    lefts.insert(qRound(item.rect.left()));
                    tops.insert(qRound(item.rect.top()));
                }
        EXPECT_EQ(int(lefts.size()), columns);
        // The first label sits at the margins; the next column one label and the space further.
        const double left = ReportPage::mmToUnits(6) + 4;
        EXPECT_EQ(*lefts.begin(), qRound(left));
        if (columns > 1) {
            const double width = (ReportPage::mmToUnits(210 - 12) - (columns - 1) * ReportPage::mmToUnits(3)) / columns;
            EXPECT_EQ(*std::next(lefts.begin()), qRound(left + width + ReportPage::mmToUnits(3)));
        }
        EXPECT_EQ(*tops.begin(), qRound(ReportPage::mmToUnits(12) + 4));
        if (columns == 1) {
            // In one column the second row starts 100 mm below the first, at 12 + 100 = 112 mm.
            EXPECT_EQ(*std::next(tops.begin()), qRound(ReportPage::mmToUnits(112) + 4));
        }
    }
    // The name line takes the mail name, else the first name.
    const QStringList rows = detailRows(reports->AddressLabelsReport(*MemberSelection::openWalk(*data)));
    // "Annie" comes from the mail name, joined to the surname by two spaces. The empty Address2
    // gives the "||".
    EXPECT_EQ(rows.at(0), QStringLiteral("Annie  Smith|1 Court Road||Riverside|2001"));
}

TEST_F(MemberReportsTest, CardLabelQuestionsDecideTheAddressLabelsAndTheFlags)
{
    using A = Dialogs::Answer;
    struct Case {
        std::deque<A> answers;
        int previews;  // card labels, and the address labels when asked for
        bool flagsSet;
    };
    // With a first answer of No, only the card labels print. After a Yes, a second Yes adds the
    // address labels, and a third Yes sets the flags.
    const Case cases[] = {
        {{A::No}, 1, false},
        {{A::Yes, A::No, A::No}, 1, false},
        {{A::Yes, A::Yes, A::No}, 2, false},
        {{A::Yes, A::No, A::Yes}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(&c - cases));
        // Each case restores 1001 and 1006 as due with no label date, because the flag-setting
        // case changes both.
        raw->exec(QStringLiteral(
            "UPDATE \"CLUBLIST\" SET \"Labelbit\" = 1, \"LabelDate\" = NULL WHERE \"Mem_No\" IN (1001, 1006)"));
        views.previews.clear();
        dialogs.answers = c.answers;
        reports->MemberCardLabels();
        ASSERT_EQ(int(views.previews.size()), c.previews);
        // Card labels only for the selected members whose label is due (1003 is not; 1004 has no
        // gender; 1002, 1005 and 1007 are deleted).
        EXPECT_EQ(detailRows(views.previews[0]).size(), 2);
        EXPECT_TRUE(
            views.previews[0].pages.at(0).texts().contains(QStringLiteral("Mem No: 1001SN  Birthdate: 15/08/1980")));
        if (c.previews == 2) {
            EXPECT_EQ(detailRows(views.previews[1]).size(), 2);
        }
        // When the flags are set, Labelbit goes from 1 to 2 and LabelDate to 39479, which is kJan1
        // + 31 or 01/02/2008. Otherwise each member keeps 1 and a NULL date, which reads as 0.
        EXPECT_EQ(memberValue(1001, "Labelbit").toInt(), c.flagsSet ? 2 : 1);
        EXPECT_EQ(memberValue(1006, "Labelbit").toInt(), c.flagsSet ? 2 : 1);
        EXPECT_EQ(memberValue(1001, "LabelDate").toDouble(), c.flagsSet ? 39479.0 : 0.0);
        // Deleted members keep their flag.
        EXPECT_EQ(memberValue(1002, "Labelbit").toInt(), 1);
    }
    // After the flags are set nobody is due a label: the run says so, with no preview and no
    // question.
    views.previews.clear();
    // The last case set both flags, so no member is due a label any more.
    dialogs.shown.clear();
    dialogs.answers = {};
    reports->MemberCardLabels();
    EXPECT_TRUE(views.previews.empty());
    EXPECT_EQ(dialogs.texts(), QStringList{MemberReports::kNoCardLabelsDue});
}

TEST_F(MemberReportsTest, LabelWalksStartAtTheStartMemberAndTheFlagsStopAtTheEnd)
{
    // Every member is due, so only the start and end members limit the walk.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Labelbit\" = 1"));
    RecordingBusy busy;
    reports->hooks().busy = &busy;
    std::vector<int> stamped;
    // Records each id passed to SetModifiedDate instead of stamping the shared record.
    reports->hooks().SetModifiedDate = [&](int id) { stamped.push_back(id); };
    // From Cara Jones (1003) to Fay Late (1006) in the register's order: 1003 and 1006 are valid
    // (1004 has no gender, 1005 is deleted).
    selection.StartMember.Mem_No = 1003;
    selection.EndMember.Mem_No = 1006;
    using A = Dialogs::Answer;
    dialogs.answers = {A::Yes, A::Yes, A::Yes};
    reports->MemberCardLabels();
    ASSERT_EQ(views.previews.size(), 2u);
    EXPECT_EQ(detailRows(views.previews[0]).size(), 2);
    EXPECT_EQ(detailRows(views.previews[1]).size(), 2);
    for (int no : {1003, 1006})
        EXPECT_EQ(memberValue(no, "Labelbit").toInt(), 2) << no;
    for (int no : {1001, 1002, 1004, 1005, 1007})
        EXPECT_EQ(memberValue(no, "Labelbit").toInt(), 1) << no;
    // The panel opened once, for the flag update, and is closed by the end of the run.
    EXPECT_EQ(busy.texts, QStringList{"Busy updating label flags and dates ....."});
    // The other stations see the register's change.
    EXPECT_EQ(stamped, std::vector<int>{18});
    EXPECT_FALSE(busy.shown);

    // The envelope labels from the menu: the hard-copy question, asked whatever the criteria.
    views.previews.clear();
    selection.StartMember.Mem_No = 0;
    selection.EndMember.Mem_No = 0;
    dialogs.answers = {A::Yes};
    reports->EnvelopeAddressLabels1Click();
    ASSERT_EQ(views.previews.size(), 1u);
    // Only 1001 has HardCopy 1, so answering Yes to the hard-copy question leaves one label.
    EXPECT_EQ(detailRows(views.previews[0]), (QStringList{"Annie  Smith|1 Court Road||Riverside|2001"}));
    // With the criteria cancelled after the question, no new preview appears, yet the hard-copy
    // question is still the last text shown.
    criteriaOk = false;
    dialogs.answers = {A::Yes};
    reports->EnvelopeAddressLabels1Click();
    EXPECT_EQ(views.previews.size(), 1u);
    EXPECT_TRUE(dialogs.texts().last().startsWith(QStringLiteral("Do you wish to ONLY print labels")));
}

TEST_F(MemberReportsTest, AnalysisLinesAddUpToTheirTotals)
{
    // sum adds one Line field over all the lines through a member pointer. line finds a line by
    // its description, or returns a "(missing)" line whose counts are zero.
    const auto sum = [](const std::vector<MembershipAnalysis::Line> &lines, int MembershipAnalysis::Line::*what) {
        int s = 0;
        for (const auto &l : lines)
            s += l.*what;
        return s;
    };
    const auto line = [](const std::vector<MembershipAnalysis::Line> &lines, const QString &name) {
        for (const auto &l : lines)
            if (l.description == name)
                return l;
        return MembershipAnalysis::Line{QStringLiteral("(missing)")};
    };
    // Current members: 1001, 1003, 1004 (no gender, unknown category), 1006.
    MembershipAnalysis::Counts now = analysis->countMembers();
    // Four members: 1001 and 1003 under Senior Ladies, 1006 under Junior (the JN code has only a
    // men's row, so it takes her) and 1004 under Other. By gender that is three women, no men and
    // 1004 under Other.
    EXPECT_EQ(now.total.count, 4);
    EXPECT_EQ(sum(now.types, &MembershipAnalysis::Line::count), 4);
    EXPECT_EQ(sum(now.genders, &MembershipAnalysis::Line::count), 4);
    EXPECT_EQ(line(now.types, QStringLiteral("Senior Ladies")).count, 2);
    EXPECT_EQ(line(now.types, QStringLiteral("Junior")).count, 1);
    EXPECT_EQ(line(now.types, QStringLiteral("Other")).count, 1);
    EXPECT_EQ(line(now.genders, QStringLiteral("Male")).count, 0);
    EXPECT_EQ(line(now.genders, QStringLiteral("Other")).count, 1);
    EXPECT_EQ(selection.Genders[0].Count, 3);  // the counters of the selection lists

    // January: Eve (deleted before) and Fay (joined after) are outside; Bob deleted and Gus joined
    // and deleted in it; Ann and Cara joined in it.
    range.setConfirmed(january.first, january.second);
    MembershipAnalysis::Counts change = analysis->countChange();
    EXPECT_EQ(change.total.count, 3);    // Ann, Cara, Dan
    EXPECT_EQ(change.total.deleted, 2);  // Bob, Gus
    EXPECT_EQ(change.total.added, 3);    // Ann, Cara, Gus
    // For each of the three fields, both the type lines and the gender lines add up to the total.
    for (auto field :
         {&MembershipAnalysis::Line::count, &MembershipAnalysis::Line::deleted, &MembershipAnalysis::Line::added}) {
        EXPECT_EQ(sum(change.types, field), change.total.*field);
        EXPECT_EQ(sum(change.genders, field), change.total.*field);
    }
    const MembershipAnalysis::Line ladies = line(change.types, QStringLiteral("Senior Ladies"));
    EXPECT_EQ(ladies.count, 2);
    EXPECT_EQ(ladies.deleted, 0);
    EXPECT_EQ(ladies.added, 2);
    const MembershipAnalysis::Line senior = line(change.types, QStringLiteral("Senior"));  // Gus
    EXPECT_EQ(senior.count, 0);
    EXPECT_EQ(senior.deleted, 1);
    EXPECT_EQ(senior.added, 1);
    const MembershipAnalysis::Line junior = line(change.types, QStringLiteral("Junior"));
    EXPECT_EQ(junior.count + junior.deleted + junior.added, 1);  // Bob only

    // The menu entries: the busy panel while counting and previewing, hidden after.
    RecordingBusy busy;
    // Hooks the panel into the analysis, so the menu runs open and close it.
    analysis->hooks().busy = &busy;
    bool shownDuringPreview = false;
    // Captures whether the panel is showing while a preview is open.
    views.whilePreviewOpen = [&] { shownDuringPreview = busy.shown; };
    views.range = january;
    analysis->Analysis1Click();
    analysis->AnalysisoverPeriodReport1Click();
    EXPECT_TRUE(shownDuringPreview);
    EXPECT_FALSE(busy.shown);
    EXPECT_EQ(busy.texts,
              (QStringList{"Busy with membership analysis .....", "Busy with change in membership analysis ....."}));
    ASSERT_EQ(views.previews.size(), 2u);
    // The last detail row of the membership analysis is its total of four current members.
    EXPECT_EQ(detailRows(views.previews[0]).last(), QStringLiteral("Total Membership|4"));

    // The report's lines and total: the net of the total is new less deleted.
    const LaidOutReport report = analysis->ChangeReport(change);
    EXPECT_EQ(report.title,
              QStringLiteral("Riverside Squash Club - Change in Membership from 01-01-2008 to 31-01-2008"));
    const QStringList rows = detailRows(report);
    // "3|2|3|1" reads as 3 counted, 2 deleted, 3 added and a net of 3 − 2 = 1.
    EXPECT_EQ(rows.last(), QStringLiteral("Total Membership|3|2|3|1"));
}

TEST_F(MemberReportsTest, AnalysisCountsACategoryOfBothGendersOnTheRowOfEachGender)
{
    // "SN" is a category for men ("Senior") and for women ("Senior Ladies"); "JN" for men only.
    raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\""));
    const struct {
        const char *sex, *type;
        int count;
    } members[] = {
        {"M", "SN", 3},
        {"F", "SN ", 4},
        {"F", "JN", 1},  // a code of one row takes every member of that code
        {"N", "SN", 1},  // a code of two rows, neither of his gender: Other
    };
    // Members 2001 to 2009 all joined on 01/01 and none is deleted. In January each one is
    // therefore both counted and added.
    int no = 2000;
    for (const auto &m : members)
        for (int i = 0; i < m.count; ++i)
            member(++no, "Member", "A", m.sex, m.type, 0, kJan1, 0, 0, 0);

    // Three men of SN go to Senior and four women of "SN " to Senior Ladies. The woman of JN takes
    // its only row, and the SN member of sex N matches neither SN row and goes to Other.
    const MembershipAnalysis::Counts counts = analysis->countMembers();
    QStringList lines;
    for (const MembershipAnalysis::Line &l : counts.types)
        lines << l.description + u' ' + QString::number(l.count);
    EXPECT_EQ(lines, (QStringList{"Senior 3", "Senior Ladies 4", "Junior 1", "Other 1"}));
    EXPECT_EQ(counts.total.count, 9);

    // The change over a period keeps the genders apart in the same way.
    range.setConfirmed(january.first, january.second);
    const MembershipAnalysis::Counts change = analysis->countChange();
    lines.clear();
    for (const MembershipAnalysis::Line &l : change.types)
        lines << l.description + u' ' + QString::number(l.count) + u' ' + QString::number(l.added);
    EXPECT_EQ(lines, (QStringList{"Senior 3 3", "Senior Ladies 4 4", "Junior 1 1", "Other 1 1"}));
}

TEST_F(MemberReportsTest, AnAnalysisLongerThanAPageGoesOnOnTheNext)
{
    // Seventy categories with distinct two-character codes, for men only, each making its own
    // analysis line and pushing the report past one page.
    for (int i = 0; i < 70; ++i)
        raw->exec(
            QStringLiteral("INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\") VALUES (?, 'M', ?)"),
            {QStringLiteral("%1").arg(i, 2, 36, QLatin1Char('0')).toUpper(), QStringLiteral("Category %1").arg(i)});
    // Sets up the selection form again so the new categories are counted.
    selection.SetupSelectionForm(true);
    const LaidOutReport report = analysis->MembershipReport(analysis->countMembers());
    ASSERT_GE(report.pages.size(), 2u);
    const QStringList last = report.pages.back().texts();
    EXPECT_TRUE(last.contains(QStringLiteral("Total Membership")));
    EXPECT_TRUE(last.contains(QStringLiteral("Page 2")));
    // Every line is on a page, each once.
    int lines = 0;
    for (const LaidOutPage &page : report.pages)
        for (const PlacedItem &item : page.items)
            lines += item.name == QLatin1String("Description") ? 1 : 0;
    // A line for each category, Other, the genders, Other.
    EXPECT_EQ(lines, raw->value(QStringLiteral("SELECT COUNT(*) FROM \"Categories\"")).toInt() + 1 + 3 + 1);
}
