/*
 * Tests the user-defined reports window and the export menu through the main window MainWindowRig
 * sets up, with dialogs answered from a script. Most tests first run Update Fields on the Field
 * Settings page so the field dictionary exists, then call UserDefined1Click, which returns only
 * once the reports window has closed. The userReportsWindowOpened hook is where a test acts inside
 * that window, through a zero-delay timer that runs once the window's loop does, and onModal
 * catches the dialogs the window opens in turn. Results are read back from the database or from
 * the written file, through python3 with openpyxl for workbooks and pdftotext for the preview's
 * PDF, each process bounded by finishedInTime.
 */
#include "ui/MainWindowRig.h"

#include "app/StationApp.h"
#include "database/SqlDialect.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/FieldSettingsPage.h"
#include "app/ui/MainForm.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "database/DatasetModel.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "reports/ReportDictionary.h"
#include "reports/MemberSelection.h"
#include "reports/UserReportPrinter.h"
#include "reports/ui/ExportMenu.h"
#include "reports/ui/MemberSelectionForm.h"
#include "reports/ui/ReportPreview.h"
#include "reports/ui/ReportsMenu.h"
#include "reports/ui/SelectMemberDlg.h"
#include "reports/ui/UserReportsForm.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/HangBound.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QFile>
#include <QMenu>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Adds nothing to MainWindowRig; it only names the suite.
class UserReportWindowsTest : public MainWindowRig {};

// Opens the pick list of a grid's cell and chooses `text` in it: the list, still open, or nullptr
// when the cell has no list or the list no such entry.
QComboBox *chooseInCell(DataGrid *grid, const QModelIndex &cell, const QString &text)
{
    // The cell is made current first, then edit() opens its editor as a child of the grid.
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    // The first combo box under the grid is taken as the cell's editor, so no other combo box may
    // live inside the grid.
    auto *box = grid->findChild<QComboBox *>();
    if (!box || box->findText(text) < 0)
        return nullptr;
    // Only the box's current entry changes; nothing reaches the model until the delegate commits
    // it or the row is posted.
    box->setCurrentIndex(box->findText(text));
    return box;
}

TEST_F(UserReportWindowsTest, FieldSettingsBuildsTheDictionaryAndTheMenuExportsASourceWithTheWindowUnlockedAfter)
{
    // The dictionary comes from "Update Fields" on the Field Settings page.
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::No};
    // The two scripted answers are taken in order by the questions Update Fields asks.
    form->configurationPage()->fieldSettings()->UpdateFieldsBtnClick();
    EXPECT_GT(app->data().DatabaseFieldTable().recordCount(), 0);

    const QString file = club.path() + QStringLiteral("/log.xlsx");
    ExportMenu *menu = form->exportMenu();
    ASSERT_NE(menu, nullptr);
    // Eight export entries; the sixth, at index 5, is System Activity and carries 5 as its data.
    ASSERT_EQ(form->ExportDataMenu()->actions().size(), 8);
    EXPECT_EQ(form->ExportDataMenu()->actions().at(5)->text(), QStringLiteral("&System Activity"));
    EXPECT_EQ(form->ExportDataMenu()->actions().at(5)->data().toInt(), 5);
    bool lockedDuring = false;
    // Stands in for the date prompt: it notes whether the station's interface is locked at that
    // moment and returns a fixed range so the export goes on.
    menu->exportHooks().askDateRange = [&](DateTime *start, DateTime *end) {
        lockedDuring = app->station().UserInterfaceLocked;
        *start = DateTime(45000);
        *end = DateTime(47000);
        return true;
    };
    // The save prompt always answers the same path in the club folder.
    menu->exportHooks().askSaveFile = [&](const QString &, const QString &) { return file; };
    form->ExportDataMenu()->actions().at(5)->trigger();
    EXPECT_TRUE(lockedDuring);
    // Locked while the range was asked, unlocked again once the export has finished.
    EXPECT_FALSE(app->station().UserInterfaceLocked);
    ASSERT_TRUE(QFile::exists(file));

    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1]).sheetnames)"), file});
    // openpyxl opens the workbook and prints its list of sheet names, e.g. ['System Activity'] for
    // one sheet of that name.
    ASSERT_TRUE(finishedInTime(py));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QStringLiteral("['System Activity']"));
}

