/*
 * Checks ExcelExport, which writes the club database's sources and saved reports as xlsx
 * workbooks, and ExcelWorkbook, the writer beneath it. The fixture swaps the save, period and
 * member dialogs for hooks that record each question and give fixed answers, and it builds report
 * rows, columns and criteria straight in the tables. Each exporter() call builds a fresh
 * ExcelExport over that shared state. readWorkbook reads the written file back through python3 and
 * openpyxl, so each check sees cell places, types and values as an outside reader does.
 */
#include "ReportEditingRig.h"

#include "platform/ProgressDisplay.h"
#include "reports/ExcelExport.h"
#include "reports/ExcelWorkbook.h"
#include "support/HistoryGrowth.h"
#include "support/HangBound.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using Answer = Dialogs::Answer;

// The cells of a workbook as openpyxl reads them: "sheet!A1=type:value" per non-empty cell.
QStringList readWorkbook(const QString &file)
{
    // Needs python3 at this fixed path with openpyxl installed; each non-empty cell is printed
    // with its Python type name, so a test can tell a text cell from a number or a date.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral(
                  "import sys, openpyxl\n"
                  "wb = openpyxl.load_workbook(sys.argv[1])\n"
                  "for ws in wb.worksheets:\n"
                  "    for row in ws.iter_rows():\n"
                  "        for c in row:\n"
                  "            if c.value is not None:\n"
                  "                print('%s!%s=%s:%s' % (ws.title, c.coordinate, type(c.value).__name__, c.value))\n"),
              file});
    EXPECT_TRUE(finishedInTime(py));
    // A non-zero exit fails the test and shows Python's error output; the empty lines of the
    // output are dropped below.
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Builds on ReportTestBase, whose club, data, station, dialogs and folder members are shared with
// every exporter the tests create.
class ExcelExportTest : public ReportTestBase {
protected:
    void SetUp() override
    {
        ReportTestBase::SetUp();
        station.parameters.ClubDetails.Customer = QStringLiteral("Riverside Squash Club");
        // At level 3 the PIN column and PIN criteria are withheld; tests that need them set level
        // 1.
        station.CurrentUser.Level = 3;

        // Every save question is answered with saveAs, and each proposed name is kept for checks
        // on how the export names its file.
        hooks.askSaveFile = [this](const QString &proposed, const QString &) {
            proposedNames << proposed;
            return saveAs;
        };
        // Returning false when cancelPeriod is set makes the period question read as cancelled.
        hooks.askDateRange = [this](DateTime *start, DateTime *end) {
            ++periodQuestions;
            *start = DateTime(46000);  // 09/12/2025
            *end = DateTime(46001);
            return !cancelPeriod;
        };
        // Always picks the "All members" profile, which then appears in the sheet's criteria line.
        hooks.askMemberSelection = [this](QString *profile, bool *) {
            ++memberQuestions;
            *profile = QStringLiteral("All members");
            return true;
        };
        saveAs = folder->path() + QStringLiteral("/out.xlsx");
    }
    // A new ExcelExport per call, so only the database, dialogs and hooks carry over from one
    // export to the next.
    ExcelExport exporter() { return ExcelExport(*data, station, dialogs, progress, hooks); }
    // S_Code receives the PIN, which the tests read back as the PIN Code column; the first name
    // and credit are fixed.
    void addMember(int number, const char *surname, double pin)
    {
        club->exec(QStringLiteral(
                       "INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"S_Code\", \"S_Credit\") "
                       "VALUES (?, ?, 'Ann', ?, 12.5)"),
                   {number, QString::fromLatin1(surname), pin});
    }
    // source is the report's Database number, used here as 0 for members, 1 for SubsAccount and 5
    // for Logbook; the posted row's Id is returned for criteria that must name the report.
    qint64 addReport(const QString &description, int source, bool composite = false)
    {
        Dataset &reports = data->ReportTable();
        reports.insert();
        reports.fieldByName(QStringLiteral("Description")).setAsString(description);
        reports.fieldByName(QStringLiteral("Database")).setAsInt(source);
        reports.fieldByName(QStringLiteral("Composite Export")).setAsBool(composite);
        reports.post();
        return reports.fieldByName(QStringLiteral("Id")).asLong();
    }
    // Finds the dictionary Id of the field by source and name and posts it as a new report column;
    // in the sheets the first column added shows in column B, after the row number in A.
    void addColumn(int source, const QString &field)
    {
        const QVariant id = club->value(QStringLiteral("SELECT \"Id\" FROM \"Database Fields\" WHERE \"Database\" = ? "
                                                       "AND \"Field Name\" = ?"),
                                        {source, field});
        Dataset &columns = data->ReportFieldTable();
        columns.insert();
        columns.fieldByName(QStringLiteral("Field Id")).setValue(id);
        columns.post();
    }

