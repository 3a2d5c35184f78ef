/*
 * Starts the program's main window over a demo club, with no loop timer, and checks the export
 * menu end to end. The field dictionary is first built from the Field Settings page; then the
 * System Activity item runs an export, with hooks replacing the date range and save dialogs. The
 * test checks that the user interface is locked only while the export runs, and reads the written
 * file with Python's openpyxl to check that it holds one sheet of that name.
 */
#include "app/StationApp.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/FieldSettingsPage.h"
#include "app/ui/MainForm.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "reports/ui/ExportMenu.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The program's main window over a demo club, as the program starts it (the loop without its timer).
class ExportMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        StationApp::Options options;
        options.data.dataFolder = club.path();
        // Every folder counts as local, whatever its path.
        options.data.isLocalFolder = [](const QString &) { return true; };
        options.loopTimer = false;
        app = std::make_unique<StationApp>(clock, dialogs, options);
        // An exit request does nothing, so the test process keeps running.
        app->station().exitHook = [](int) {};
        // Waits advance the manual clock instead of sleeping.
        app->station().waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        form = std::make_unique<MainForm>(*app);
        ASSERT_TRUE(app->createDataModule());
        app->FormActivate();
    }
    void TearDown() override
    {
        // The form is destroyed before the application it was built over.
        form.reset();
        app.reset();
    }

    ManualClock clock{DateTime(46000.5)};
    ScriptedDialogs dialogs;
    TestClub club{clock, true};
    std::unique_ptr<StationApp> app;
    std::unique_ptr<MainForm> form;
};

TEST_F(ExportMenuTest, FieldSettingsBuildsTheDictionaryAndTheMenuExportsASourceWithTheWindowUnlockedAfter)
{
    // The dictionary comes from "Update Fields" on the Field Settings page.
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::No};
    form->configurationPage()->fieldSettings()->UpdateFieldsBtnClick();
    EXPECT_GT(app->data().DatabaseFieldTable().recordCount(), 0);

    const QString file = club.path() + QStringLiteral("/log.xlsx");
    ExportMenu *menu = form->exportMenu();
    ASSERT_NE(menu, nullptr);
    // The sixth of the eight items, at index 5, is System Activity and carries 5 as its data.
    ASSERT_EQ(form->ExportDataMenu()->actions().size(), 8);
    EXPECT_EQ(form->ExportDataMenu()->actions().at(5)->text(), QStringLiteral("&System Activity"));
    EXPECT_EQ(form->ExportDataMenu()->actions().at(5)->data().toInt(), 5);
    bool lockedDuring = false;
    menu->hooks().askDateRange = [&](DateTime *start, DateTime *end) {
        // Records the lock state while the date hook runs, to show that the export locks the
        // window around its dialogs.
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
    // Waits up to 30 s for Python to finish.
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QStringLiteral("['System Activity']"));
}

} // namespace