TEST_F(UserReportWindowsTest, TheReportWindowEditsColumnsThroughThePickListAndDuplicatesWithTheMenusLocked)
{
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::No};
    form->configurationPage()->fieldSettings()->UpdateFieldsBtnClick();
    SData &data = app->data();
    Dataset &reports = data.ReportTable();
    if (!reports.isActive())
        reports.open();
    // A report on database 0 named Balances, posted so the window has a report whose columns can
    // be edited.
    reports.insert();
    reports.fieldByName(QStringLiteral("Description")).setAsString(QStringLiteral("Balances"));
    reports.fieldByName(QStringLiteral("Database")).setAsInt(0);
    reports.post();

    bool ran = false;
    form->hooks().userReportsWindowOpened = [&](UserReportsForm &window) {
        // Queued so it runs once the window's own loop is running; the hook itself is called
        // before that loop starts.
        QTimer::singleShot(0, &window, [&] {
            ran = true;
            // The station's interface stays locked while the window is open.
            EXPECT_TRUE(app->station().UserInterfaceLocked);
            EXPECT_EQ(window.windowTitle(), QStringLiteral("User Defined Reports and Exports"));
            ASSERT_EQ(window.pages()->count(), 3);
            EXPECT_EQ(window.pages()->tabText(2), QStringLiteral("Criteria"));
            window.pages()->setCurrentIndex(UserReportsForm::CriteriaPage);
            EXPECT_TRUE(window.informationPanel()->text().endsWith(
                QStringLiteral("will only list those items that occur within this time frame")));

            // A new column; its field is chosen by description from the source's fields.
            window.pages()->setCurrentIndex(UserReportsForm::ColumnsPage);
            Dataset &columns = data.ReportFieldTable();
            // An empty column record, posted so the grid has a row whose field is then picked by
            // its description.
            columns.insert();
            columns.post();
            DataGrid *grid = window.columnsGrid();
            const QModelIndex cell = grid->model()->index(0, grid->columnOf(QStringLiteral("Field Description")));
            // The description cell must be editable, or no pick list could open in it.
            ASSERT_TRUE(grid->model()->flags(cell) & Qt::ItemIsEditable);
            QComboBox *box = chooseInCell(grid, cell, QStringLiteral("Lights - Balance"));
            ASSERT_NE(box, nullptr);
            // The delegate writes the combo's choice to the model; choosing by description fills
            // Field Name, here S_Credit, and brings that field's defaults such as Total.
            grid->itemDelegate()->setModelData(box, grid->model(), cell);
            EXPECT_EQ(columns.fieldByName(QStringLiteral("Field Name")).asString(), QStringLiteral("S_Credit"));
            EXPECT_TRUE(columns.fieldByName(QStringLiteral("Total")).asBool());  // the field's defaults came along

            // Three answers, taken in order by the questions Duplicate Report asks.
            dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes, Dialogs::Answer::No};
            window.button(QStringLiteral("Duplicate Report"))->click();
            // The copy, named with a [Dup] prefix, becomes the current report, and the column
            // table then holds one record.
            EXPECT_EQ(reports.fieldByName(QStringLiteral("Description")).asString(), QStringLiteral("[Dup] Balances"));
            EXPECT_EQ(columns.recordCount(), 1);
            // Closing the window lets UserDefined1Click return, so the checks after it run.
            window.reject();
        });
    };
    form->UserDefined1Click();
    EXPECT_TRUE(ran);
    // The lock ends with the window.
    EXPECT_FALSE(app->station().UserInterfaceLocked);
}