    NullProgressDisplay progress;
    ExcelExport::Hooks hooks;
    QString saveAs;
    QStringList proposedNames;
    int periodQuestions = 0;
    int memberQuestions = 0;
    bool cancelPeriod = false;
};

TEST_F(ExcelExportTest, MenuExportOfADatedSourceHasTheSheetLayoutTypesAndTotals)
{
    // Three rows, the last dated day 46005, outside the period of 46000 to 46001.
    club->exec(
        QStringLiteral("INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"NettAmount\", \"Type\") VALUES "
                       "(46000.25, 101, 'A Smith', 10.10, 100), (46000.75, 102, 'B Jones', 0.2, 101), "
                       "(46005, 103, 'Later', 99, 100)"));
    dialogs.shown.clear();
    // A menu export of a dated source asks for the period once and never for the member profile.
    ASSERT_TRUE(exporter().ExportMenuClick(1));
    // Once the workbook is written, the export says where.
    EXPECT_EQ(dialogs.texts(), QStringList{ExcelExport::kSaved.arg(saveAs)});
    EXPECT_EQ(periodQuestions, 1);
    EXPECT_EQ(memberQuestions, 0);
    // The proposed name is the source title and the period written in the same form the criteria
    // line uses.
    EXPECT_EQ(proposedNames, QStringList{QStringLiteral("Subs Account Export  from 20251209-00h00 to 20251210-00h00")});

    // Title lines fill rows 1 to 3, headers row 5, data starts on row 7 numbered in column A,
    // totals come two rows after the last data row and the closing line after them.
    const QStringList cells = readWorkbook(saveAs);
    const auto has = [&cells](const char *cell) { return cells.contains(QString::fromUtf8(cell)); };
    EXPECT_TRUE(has("Subs Account!A1=str:Riverside Squash Club"));
    EXPECT_TRUE(has("Subs Account!A2=str:Extract Dated: 09/12/2025 12:00"));
    EXPECT_TRUE(has("Subs Account!A3=str:Extract Criteria:  Period from 20251209-00h00 to 20251210-00h00"));
    EXPECT_TRUE(has("Subs Account!B5=str:Id"));
    EXPECT_TRUE(has("Subs Account!C5=str:Date"));
    EXPECT_TRUE(has("Subs Account!D5=str:Mem No"));
    EXPECT_TRUE(has("Subs Account!A7=str:1"));
    EXPECT_TRUE(has("Subs Account!A8=str:2"));
    // Day 46000.25 is a quarter of a day in, so 06:00, and the cell is a real date.
    EXPECT_TRUE(has("Subs Account!C7=datetime:2025-12-09 06:00:00"));
    EXPECT_TRUE(has("Subs Account!D7=float:101.0") || has("Subs Account!D7=int:101"));
    // Rows outside the period are left out; totals follow the field type (member numbers too).
    EXPECT_FALSE(cells.filter(QStringLiteral("Later")).size());
    EXPECT_TRUE(has("Subs Account!B7=str:1"));        // an auto-increment field is text
    // Mem No 101 + 102 = 203, Type 100 + 101 = 201 and NettAmount 10.10 + 0.2 = 10.30, all as text
    // in row 10 since the data ends on row 8.
    EXPECT_TRUE(has("Subs Account!D10=str:203.00"));  // member numbers are doubles: two decimals
    EXPECT_TRUE(has("Subs Account!J10=str:201"));
    EXPECT_TRUE(has("Subs Account!H10=str:10.30"));
    EXPECT_TRUE(has("Subs Account!A11=str:End of Extract"));
}

