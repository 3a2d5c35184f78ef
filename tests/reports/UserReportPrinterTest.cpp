// Printing user-defined reports: the golden PDF text (pdftotext -layout) of a member report with
// the counter, a total, sort and criteria; the column and orientation checks as a table; totals,
// the period and what stops a run.

#include "GoldenText.h"
#include "ReportEditingRig.h"
#include "ReportRig.h"

#include "reports/ReportPainter.h"
#include "reports/UserReportPrinter.h"
#include "reports/UserReports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <ctime>

namespace {

using Answer = Dialogs::Answer;

struct Column {
    const char *field;
    int left = 0;
    int width = 80;
    const char *alignment = "Left";
    bool total = false;
    bool sorted = false;
    int precision = 0;
};

// Shared fixture for the printer tests: it writes reports, criteria and members straight into the
// club database with SQL, and it replaces the member-selection dialog with a hook. Dialog answers
// and previews are recorded by the rig's dialogs and by views.
class UserReportPrinterTest : public ReportTestBase {
protected:
    // A fixed zone and locale keep the period line and the number text in the golden PDF text the
    // same on every machine; they are set once for the suite, before any test formats a date.
    static void SetUpTestSuite()
    {
        qputenv("TZ", "UTC");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }

    void SetUp() override
    {
        ReportTestBase::SetUp();
        station.parameters.ClubDetails.Customer = QStringLiteral("Riverside Squash Club");
        // Level 1 is a level at which the PIN column is shown, as WhatStopsARunAndWhatIsKeptBack
        // checks; tests that need another level set it themselves.
        station.CurrentUser.Level = 1;
        // Only two categories exist unless a test adds more, so a member whose Type is not SEN or
        // JUN falls outside every selection.
        club->exec(QStringLiteral("DELETE FROM \"Categories\""));
        club->exec(QStringLiteral("INSERT INTO \"Categories\" (\"CodeDesc\", \"TypeCode\", \"SexCode\") VALUES "
                                  "('Senior', 'SEN', 'M'), ('Junior', 'JUN', 'F')"));
        // Counts how often the printer asks for a member selection and answers with
        // memberSelectionOk, so a test can cancel the selection by clearing that flag.
        printer.hooks().askMemberSelection = [this] {
            ++memberQuestions;
            // The dialog closed with OK and every category and gender ticked.
            selection.SetupSelectionForm(false);
            selection.SetupMemberProfile(std::vector<bool>(selection.MemberTypes.size(), true),
                                         std::vector<bool>(selection.Genders.size(), true));
            return memberSelectionOk;
        };
    }