// A new report's table chosen in its cell and posted at once with the navigator (which takes no
// focus, so the cell's editor is still open) is saved with the report.
TEST_F(UserReportWindowsTest, ATableChosenForANewReportAndPostedAtOnceIsSaved)
{
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::No};
    form->configurationPage()->fieldSettings()->UpdateFieldsBtnClick();
    SData &data = app->data();
    bool ran = false;
    form->hooks().userReportsWindowOpened = [&](UserReportsForm &window) {
        QTimer::singleShot(0, &window, [&] {
            ran = true;
            DataNavigator *navigator = nullptr;
            // The window may hold several navigators; the one over the report table is taken, the
            // last found if more than one matches.
            for (DataNavigator *n : window.findChildren<DataNavigator *>())
                if (n->dataset() == &data.ReportTable())
                    navigator = n;
            ASSERT_NE(navigator, nullptr);
            // Clicked as a person would, so the navigator's own handling of Insert runs.
            QTest::mouseClick(navigator->button(DataNavigator::Insert), Qt::LeftButton);
            DataGrid *grid = window.reportsGrid();
            const QModelIndex name =
                grid->model()->index(grid->model()->currentRow(), grid->columnOf(QStringLiteral("Description")));
            ASSERT_TRUE(grid->model()->setData(name, QStringLiteral("Court use")));
            const QModelIndex table = grid->model()->index(grid->model()->currentRow(),
                                                           grid->columnOf(QStringLiteral("Database Description")));
            // The cell's editor stays open with Court Usage chosen but not yet committed.
            ASSERT_NE(chooseInCell(grid, table, QStringLiteral("Court Usage")), nullptr);
            // Post is clicked while that editor is open; since the navigator takes no focus, the
            // editor never loses it, and the post alone has to carry the choice.
            QTest::mouseClick(navigator->button(DataNavigator::Post), Qt::LeftButton);
            EXPECT_EQ(data.ReportTable().state(), Dataset::State::Browse);
            window.reject();
        });
    };
    form->UserDefined1Click();
    ASSERT_TRUE(ran);
    // Read straight from the database after the window closed, so only what was saved counts.
    QSqlQuery q(app->data().ADOConnection());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT \"Database\" FROM \"Reports\" WHERE \"Description\" = 'Court use'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), int(TReportDatabase::CourtUsage));
}

// Runs `step` once on the first modal window of type T that shows (checked on every turn of the
// event loop).
template <typename T>
void onModal(QObject *context, std::function<void(T &)> step)
{
    // Parented to context, so it is deleted along with it if no matching window ever shows.
    auto *timer = new QTimer(context);
    // A zero interval makes it fire on every pass of whichever event loop is running, including
    // the loop of a modal window opened after this call.
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        // activeModalWidget gives the top modal window; one of another type, or a T not yet
        // visible, means waiting for the next pass.
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            // Stopped and scheduled for deletion before step runs, so a step that spins its own
            // loop cannot trigger it again.
            timer->stop();
            timer->deleteLater();
            step(*w);
        }
    });
    timer->start();
}