TEST_F(ExcelExportTest, ReportExportFollowsCriteriaAndHidesThePinBelowLevelOne)
{
    addMember(101, "Smith", 1234);
    addMember(102, "Jones", 2345);
    addMember(103, "smith", 3456);
    // The slash in the description cannot go into a file name; the proposed name turns it into a
    // dash.
    const qint64 report = addReport(QStringLiteral("Smiths / PINs"), 0);
    addColumn(0, QStringLiteral("Surname"));
    addColumn(0, QStringLiteral("S_Code"));
    club->exec(QStringLiteral("INSERT INTO \"Report Criteria\" (\"Report Id\", \"Field Id\", \"Operator\", \"Value\", "
                              "\"Logic\") SELECT ?, \"Id\", '=', 'Smith', 'and' FROM \"Database Fields\" "
                              "WHERE \"Database\" = 0 AND \"Field Name\" = 'Surname'"),
               {report});

    ASSERT_TRUE(exporter().ExcelExportBtnClick());
    EXPECT_EQ(proposedNames.value(0), QStringLiteral("Smiths - PINs as at 20251209"));  // no path characters
    QStringList cells = readWorkbook(saveAs);
    EXPECT_TRUE(cells.contains(
        QStringLiteral("Members Details!A3=str:Extract Criteria: All members [Criteria: Surname = Smith]")));
    // Surname = Smith matches both "Smith" and "smith", so the comparison ignores case, and Jones
    // is left out.
    EXPECT_EQ(cells.filter(QStringLiteral("=str:Smith")).size() + cells.filter(QStringLiteral("=str:smith")).size(), 2);
    EXPECT_TRUE(cells.filter(QStringLiteral("Jones")).isEmpty());
    EXPECT_TRUE(cells.filter(QStringLiteral("PIN Code")).isEmpty());  // level 3: no PIN column

    // A criterion on the PIN would tell it as surely as the column: refused below level 1.
    club->exec(QStringLiteral("UPDATE \"Report Criteria\" SET \"Logic\" = 'and'"));
    // A second criterion on S_Code, the PIN, joined to the first by the 'and' just set on it.
    club->exec(QStringLiteral("INSERT INTO \"Report Criteria\" (\"Report Id\", \"Field Id\", \"Operator\", \"Value\", "
                              "\"Logic\") SELECT ?, \"Id\", '<', '2000', 'end' FROM \"Database Fields\" "
                              "WHERE \"Database\" = 0 AND \"Field Name\" = 'S_Code'"),
               {report});
    // The old workbook is removed first, so its absence below shows that the refused export wrote
    // nothing.
    QFile::remove(saveAs);
    EXPECT_FALSE(exporter().ExcelExportBtnClick());
    EXPECT_FALSE(QFile::exists(saveAs));

    // At level 1 the PIN column is shown and the PIN criterion applies: of Smith 1234 and smith
    // 3456, only the first is below 2000.
    station.CurrentUser.Level = 1;
    ASSERT_TRUE(exporter().ExcelExportBtnClick());
    cells = readWorkbook(saveAs);
    EXPECT_TRUE(cells.contains(QStringLiteral("Members Details!C5=str:PIN Code")));
    EXPECT_EQ(cells.filter(QStringLiteral("=str:Smith")).size(), 1);  // the one PIN below 2000
    EXPECT_TRUE(cells.filter(QStringLiteral("=str:smith")).isEmpty());
}

TEST_F(ExcelExportTest, AHiddenColumnDoesNotOrderTheExport)
{
    addMember(101, "Smith", 4321);
    addMember(102, "Adams", 1234);
    addMember(103, "Jones", 2222);
    addReport(QStringLiteral("By PIN"), 0);
    addColumn(0, QStringLiteral("Surname"));
    addColumn(0, QStringLiteral("S_Code"));
    // Makes the PIN column the sort column.
    club->exec(QStringLiteral("UPDATE \"Report Fields\" SET \"Sorted\" = 1 WHERE \"Field Id\" = (SELECT \"Id\" FROM "
                              "\"Database Fields\" WHERE \"Database\" = 0 AND \"Field Name\" = 'S_Code')"));
    // At level 1 the rows follow the PINs 1234, 2222 and 4321; at level 3 the hidden PIN cannot
    // order them, so they stay in the order added.
    for (const auto &[level, order] : {std::pair{1, "Adams,Jones,Smith"}, std::pair{3, "Smith,Adams,Jones"}}) {
        SCOPED_TRACE(level);
        station.CurrentUser.Level = level;
        ASSERT_TRUE(exporter().ExcelExportBtnClick());
        QStringList surnames;
        // Rows 7 to 9 hold the three members; section(':', 1) keeps the value after the type name.
        for (int row = 7; row <= 9; ++row)
            for (const QString &cell : readWorkbook(saveAs))
                if (cell.startsWith(QStringLiteral("Members Details!B%1=str:").arg(row)))
                    surnames << cell.section(u':', 1);
        EXPECT_EQ(surnames.join(u','), QString::fromLatin1(order));
    }
}