    // A report with its columns and criteria, written directly; the Reports cursor ends on it.
    qint64 addReport(const QString &description, int source, const std::vector<Column> &columns,
                     const QString &orientation = QStringLiteral("Portrait"), bool counter = false, int spacing = 10)
    {
        // SQL writes bypass the Reports cursor, so the requery below is needed before locate can
        // find the new row. Each call makes the newest report the one that
        // PrintUserDefinedReportClick prints.
        club->exec(QStringLiteral(
                       "INSERT INTO \"Reports\" (\"Description\", \"Database\", \"Orientation\", \"Columns\", "
                       "\"Column Spacing\", \"Include Counter\", \"Include Deleted\", \"Row Height\", "
                       "\"Row Seperator\", \"Composite Export\") VALUES (?, ?, ?, 1, ?, ?, 0, 15, 0, 0)"),
                   {description, source, orientation, spacing, int(counter)});
        const qint64 id = club->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"Reports\"")).toLongLong();
        for (const Column &c : columns)
            club->exec(QStringLiteral(
                           "INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\", \"Left\", \"Width\", "
                           "\"Alignment\", \"Total\", \"Sorted\", \"Precision\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {id, fieldId(source, c.field), c.left, c.width, QString::fromLatin1(c.alignment), int(c.total),
                        int(c.sorted), c.precision});
        Dataset &reports = data->ReportTable();
        reports.requery();
        EXPECT_TRUE(reports.locate(QStringLiteral("Id"), id));
        return id;
    }
    void addCriterion(qint64 report, int source, const char *field, const char *op, const QString &value,
                      const char *logic)
    {
        club->exec(QStringLiteral(
                       "INSERT INTO \"Report Criteria\" (\"Report Id\", \"Field Id\", \"Operator\", \"Value\", "
                       "\"Logic\") VALUES (?, ?, ?, ?, ?)"),
                   {report, fieldId(source, field), QString::fromLatin1(op), value, QString::fromLatin1(logic)});
    }
    // Looks up the dictionary row of the field by source and exact field name, so it must run
    // before a test renames a dictionary entry.
    QVariant fieldId(int source, const char *field)
    {
        return club->value(QStringLiteral("SELECT \"Id\" FROM \"Database Fields\" WHERE \"Database\" = ? AND "
                                          "\"Field Name\" = ?"),
                           {source, QString::fromLatin1(field)});
    }
    // Every member is written as male. A nonzero deleted value fills DelDate, which marks the
    // member as deleted, and pin fills S_Code, the column hidden above user level 1.
    void addMember(int number, const char *surname, const char *first, const char *type, double credit,
                   double deleted = 0, double pin = 0)
    {
        club->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"Sex\", \"Type\", "
                                  "\"S_Credit\", \"DelDate\", \"S_Code\") VALUES (?, ?, ?, 'M', ?, ?, ?, ?)"),
                   {number, QString::fromLatin1(surname), QString::fromLatin1(first), QString::fromLatin1(type), credit,
                    deleted, pin});
    }
    // Reads the orientation as stored, so a test can see whether an answer to the orientation
    // question was written back.
    QString storedOrientation(qint64 report)
    {
        return club->value(QStringLiteral("SELECT \"Orientation\" FROM \"Reports\" WHERE \"Id\" = ?"), {report})
            .toString();
    }

    // These members are declared in this order because printer holds references to the three
    // before it, and members are constructed in declaration order.
    MemberSelection selection{station};
    ReportDateRange range;
    RecordingViews views;
    UserReportPrinter printer{station, selection, range, views};
    int memberQuestions = 0;
    bool memberSelectionOk = true;
};

