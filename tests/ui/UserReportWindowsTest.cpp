#include "ui/MainWindowRig.h"

#include "app/StationApp.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/FieldSettingsPage.h"
#include "app/ui/MainForm.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "database/DatasetModel.h"
#include "database/ui/DataGrid.h"
#include "reports/ui/ExportMenu.h"
#include "reports/ui/UserReportsForm.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class UserReportWindowsTest : public MainWindowRig {};

TEST_F(UserReportWindowsTest, FieldSettingsBuildsTheDictionaryAndTheMenuExportsASourceWithTheWindowUnlockedAfter)
{
    // The dictionary comes from "Update Fields" on the Field Settings page.
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::No};
    form->configurationPage()->fieldSettings()->UpdateFieldsBtnClick();
    EXPECT_GT(app->data().DatabaseFieldTable().recordCount(), 0);

    const QString file = club.path() + QStringLiteral("/log.xlsx");
    ExportMenu *menu = form->exportMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(form->ExportDataMenu()->actions().size(), 8);
    EXPECT_EQ(form->ExportDataMenu()->actions().at(5)->text(), QStringLiteral("&System Activity"));
    EXPECT_EQ(form->ExportDataMenu()->actions().at(5)->data().toInt(), 5);
    bool lockedDuring = false;
    menu->hooks().askDateRange = [&](DateTime *start, DateTime *end) {
        lockedDuring = app->station().UserInterfaceLocked;
        *start = DateTime(45000);
        *end = DateTime(47000);
        return true;
    };
    menu->hooks().askSaveFile = [&](const QString &, const QString &) { return file; };
    form->ExportDataMenu()->actions().at(5)->trigger();
    EXPECT_TRUE(lockedDuring);
    EXPECT_FALSE(app->station().UserInterfaceLocked);
    ASSERT_TRUE(QFile::exists(file));

    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1]).sheetnames)"),
              file});
    ASSERT_TRUE(py.waitForFinished(30000));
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
    reports.insert();
    reports.fieldByName(QStringLiteral("Description")).setAsString(QStringLiteral("Balances"));
    reports.fieldByName(QStringLiteral("Database")).setAsInt(0);
    reports.post();

    bool ran = false;
    form->userReportsWindowOpened = [&](UserReportsForm &window) {
        QTimer::singleShot(0, &window, [&] {
            ran = true;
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
            columns.insert();
            columns.post();
            DataGrid *grid = window.columnsGrid();
            const QModelIndex cell = grid->model()->index(0, grid->columnOf(QStringLiteral("Field Description")));
            ASSERT_TRUE(grid->model()->flags(cell) & Qt::ItemIsEditable);
            grid->setCurrentIndex(cell);
            grid->edit(cell);
            auto *box = grid->findChild<QComboBox *>();
            ASSERT_NE(box, nullptr);
            const int credit = box->findText(QStringLiteral("Lights - Balance"));
            ASSERT_GE(credit, 0);
            box->setCurrentIndex(credit);
            grid->itemDelegate()->setModelData(box, grid->model(), cell);
            EXPECT_EQ(columns.fieldByName(QStringLiteral("Field Name")).asString(), QStringLiteral("S_Credit"));
            EXPECT_TRUE(columns.fieldByName(QStringLiteral("Total")).asBool());  // the field's defaults came along

            dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes, Dialogs::Answer::No};
            window.button(QStringLiteral("Duplicate Report"))->click();
            EXPECT_EQ(reports.fieldByName(QStringLiteral("Description")).asString(), QStringLiteral("[Dup] Balances"));
            EXPECT_EQ(columns.recordCount(), 1);
            window.reject();
        });
    };
    form->UserDefined1Click();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(app->station().UserInterfaceLocked);
}

} // namespace