TEST_F(ExcelExportTest, ExportTotalsAreRoundedAsThePrintRoundsThemAndNoRowIsSaid)
{
    // All three rows fall inside the period: PreAmount sums to 1234567.891, while NettAmount -0.1
    // - 0.2 + 0.3 adds up in doubles to a tiny value that is not exactly 0.
    club->exec(QStringLiteral("INSERT INTO \"SubsAccount\" (\"Date\", \"PreAmount\", \"NettAmount\") VALUES "
                              "(46000.25, 1234567.891, -0.1), (46000.5, 0, -0.2), (46000.75, 0, 0.3)"));
    addReport(QStringLiteral("Totals"), 1);
    addColumn(1, QStringLiteral("PreAmount"));
    addColumn(1, QStringLiteral("NettAmount"));
    // At precision 4 the PreAmount total would read 1234567.8910, eleven significant digits, so it
    // is cut to ten: 1234567.891.
    club->exec(QStringLiteral("UPDATE \"Report Fields\" SET \"Total\" = 1, \"Precision\" = 4 WHERE \"Field Id\" = "
                              "(SELECT \"Id\" FROM \"Database Fields\" WHERE \"Database\" = 1 AND \"Field Name\" = "
                              "'PreAmount')"));
    club->exec(QStringLiteral("UPDATE \"Report Fields\" SET \"Total\" = 1, \"Precision\" = 2 WHERE \"Field Id\" = "
                              "(SELECT \"Id\" FROM \"Database Fields\" WHERE \"Database\" = 1 AND \"Field Name\" = "
                              "'NettAmount')"));
    ASSERT_TRUE(exporter().ExcelExportBtnClick());
    const QStringList cells = readWorkbook(saveAs);
    // Ten significant digits at most, and no "-0.00" for a sum that is zero in cents.
    EXPECT_TRUE(cells.contains(QStringLiteral("Subs Account!B11=str:1234567.891"))) << cells.join(u'\n').toStdString();
    // Data on rows 7 to 9 puts the totals on row 11, and the tiny NettAmount sum comes to zero
    // cents and shows as 0.00.
    EXPECT_TRUE(cells.contains(QStringLiteral("Subs Account!C11=str:0.00"))) << cells.join(u'\n').toStdString();

    // With no report row the export says so and writes nothing.
    club->exec(QStringLiteral("DELETE FROM \"Report Fields\""));
    club->exec(QStringLiteral("DELETE FROM \"Reports\""));
    // The requery lets the dataset see the rows deleted through SQL, leaving no report for the
    // button to export.
    data->ReportTable().requery();
    QFile::remove(saveAs);
    dialogs.shown.clear();
    EXPECT_FALSE(exporter().ExcelExportBtnClick());
    EXPECT_EQ(dialogs.texts(), QStringList{ExcelExport::kNoDatabase});
    EXPECT_FALSE(QFile::exists(saveAs));
}