// Of the seven members only 101 and 102 should print. 103 fails S_Credit >= 1, 250 fails Mem_No <
// 200, 104 is deleted, 105's category does not exist, and 106's category is unticked by the hook.
TEST_F(UserReportPrinterTest, MemberReportWithCounterTotalSortAndCriteriaPrintsAsExpected)
{
    addMember(101, "Smith", "Ann", "SEN", 12.5);
    addMember(102, "Adams", "Bob", "JUN", 1.25);
    addMember(103, "Zulu", "Cy", "SEN", 0);            // left out by the criteria
    addMember(104, "Brown", "Di", "SEN", 2.5, 45000);  // deleted
    addMember(250, "Baker", "Ed", "SEN", 5);           // left out by the criteria
    addMember(105, "Clark", "Fay", "OLD", 7);          // a category that is not selected
    const qint64 id = addReport(QStringLiteral("Balances"), 0,
                                {{"Surname", 40, 120, "Left", false, true},
                                 {"First", 0, 90},
                                 {"Mem_No", 0, 60, "Center"},
                                 {"S_Credit", 0, 90, "Right", true, false, 2}},
                                QStringLiteral("Portrait"), true);
    addCriterion(id, 0, "S_Credit", ">=", QStringLiteral("1"), "and");
    // The dialog leaves the veterans out: the criteria line says so.
    club->exec(QStringLiteral("INSERT INTO \"Categories\" (\"CodeDesc\", \"TypeCode\", \"SexCode\") VALUES "
                              "('Veteran', 'VET', 'M')"));
    addMember(106, "Veld", "Gus", "VET", 3);
    // Replaces the fixture's hook so that every category except the one just added is ticked.
    printer.hooks().askMemberSelection = [this] {
        ++memberQuestions;
        selection.SetupSelectionForm(true);
        std::vector<bool> types;
        for (const TMemberType &t : selection.MemberTypes)
            types.push_back(t.TypeCode != QStringLiteral("VET"));
        selection.SetupMemberProfile(types, std::vector<bool>(selection.Genders.size(), true));
        return true;
    };
    // The last criterion is written with empty logic; after the run it must read "end".
    addCriterion(id, 0, "Mem_No", "<", QStringLiteral("200"), "");

    // The register as the office shows it: the run must not sort, filter or move it.
    Dataset &reg = data->ClublistTable();
    reg.requery();
    reg.last();
    const QString regOrder = reg.indexFieldNames();
    const int regRow = reg.recNo();

    // On failure the message shows every dialog text, which is usually the reason the run stopped.
    ASSERT_TRUE(printer.PrintUserDefinedReportClick()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(reg.indexFieldNames(), regOrder);
    EXPECT_EQ(reg.recNo(), regRow);
    EXPECT_FALSE(reg.filtered());
    EXPECT_EQ(memberQuestions, 1);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'\n').toStdString();
    ASSERT_EQ(views.previews.size(), 1u);
    const LaidOutReport &report = views.previews.front();
    EXPECT_EQ(report.page.orientation, PageOrientation::Portrait);
    // The counter moves the first column: its "Left" 40 + spacing 10 + the counter's 30.
    const auto &bands = report.bands;
    const auto heading =
        std::find_if(bands.begin(), bands.end(), [](const PrintedBand &b) { return b.type == BandType::ColumnHeader; });
    ASSERT_NE(heading, bands.end());
    ASSERT_FALSE(heading->cells.empty());
    // The header cell of the first column has to sit at the position worked out from the counter
    // and the spacing.
    EXPECT_EQ(heading->cells.front().left, 80);
    // Compares the layout text of the rendered PDF with the stored golden file, so any change in
    // layout, totals or the criteria line shows up here.
    compareGolden(QStringLiteral("user-report-balances.txt"), pdfText(report));

    // The last criterion was marked as the end; the deleted-members switch is back on.
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Logic\" FROM \"Report Criteria\" WHERE \"Report Id\" = ? ORDER BY "
                                         "\"Id\" DESC LIMIT 1"),
                          {id})
                  .toString(),
              QStringLiteral("end"));
    EXPECT_TRUE(selection.ExcludeDeleted);
}

// Upper- and lower-case letters are treated the same when comparing and sorting. A case-sensitive
// ordering would put "de Villiers" after "Evans", because lowercase letters come after uppercase
// ones; here it falls between "Davies" and "Evans". "fox" fails < "F" even though it is lowercase.
TEST_F(UserReportPrinterTest, TextCriteriaAndSortsIgnoreLetterCaseAndDictionaryNamesMatchWithoutCase)
{
    addMember(101, "de Villiers", "Ann", "SEN", 1);
    addMember(102, "Evans", "Bob", "SEN", 1);
    addMember(103, "Davies", "Cy", "SEN", 1);
    addMember(104, "fox", "Di", "SEN", 1);     // after "f" in any letter case: left out
    addMember(105, "Carter", "Ed", "SEN", 1);  // before "D": left out
    const qint64 id =
        addReport(QStringLiteral("D to F"), 0, {{"Surname", 0, 120, "Left", false, true}, {"First", 130, 90}});
    addCriterion(id, 0, "Surname", ">=", QStringLiteral("d"), "and");
    addCriterion(id, 0, "Surname", "<", QStringLiteral("F"), "");
    // A dictionary row spelt in other letter case than the column still names it.
    club->exec(QStringLiteral("UPDATE \"Database Fields\" SET \"Field Name\" = 'surname' WHERE \"Database\" = 0 AND "
                              "\"Field Name\" = 'Surname'"));

    ASSERT_TRUE(printer.PrintUserDefinedReportClick()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'\n').toStdString();
    ASSERT_EQ(views.previews.size(), 1u);
    EXPECT_EQ(detailRows(views.previews.front()), (QStringList{"Davies|Cy", "de Villiers|Ann", "Evans|Bob"}));
}