TEST_F(UserReportWindowsTest, PrintReportAsksTheMemberSelectionAndShowsThePreviewOfTheReport)
{
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::No};
    form->configurationPage()->fieldSettings()->UpdateFieldsBtnClick();
    SData &data = app->data();
    // A report of the women's balances, by name, numbered, totalled.
    QSqlQuery q(data.ADOConnection());
    // The dialect supplies the insert's returning clause and reads the new Id back, which the rows
    // below refer to.
    const auto dialect = SqlDialect::forDatabase(data.ADOConnection());
    ASSERT_TRUE(q.exec(
        QStringLiteral(
            "INSERT INTO \"Reports\" (\"Description\", \"Database\", \"Orientation\", \"Columns\", \"Column Spacing\", "
            "\"Include Counter\", \"Include Deleted\", \"Row Height\", \"Row Seperator\") "
            "VALUES ('Balances of the women', 0, 'Portrait', 1, 10, 1, 0, 15, 1)")
        + dialect->insertReturning(QStringLiteral("Id"))));
    const QVariant report = dialect->lastInsertId(q);
    // Looks up a field's Id in the dictionary for database 0, printing the name with the failure
    // if it is not found.
    const auto fieldId = [&](const char *name) {
        QSqlQuery f(data.ADOConnection());
        f.prepare(
            QStringLiteral("SELECT \"Id\" FROM \"Database Fields\" WHERE \"Database\" = 0 AND \"Field Name\" = ?"));
        f.addBindValue(QString::fromLatin1(name));
        EXPECT_TRUE(f.exec() && f.next()) << name;
        return f.value(0);
    };
    // Three columns: Surname sorted, First, and S_Credit right-aligned and totalled; each left
    // edge leaves 10 after the previous column, e.g. 0 + 120 + 10 = 130 and 130 + 100 + 10 = 240.
    const struct {
        const char *field;
        int left, width;
        const char *alignment;
        bool total, sorted;
    } columns[] = {{"Surname", 0, 120, "Left", false, true},
                   {"First", 130, 100, "Left", false, false},
                   {"S_Credit", 240, 90, "Right", true, false}};
    for (const auto &c : columns) {
        q.prepare(
            QStringLiteral("INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\", \"Left\", \"Width\", "
                           "\"Alignment\", \"Total\", \"Sorted\", \"Precision\") VALUES (?, ?, ?, ?, ?, ?, ?, 2)"));
        // Bound in the order of the placeholders; Precision is fixed at 2 in the statement itself.
        for (const QVariant &v : QVariantList{report, fieldId(c.field), c.left, c.width,
                                              QString::fromLatin1(c.alignment), int(c.total), int(c.sorted)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
    // One criterion: Sex equal to F, with end as its Logic.
    q.prepare(QStringLiteral("INSERT INTO \"Report Criteria\" (\"Report Id\", \"Field Id\", \"Operator\", \"Value\", "
                             "\"Logic\") VALUES (?, ?, '=', 'F', 'end')"));
    q.addBindValue(report);
    q.addBindValue(fieldId("Sex"));
    ASSERT_TRUE(q.exec());
    Dataset &reports = data.ReportTable();
    if (!reports.isActive())
        reports.open();
    // Requery so the dataset sees the rows inserted through SQL, then locate makes the new report
    // the current one.
    reports.requery();
    ASSERT_TRUE(reports.locate(QStringLiteral("Id"), report));

    // The report's parts as the program connects them.
    MemberSelectionForm memberSelectionForm(form.get());
    // Bound the way the program wires them, so the printer asks its question through the real
    // member selection form.
    SelectMemberDlg selectMemberDlg(form.get());
    MemberSelection memberSelection(app->station());
    ReportDateRange reportRange;
    WidgetReportViews reportViews(form.get(), clock, dialogs);
    selectMemberDlg.bind(&data);
    memberSelectionForm.bind(&memberSelection, &selectMemberDlg);
    UserReportPrinter userReportPrinter(app->station(), memberSelection, reportRange, reportViews);
    userReportPrinter.hooks().askMemberSelection = [&memberSelectionForm] {
        return memberSelectionForm.execute(false);
    };
    form->hooks().userReportsWindowOpened = [&userReportPrinter](UserReportsForm &window) {
        // Connects the window's Print Report to the printer.
        window.hooks().printReport = [&userReportPrinter] { userReportPrinter.PrintUserDefinedReportClick(); };
    };

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("balances.pdf"));
    bool selectionShown = false, previewShown = false;
    QString previewTitle;
    // Takes the hook just set so the wrapper below can call it first and keep the printer
    // connected.
    const auto opened = form->hooks().userReportsWindowOpened.function();
    form->hooks().userReportsWindowOpened = [&](UserReportsForm &window) {
        opened(window);
        // Both watchers start before the click: the selection form shows first and is accepted,
        // then the preview, which is checked, saved as PDF and closed.
        onModal<MemberSelectionForm>(&window, [&](MemberSelectionForm &dialog) {
            selectionShown = true;
            dialog.accept();
        });
        onModal<ReportPreview>(&window, [&](ReportPreview &preview) {
            previewShown = true;
            previewTitle = preview.windowTitle();
            // The matching rows fit on one page.
            EXPECT_EQ(preview.pageCount(), 1);
            EXPECT_TRUE(preview.saveTo(pdf));
            preview.reject();
        });
        // The click runs the whole print, nested modal windows included, before reject closes the
        // reports window.
        QTimer::singleShot(0, &window, [&window] {
            window.button(QStringLiteral("Print Report"))->click();
            window.reject();
        });
    };
    form->UserDefined1Click();
    EXPECT_TRUE(selectionShown);
    EXPECT_TRUE(previewShown);
    // The preview's title is the club's customer name, a dash and the report's description.
    EXPECT_EQ(previewTitle,
              app->station().parameters.ClubDetails.Customer + QStringLiteral(" - Balances of the women"));
    EXPECT_FALSE(app->station().UserInterfaceLocked);

    QProcess text;
    // -layout keeps the columns' positions in the text, and the final - sends it to standard
    // output.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(finishedInTime(text));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // The four women by name, numbered, with their balances' total; the criteria line.
    EXPECT_TRUE(printed.contains(QStringLiteral("Gender = F"))) << printed.toStdString();
    // Surnames come out in sorted order, and Adams, who fails the criterion, is left out.
    EXPECT_LT(printed.indexOf(QStringLiteral("Brown")), printed.indexOf(QStringLiteral("Dlamini")));
    EXPECT_LT(printed.indexOf(QStringLiteral("Fischer")), printed.indexOf(QStringLiteral("Hughes")));
    EXPECT_FALSE(printed.contains(QStringLiteral("Adams")));
    // The total is printed with two decimals, following Precision 2.
    EXPECT_TRUE(printed.contains(QStringLiteral("170.50"))) << printed.toStdString();
    // The counter puts 4 at the start of Hughes's line, making Hughes the fourth numbered row.
    EXPECT_TRUE(printed.contains(QRegularExpression(QStringLiteral("\\n\\s*4\\s+Hughes"))));
}

TEST_F(UserReportWindowsTest, EachSheetOfACompositeExportFollowsItsOwnReportsIncludeDeleted)
{
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::No};
    form->configurationPage()->fieldSettings()->UpdateFieldsBtnClick();
    SData &data = app->data();
    QSqlQuery q(data.ADOConnection());
    // Hughes gets a deletion date, so each report's Include Deleted decides whether he is listed.
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"DelDate\" = 45000 WHERE \"Surname\" = 'Hughes'")));
    // Two member reports in the composite export: the first leaves deleted members out, the
    // second includes them.
    for (const auto &[description, includeDeleted] : {std::pair{"Current members", 0}, std::pair{"Every member", 1}}) {
        q.prepare(
            QStringLiteral("INSERT INTO \"Reports\" (\"Description\", \"Database\", \"Orientation\", \"Columns\", "
                           "\"Include Deleted\", \"Composite Export\") VALUES (?, 0, 'Portrait', 1, ?, 1)"));
        q.addBindValue(QString::fromLatin1(description));
        q.addBindValue(includeDeleted);
        ASSERT_TRUE(q.exec());
        // The report just inserted has the highest Id, so MAX picks it; MIN picks one Surname
        // field of database 0 should there be several.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\", \"Width\") SELECT MAX(r.\"Id\"), MIN(d.\"Id\"), 100 "
            "FROM \"Reports\" r, \"Database Fields\" d WHERE d.\"Database\" = 0 AND d.\"Field Name\" = 'Surname'")));
    }
    Dataset &reports = data.ReportTable();
    if (!reports.isActive())
        reports.open();
    // Requery so the dataset sees both reports inserted through SQL.
    reports.requery();

    // The exports' member questions as the program connects them.
    MemberSelectionForm memberSelectionForm(form.get());
    SelectMemberDlg selectMemberDlg(form.get());
    MemberSelection memberSelection(app->station());
    selectMemberDlg.bind(&data);
    memberSelectionForm.bind(&memberSelection, &selectMemberDlg);
    // Connects the form to the export hooks, so the composite export asks its member question
    // through it.
    memberSelectionForm.bindExports(form->exportMenu()->exportHooks());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("composite.xlsx"));
    form->exportMenu()->exportHooks().askSaveFile = [&file](const QString &, const QString &) { return file; };

    int asked = 0;
    form->hooks().userReportsWindowOpened = [&](UserReportsForm &window) {
        onModal<MemberSelectionForm>(&window, [&](MemberSelectionForm &dialog) {
            ++asked;
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set Criteria for Export"));
            EXPECT_TRUE(dialog.ExcludeDeletedCheckBox->isChecked());  // the first report's setting
            dialog.accept();
        });
        QTimer::singleShot(0, &window, [&window, this] {
            // One Yes for the question the click leads to.
            dialogs.answers = {Dialogs::Answer::Yes};
            window.button(QStringLiteral("Composite Export"))->click();
            window.reject();
        });
    };
    form->UserDefined1Click();
    // One question covers both sheets, yet each sheet still follows its own report's Include
    // Deleted.
    EXPECT_EQ(asked, 1);

    QProcess py;
    // For each sheet, its title and the non-empty cells of column B from the seventh row on, since
    // ws['B'][6:] skips the first six cells.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, openpyxl\n"
                             "for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:\n"
                             "    print(ws.title + ': ' + ','.join(str(c.value) for c in ws['B'][6:] if c.value))\n"),
              file});
    ASSERT_TRUE(finishedInTime(py));
    const QStringList sheets = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(u'\n');
    // Two printed lines mean two sheets; python's error output is shown if the count differs.
    ASSERT_EQ(sheets.size(), 2) << py.readAllStandardError().toStdString();
    // The first sheet leaves Hughes out but keeps members such as Adams; the second, Every member,
    // lists him.
    EXPECT_FALSE(sheets[0].contains(QStringLiteral("Hughes"))) << sheets[0].toStdString();
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("Adams"))) << sheets[0].toStdString();
    EXPECT_TRUE(sheets[1].startsWith(QStringLiteral("Every member: "))) << sheets[1].toStdString();
    EXPECT_TRUE(sheets[1].contains(QStringLiteral("Hughes"))) << sheets[1].toStdString();
}

}  // namespace