TEST_F(ExcelExportTest, AnExportThatCannotCompleteLeavesNoWorkbook)
{
    addMember(101, "Smith", 1234);
    addReport(QStringLiteral("Broken"), 0);
    addColumn(0, QStringLiteral("Surname"));
    // The column goes to the latest report, found through MAX(Id), and names Field Id 99999, which
    // has no dictionary entry.
    club->exec(QStringLiteral("INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\") SELECT MAX(\"Id\"), 99999 "
                              "FROM \"Reports\""));  // a column whose field has left the dictionary
    // The column was added through SQL, so the dataset must requery to see it.
    data->ReportFieldTable().requery();
    EXPECT_FALSE(exporter().ExcelExportBtnClick());
    // Neither the workbook nor its .part file is left behind after the failure.
    EXPECT_FALSE(QFile::exists(saveAs));
    EXPECT_FALSE(QFile::exists(saveAs + QStringLiteral(".part")));
    EXPECT_EQ(dialogs.texts().value(dialogs.texts().size() - 1),
              QStringLiteral("Unable to complete export - fieldname []  for this database not found!"));

    // A malformed criterion stops the export too, with the reason.
    club->exec(QStringLiteral("DELETE FROM \"Report Fields\" WHERE \"Field Id\" = 99999"));
    // A LIKE criterion with the value '%' on field 1 goes onto the same report, now that the
    // broken column is gone.
    club->exec(QStringLiteral("INSERT INTO \"Report Criteria\" (\"Report Id\", \"Field Id\", \"Operator\", \"Value\") "
                              "SELECT MAX(\"Id\"), 1, 'LIKE', '%' FROM \"Reports\""));
    EXPECT_FALSE(exporter().ExcelExportBtnClick());
    EXPECT_FALSE(QFile::exists(saveAs));
    EXPECT_TRUE(dialogs.texts().last().startsWith(QStringLiteral("The report criteria cannot be used: ")));
}

TEST_F(ExcelExportTest, CompositeExportAsksOnceAndWritesASheetPerMarkedReport)
{
    // Two marked Logbook reports share the name "Log one" and "Not marked" is left unmarked, so
    // three of the four reports are exported.
    addMember(101, "Smith", 1234);
    club->exec(QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") VALUES (46000.5, 'Backup done')"));
    addReport(QStringLiteral("Members"), 0, true);
    addColumn(0, QStringLiteral("Surname"));
    addReport(QStringLiteral("Log one"), 5, true);
    addColumn(5, QStringLiteral("Description"));
    addReport(QStringLiteral("Not marked"), 5, false);
    addReport(QStringLiteral("Log one"), 5, true);  // the same name again: a sheet name of its own
    addColumn(5, QStringLiteral("Date"));

    // The composite question is answered Yes; the member and period questions are asked once for
    // the whole run, not once per sheet.
    dialogs.answers = {Answer::Yes};
    dialogs.shown.clear();
    ASSERT_TRUE(exporter().CompositeExportBtnClick());
    EXPECT_EQ(dialogs.texts(), (QStringList{ExcelExport::kCompositeQuestion, ExcelExport::kSaved.arg(saveAs)}));
    EXPECT_EQ(memberQuestions, 1);
    EXPECT_EQ(periodQuestions, 1);
    EXPECT_EQ(proposedNames, QStringList{QStringLiteral("Composite Export 09-12-2025")});
    const QStringList cells = readWorkbook(saveAs);
    EXPECT_TRUE(cells.contains(QStringLiteral("Members Details!B7=str:Smith")));
    EXPECT_TRUE(cells.contains(QStringLiteral("Log one!B7=str:Backup done")));
    // Day 46000.5 is noon, written as a date cell.
    EXPECT_TRUE(cells.contains(QStringLiteral("Log one (2)!B7=datetime:2025-12-09 12:00:00")));
    EXPECT_TRUE(cells.filter(QStringLiteral("Not marked")).isEmpty());

    // A report whose source is missing ends the run; the sheets before it are still written.
    club->exec(QStringLiteral("UPDATE \"Reports\" SET \"Database\" = 42 WHERE \"Description\" = 'Log one'"));
    // Both "Log one" reports now point at source 42; the export still returns true, the Members
    // sheet before them is written, and no Log sheet appears.
    data->ReportTable().requery();
    QFile::remove(saveAs);
    dialogs.answers = {Answer::Yes};
    ASSERT_TRUE(exporter().CompositeExportBtnClick());
    const QStringList first = readWorkbook(saveAs);
    EXPECT_TRUE(first.contains(QStringLiteral("Members Details!B7=str:Smith")));
    EXPECT_TRUE(first.filter(QStringLiteral("Log one")).isEmpty());
}