// Each case states the stored orientation and the dialog answers, then the questions expected, the
// orientation stored afterwards and the page used. For example, 560 + 150 = 710 passes the 700
// limit on a portrait page, so the landscape question is asked. The counter case gives 530 + 150 +
// 10 + 30 = 720. The third case is measured from the columns as placed by width and spacing: 100 +
// 10 + 150 = 260, not from the stored Left of 560.
TEST_F(UserReportPrinterTest, ColumnAndOrientationChecksFollowWhereTheColumnsArePlaced)
{
    const QString L = QStringLiteral("Landscape"), P = QStringLiteral("Portrait");
    const QString landscapeQ = UserReportPrinter::kLandscapeQuestion, portraitQ = UserReportPrinter::kPortraitQuestion,
                  columnQ = UserReportPrinter::kColumnQuestion, spacingQ = UserReports::kSpacingQuestion;
    struct Case {
        const char *what;
        std::vector<Column> columns;
        bool counter;
        QString stored;
        std::deque<Answer> answers;
        QStringList questions;
        QString storedAfter;
        PageOrientation page;
    };
    const std::vector<Case> cases = {
        {"right edge 710 on a portrait page, Yes",
         {{"Surname", 560, 150}},
         false,
         P,
         {Answer::Yes},
         {landscapeQ},
         L,
         PageOrientation::Landscape},
        {"right edge 700 on a landscape page, No",
         {{"Surname", 550, 150}},
         false,
         L,
         {Answer::No},
         {portraitQ},
         L,
         PageOrientation::Landscape},
        {"placed edge 260 although the last column is stored at 560",
         {{"Surname", 0, 100}, {"First", 560, 150}},
         false,
         L,
         {Answer::Yes},
         {portraitQ},
         P,
         PageOrientation::Portrait},
        {"the counter moves the columns past 700, No",
         {{"Surname", 530, 150}},
         true,
         P,
         {Answer::No},
         {landscapeQ},
         P,
         PageOrientation::Portrait},
        {"fits, stored exactly Portrait: no question",
         {{"Surname", 0, 100}},
         false,
         P,
         {},
         {},
         P,
         PageOrientation::Portrait},
        {"case matters: portrait",
         {{"Surname", 0, 100}},
         false,
         QStringLiteral("portrait"),
         {Answer::Yes},
         {portraitQ},
         P,
         PageOrientation::Portrait},
        {"unknown text prints landscape",
         {{"Surname", 0, 800}},
         false,
         QStringLiteral("Wide"),
         {Answer::No},
         {landscapeQ},
         QStringLiteral("Wide"),
         PageOrientation::Landscape},
        {"no columns", {}, false, L, {Answer::No}, {portraitQ}, L, PageOrientation::Landscape},
        {"zero width, No: no spacing",
         {{"Surname", 0, 100}, {"First", 110, 0}},
         false,
         P,
         {Answer::No},
         {columnQ},
         P,
         PageOrientation::Portrait},
        {"zero width, Yes: the spacing with its own question",
         {{"Surname", 0, 100}, {"First", 110, 0}},
         false,
         P,
         {Answer::Yes, Answer::Yes},
         {columnQ, spacingQ},
         P,
         PageOrientation::Portrait},
        {"negative width asks too",
         {{"Surname", 0, -5}},
         false,
         P,
         {Answer::No},
         {columnQ},
         P,
         PageOrientation::Portrait},
    };
    // Reports accumulate across the cases, but each addReport makes the new one current, so each
    // run prints only its own case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 id = addReport(QString::fromLatin1(c.what), 0, c.columns, c.stored, c.counter);
        // The recorders are cleared and this case's answers queued, because the answers are used
        // in order and a leftover answer would shift every later case.
        dialogs.shown.clear();
        dialogs.answers = c.answers;
        views.previews.clear();
        ASSERT_TRUE(printer.PrintUserDefinedReportClick()) << dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(dialogs.texts(), c.questions);
        EXPECT_EQ(storedOrientation(id), c.storedAfter);
        ASSERT_EQ(views.previews.size(), 1u);
        EXPECT_EQ(views.previews.front().page.orientation, c.page);
    }
    // The spacing gave the zero-width column its field's width.
    EXPECT_GT(club->value(QStringLiteral("SELECT MIN(\"Width\") FROM \"Report Fields\" WHERE \"Report Id\" = "
                                         "(SELECT MAX(\"Id\") - 1 FROM \"Reports\")"))
                  .toInt(),
              0);
}

// Source 2 is the lights account. Only the two rows inside the chosen range print, and they give a
// total of 1.25 + 2.5 = 3.75, which is "4" at precision 0.
TEST_F(UserReportPrinterTest, DatedSourceTotalsPeriodAndCriteriaLine)
{
    club->exec(QStringLiteral("INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Type\") "
                              "VALUES (46000.25, 101, 'A Smith', 1.25, 7), (46000.5, 102, 'B Jones', 2.5, 7), "
                              "(46003, 103, 'Later', 50, 7), (45990, 104, 'Before', 60, 7)"));
    // The range the period dialog returns; clearing it later acts as a cancelled period.
    views.range = {DateTime(46000), DateTime(46001)};
    struct Case {
        int precision;
        const char *total;
    };
    // A second report is added for the second precision, and since it becomes current it is the
    // one printed.
    for (const Case &c : {Case{2, "3.75"}, Case{0, "4"}}) {
        SCOPED_TRACE(c.precision);
        addReport(QStringLiteral("Lights"), 2,
                  {{"Name", 0, 100},
                   {"Amount", 110, 80, "Right", true, false, c.precision},
                   {"Date", 200, 120, "Left", true},
                   {"Id", 330, 40, "Right", true}},
                  QStringLiteral("Portrait"));
        dialogs.shown.clear();
        views.previews.clear();
        ASSERT_TRUE(printer.PrintUserDefinedReportClick());
        // The totals asked for on Date and Id are each refused with their own message, in column
        // order, while the Amount total prints.
        EXPECT_EQ(dialogs.texts(), (QStringList{UserReportPrinter::kNoTotal + QStringLiteral("Date"),
                                                UserReportPrinter::kNoTotal + QStringLiteral("Id")}));
        ASSERT_EQ(views.previews.size(), 1u);
        const QString text = pdfText(views.previews.front());
        EXPECT_TRUE(text.contains(QStringLiteral("Period from 09/12/2025 to 10/12/2025"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("A Smith")));
        EXPECT_TRUE(text.contains(QStringLiteral("B Jones")));
        EXPECT_FALSE(text.contains(QStringLiteral("Later")));
        EXPECT_FALSE(text.contains(QStringLiteral("Before")));
        const QStringList lines = text.split(u'\n');
        bool totalShown = false;
        // The total is found as a line holding nothing but the expected text, so an amount that
        // only contains those digits does not count.
        for (const QString &line : lines)
            totalShown = totalShown || line.trimmed() == QLatin1String(c.total);
        EXPECT_TRUE(totalShown) << text.toStdString();
    }
    // Cancelling the period ends the run without a report.
    views.range.reset();
    views.previews.clear();
    EXPECT_FALSE(printer.PrintUserDefinedReportClick());
    EXPECT_TRUE(views.previews.empty());
}

// The parts run in sequence on one fixture. Each new addReport moves the current report, and the
// dialog and preview recorders are cleared between parts.
TEST_F(UserReportPrinterTest, WhatStopsARunAndWhatIsKeptBack)
{
    addMember(101, "Smith", "Ann", "SEN", 12.5, 0, 4321);

    // A criterion that cannot be read stops the run with a message and no report.
    const qint64 bad = addReport(QStringLiteral("Bad"), 0, {{"Surname", 0, 100}});
    addCriterion(bad, 0, "DelDate", ">", QStringLiteral("not a date"), "end");
    EXPECT_FALSE(printer.PrintUserDefinedReportClick());
    EXPECT_TRUE(views.previews.empty());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_TRUE(dialogs.shown.back().text.startsWith(QStringLiteral("The report criteria cannot be used")))
        << dialogs.shown.back().text.toStdString();

    // A source that is not a report source.
    club->exec(QStringLiteral("UPDATE \"Reports\" SET \"Database\" = 42 WHERE \"Id\" = ?"), {bad});
    data->ReportTable().requery();
    data->ReportTable().locate(QStringLiteral("Id"), bad);
    dialogs.shown.clear();
    EXPECT_FALSE(printer.PrintUserDefinedReportClick());
    EXPECT_EQ(dialogs.texts(), QStringList{UserReportPrinter::kNoDatabase});

    // The member selection cancelled: no report, the orientation answer kept.
    const qint64 wide = addReport(QStringLiteral("Wide"), 0, {{"Surname", 0, 900}});
    memberSelectionOk = false;
    dialogs.shown.clear();
    dialogs.answers = {Answer::Yes};
    EXPECT_FALSE(printer.PrintUserDefinedReportClick());
    EXPECT_TRUE(views.previews.empty());
    EXPECT_EQ(storedOrientation(wide), QStringLiteral("Landscape"));

    // The PIN prints at levels 0 and 1 only.
    memberSelectionOk = true;
    addReport(QStringLiteral("PINs"), 0, {{"Surname", 0, 100}, {"S_Code", 110, 60}});
    // At level 1 the PIN column prints, and at level 3 it is left out, while the rest of the row
    // still prints.
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        station.CurrentUser.Level = level;
        views.previews.clear();
        ASSERT_TRUE(printer.PrintUserDefinedReportClick());
        ASSERT_EQ(views.previews.size(), 1u);
        const QString text = pdfText(views.previews.front());
        EXPECT_TRUE(text.contains(QStringLiteral("Smith")));
        EXPECT_EQ(text.contains(QStringLiteral("4321")), level == 1) << text.toStdString();
    }
    // Nor can a criterion on the PIN tell it below those levels: such a report is refused.
    const qint64 guess = addReport(QStringLiteral("Guess"), 0, {{"Surname", 0, 100}});
    addCriterion(guess, 0, "S_Code", "<", QStringLiteral("5000"), "end");
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        station.CurrentUser.Level = level;
        views.previews.clear();
        dialogs.shown.clear();
        EXPECT_EQ(printer.PrintUserDefinedReportClick(), level == 1);
        EXPECT_EQ(views.previews.size(), level == 1 ? 1u : 0u);
        if (level == 3) {
            EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("The report criteria cannot be used: criterion 1 "
                                                                  "tests the field \"S_Code\", which your user level "
                                                                  "may not see")});
        }
    }
}