TEST(ExcelWorkbookTest, CellsOfManyBatchesArriveInOrderAndAFailedCellIsReported)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("many.xlsx"));
    ExcelWorkbook book;
    QString error;
    ASSERT_TRUE(book.begin(file, &error)) << error.toStdString();
    book.addSheet(QStringLiteral("Data"));
    // Writes take a zero-based row and column, so (0, 0) reads back as A1.
    book.writeText(0, 0, QStringLiteral("Title"), true);
    const int rows = 3000;  // several batches of cells for the writer
    for (int r = 1; r <= rows; ++r) {
        book.writeText(r, 0, QString::number(r));
        // For r = 3000, r * 0.5 is 1500.0, which openpyxl reads back as the int 1500.
        book.writeNumber(r, 1, r * 0.5);
        // 46000.5 + 3000 = 49000.5 is noon on 2034-02-25, landing in row 3001 because rows are
        // zero-based.
        book.writeDate(r, 2, 46000.5 + r);
    }
    ASSERT_TRUE(book.save(&error)) << error.toStdString();
    // A successful save also closes the workbook.
    EXPECT_FALSE(book.isOpen());
    const QStringList cells = readWorkbook(file);
    // One title cell plus three cells per row: 1 + 3 × 3000 = 9001.
    EXPECT_EQ(cells.size(), 1 + 3 * rows);
    EXPECT_EQ(cells.value(0), QStringLiteral("Data!A1=str:Title"));
    EXPECT_EQ(cells.mid(cells.size() - 4).join(u' ').toStdString(),
              "Data!C3000=datetime:2034-02-24 12:00:00 Data!A3001=str:3000 Data!B3001=int:1500 "
              "Data!C3001=datetime:2034-02-25 12:00:00");

    // A cell the sheet cannot hold fails the save, which says so and leaves no file.
    const QString bad = folder.filePath(QStringLiteral("bad.xlsx"));
    ASSERT_TRUE(book.begin(bad, &error));
    book.addSheet(QStringLiteral("Data"));
    book.writeText(0, 0, QStringLiteral("fine"));
    // Zero-based row 1048576 is sheet row 1048577, one past the last row a sheet has; the failure
    // shows up only at save.
    book.writeNumber(1048576, 0, 1);  // below Excel's last row
    EXPECT_FALSE(book.save(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("writing a number cell failed: "))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_FALSE(QFile::exists(bad + QStringLiteral(".part")));

    // A dropped workbook leaves nothing either.
    ASSERT_TRUE(book.begin(bad, &error));
    // The same object can be opened again after a failed save.
    book.addSheet(QStringLiteral("Data"));
    for (int r = 0; r < rows; ++r)
        book.writeNumber(r, 0, r);
    // discard closes the workbook without leaving the file or its .part behind.
    book.discard();
    EXPECT_FALSE(book.isOpen());
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_FALSE(QFile::exists(bad + QStringLiteral(".part")));
}

TEST(ExcelWorkbookTest, SheetNamesAreMadeLegalAndUnique)
{
    struct Case {
        const char *wanted;
        QStringList taken;
        const char *expected;
    };
    const Case cases[] = {
        {"Members Details", {}, "Members Details"},
        {"a/b\\c[d]:e*f?", {}, "a_b_c_d__e_f_"},
        {"'quoted'", {}, "quoted"},
        {"", {}, "Sheet"},
        {"A name that is far longer than thirty-one characters", {}, "A name that is far longer than "},
        {"log", {"Log"}, "log (2)"},
        {"Log", {"Log", "log (2)"}, "Log (3)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExcelWorkbook::LegalSheetName(QString::fromLatin1(c.wanted), c.taken).toStdString(), c.expected);
}

}  // namespace

// The exports of the dated sources read their period through an index: their statements keep
// their cost however long the history before the period.
TEST_F(ExcelExportTest, EveryDatedExportReadsItsPeriodThroughAnIndex)
{
    skipUnlessSqlite() << "the work of a statement is counted in SQLite's steps";
    club->exec(QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") VALUES (46000.5, 'a line')"));
    // The trace records the statements run on the connection while it is attached; stop ends the
    // recording before the check.
    StatementTrace trace(data->ADOConnection());
    ASSERT_TRUE(trace.attached());
    // Sources 1 to 6 are the dated ones, and each is exported once through the menu.
    for (int source = 1; source <= 6; ++source) {
        SCOPED_TRACE(ExcelExport::kTitles.at(source).toStdString());
        QFile::remove(saveAs);
        ASSERT_TRUE(exporter().ExportMenuClick(source));
    }
    trace.stop();
    // The cutoff is day 44000, 2000 days before the period's first day 46000.
    const QStringList grown = HistoryGrowth::statementsGrowingWithHistory(*club, {&trace}, 46000 - 2000);
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}