// With the PIN visible, the rows sort by it: 1234, 2222, 4321 gives Adams, Jones, Smith. At levels
// 2 and 3 the rows keep insertion order and no PIN text appears.
TEST_F(UserReportPrinterTest, AHiddenColumnNeitherOrdersTheRowsNorIsTotalled)
{
    addMember(101, "Smith", "Ann", "SEN", 1, 0, 4321);
    addMember(102, "Adams", "Bob", "SEN", 1, 0, 1234);
    addMember(103, "Jones", "Cy", "SEN", 1, 0, 2222);
    // Sorted and totalled on the PIN; the criterion picks one member, so a total would be his PIN.
    const qint64 id =
        addReport(QStringLiteral("PIN order"), 0, {{"Surname", 0, 100}, {"S_Code", 110, 60, "Right", true, true, 0}});
    const struct {
        int level;
        QStringList surnames;
        bool pinShown;
    } cases[] = {{1, {"Adams", "Jones", "Smith"}, true},
                 {2, {"Smith", "Adams", "Jones"}, false},
                 {3, {"Smith", "Adams", "Jones"}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        station.CurrentUser.Level = c.level;
        // Each round adds a criterion further down, so it is cleared first to keep the first run
        // of the next level unfiltered.
        club->exec(QStringLiteral("DELETE FROM \"Report Criteria\""));
        views.previews.clear();
        ASSERT_TRUE(printer.PrintUserDefinedReportClick());
        ASSERT_EQ(views.previews.size(), 1u);
        QStringList surnames;
        for (const QString &row : detailRows(views.previews.front()))
            surnames << row.section(u'|', 0, 0);
        EXPECT_EQ(surnames, c.surnames);

        // Picking only member 101 makes the PIN total equal that member's PIN, so a total that
        // leaked the hidden column would show as a second 4321.
        addCriterion(id, 0, "Mem_No", "=", QStringLiteral("101"), "end");
        views.previews.clear();
        ASSERT_TRUE(printer.PrintUserDefinedReportClick());
        ASSERT_EQ(views.previews.size(), 1u);
        const QString text = pdfText(views.previews.front());
        EXPECT_TRUE(text.contains(QStringLiteral("Smith")));
        EXPECT_EQ(text.count(QStringLiteral("4321")), c.pinShown ? 2 : 0) << text.toStdString();  // row and total
    }
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'\n').toStdString();
}

TEST_F(UserReportPrinterTest, WithoutAReportRowThePrintSaysSo)
{
    // With no report row at all, the printer gives the same message as for an unknown source.
    ASSERT_TRUE(data->ReportTable().isEmpty());
    EXPECT_FALSE(printer.PrintUserDefinedReportClick());
    EXPECT_EQ(dialogs.texts(), QStringList{UserReportPrinter::kNoDatabase});
    EXPECT_TRUE(views.previews.empty());
}

TEST(UserReportAlignment, CentreAndCenterBothCentre)
{
    // Alignment names are matched without regard to case, both spellings of centre are accepted,
    // and empty or unknown text falls back to Left.
    const std::pair<const char *, TextAlign> cases[] = {{"Right", TextAlign::Right},   {"RIGHT", TextAlign::Right},
                                                        {"Centre", TextAlign::Centre}, {"Center", TextAlign::Centre},
                                                        {"center", TextAlign::Centre}, {"Left", TextAlign::Left},
                                                        {"", TextAlign::Left},         {"Middle", TextAlign::Left}};
    for (const auto &[text, align] : cases)
        EXPECT_EQ(TR_UserDefinedForm::GetAlignment(QString::fromLatin1(text)), align) << text;
    // totalText rounds to the given precision: 3.75 gives "3.75" at 2 places and "4" at 0. At 4
    // places, 1234567.891 prints as "1234567.891", and -0.001 at 2 places prints as "0.00" with no
    // minus sign.
    EXPECT_EQ(TR_UserDefinedForm::totalText(3.75, 2), QStringLiteral("3.75"));
    EXPECT_EQ(TR_UserDefinedForm::totalText(3.75, 0), QStringLiteral("4"));
    EXPECT_EQ(TR_UserDefinedForm::totalText(1234567.891, 4), QStringLiteral("1234567.891"));
    EXPECT_EQ(TR_UserDefinedForm::totalText(-0.001, 2), QStringLiteral("0.00"));
}

}  // namespace

// A start member who has left the register is told of on the window thread while the report is
// laid out off it, and the report starts at the first member.
TEST_F(UserReportPrinterTest, AStartMemberWhoHasGoneIsToldAndTheReportStartsAtTheFirst)
{
    addMember(101, "Smith", "Ann", "SEN", 1);
    addMember(102, "Jones", "Bob", "SEN", 1);
    addReport(QStringLiteral("Members"), 0, {{"Surname", 0, 120}});
    // Member 999 was never added, so the start member is not in the register and the run starts at
    // the first member instead.
    selection.StartMember.Mem_No = 999;
    ASSERT_TRUE(printer.PrintUserDefinedReportClick()) << dialogs.texts().join(u'\n').toStdString();
    // Exactly one message, the start-member notice, is shown, and the run still prints both
    // members.
    EXPECT_EQ(dialogs.texts(), QStringList{selection.StartMemberGoneText()});
    ASSERT_EQ(views.previews.size(), 1u);
    EXPECT_EQ(detailRows(views.previews.front()).size(), 2);
}
