#include "app/MainView.h"
#include "app/SingleInstance.h"
#include "app/StationApp.h"
#include "courts/MonitoringLoop.h"
#include "station/AppException.h"
#include "station/Logbook.h"
#include "database/Dataset.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/RecordingJobs.h"
#include "support/ScriptedDialogs.h"
#include "support/FileModes.h"
#include "support/ProgramOnClock.h"
#include "support/TestClub.h"
#include "support/TestEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RecordingView : public MainView {
public:
    WindowState state = WindowState::Normal;
    int closeRequests = 0;
    int quits = 0;
    QString title;
    QString computerPanel;
    QString shareWarning;

    void setMainTitle(const QString &text) override { title = text; }
    void showShareWarning(const QString &text) override { shareWarning = text; }
    void setComputerPanel(const QString &text) override { computerPanel = text; }
    void requestClose() override { ++closeRequests; }
    WindowState windowState() const override { return state; }
    void quitApplication() override { ++quits; }
};

// One station started in a real club folder the way the program starts it: the main window's
// creation, the data module, the first activation. Time moves only when the test moves it.
class StationAppTest : public ::testing::Test {
protected:
    void start(bool master = true)
    {
        ASSERT_TRUE(club.made());
        StationApp::Options options;
        options.data.dataFolder = club.path();
        options.data.isLocalFolder = [master](const QString &) { return master; };
        options.loopTimer = false;
        options.computerName = QStringLiteral("office1");
        options.executablePath = QStringLiteral("/opt/tessoran/tessoran");
        app = std::make_unique<StationApp>(clock, dialogs, options);
        app->setJobs(jobs);
        app->setView(&view);
        Station &station = app->station();
        station.exitHook = [](int) {};
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        app->appException().sleep = [this](int ms) { clock.advanceMs(ms); };
        app->startProgram = [this](const QString &program, const QStringList &arguments, const QString &folder) {
            started << program << arguments << folder;
            return true;
        };
        app->FormCreate();
        ASSERT_TRUE(app->createDataModule());
        app->FormActivate();
        raw = std::make_unique<RawConnection>(club.courtsFile());
    }
    void TearDown() override
    {
        raw.reset();
        app.reset();
    }
    QStringList logbook() { return raw->strings("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""); }

    ManualClock clock{DateTime(46000.5)};
    TestClub club{clock};
    ScriptedDialogs dialogs;
    RecordingJobs jobs;
    RecordingView view;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<RawConnection> raw;
    QStringList started;
};

TEST_F(StationAppTest, StartUpLogsTheStationAndEndsInTheMonitoringLoop)
{
    for (const bool master : {true, false}) {
        SCOPED_TRACE(master ? "master" : "slave");
        jobs.calls.clear();
        start(master);
        const QString word = master ? "[Master]" : "[Slave]";
        const QStringList rows = logbook();
        ASSERT_GE(rows.size(), 3);
        EXPECT_EQ(rows[0], "[0][OFFICE1] Application path+name - " + word + " - /opt/tessoran/tessoran");
        EXPECT_EQ(rows[1], "[0][OFFICE1] Application activate - " + word + " - Version: " + StationApp::version());
        EXPECT_EQ(rows.last(), "[1][OFFICE1] Start monitoring loop");
        EXPECT_TRUE(app->loop().isRunning());

        const QString output = app->station().parameters.Manual ? "SetOutput(20,false)" : "SetOutput(20,true)";
        QStringList expected = {"LogonReset(true)", "SetWinLockLevel"};
        if (master)
            expected << "UpdateDownTime";
        expected << "SetPasswordLevels";
        if (master)
            expected << "CheckBookingData"
                     << "CheckExpiredUsage";
        expected << "LogonReset(true)" << output;
        EXPECT_EQ(jobs.calls, expected);
        EXPECT_EQ(view.computerPanel,
                  (master ? "Master [OFFICE1]" : "Slave [OFFICE1]") + QString("[Ver: ") + StationApp::version() + "]");
        EXPECT_EQ(view.title, "Tessoran System - " + app->station().parameters.ClubDetails.Customer);
        EXPECT_TRUE(app->station().DateEditMask.startsWith('!'));

        // Later activations do nothing.
        app->FormActivate();
        EXPECT_EQ(logbook().size(), rows.size());
        TearDown();
        raw = nullptr;
        RawConnection(club.courtsFile()).exec("DELETE FROM \"Logbook\"");
    }
}

// SQLite files over a share are only as safe as the share's locks and caches: a station that
// reaches them so says it, in the logbook and on the status bar. On PostgreSQL nobody is warned.
TEST_F(StationAppTest, AStationOnSqliteFilesOverAShareWarnsOfDamage)
{
    for (const bool master : {true, false}) {
        SCOPED_TRACE(master ? "master" : "slave");
        view.shareWarning.clear();
        start(master);
        const bool warned = !master && !testOnPostgres();
        EXPECT_EQ(logbook().contains("[0][OFFICE1] " + StationApp::kShareWarning), warned);
        EXPECT_EQ(view.shareWarning, warned ? StationApp::kShareWarning : QString());
        TearDown();
        RawConnection(club.courtsFile()).exec("DELETE FROM \"Logbook\"");
    }
}

// The station database holds only the stations' rows: an empty one (a failed copy) is made anew,
// and the start says so in the logbook. Once made it is the station database as any other.
TEST_F(StationAppTest, AnEmptyStationDatabaseIsMadeAnewAndTheLogbookSaysSo)
{
    ASSERT_TRUE(club.made());
    if (testOnPostgres()) {
        RawConnection(club.statusFile()).exec("DROP SCHEMA \"status\" CASCADE; CREATE SCHEMA \"status\"");
    } else {
        QFile file(club.statusFile());
        ASSERT_TRUE(file.resize(0));
    }
    const QString line = "[0][OFFICE1] "
                         + SData::StatusMadeAnewText(testOnPostgres()
                                                         ? club.location().describe(DatabaseLocation::Which::Status)
                                                         : club.statusFile())
                               .left(200);  // a logbook row's length
    start();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(app->loop().isRunning());
    EXPECT_TRUE(app->data().StatusTable().isActive());
    EXPECT_EQ(logbook().count(line), 1) << logbook().join(u'\n').toStdString();

    TearDown();
    start();
    EXPECT_EQ(logbook().count(line), 1);
}

// A kill during the archive or a compaction leaves copies of the club database under temporary
// names, and a club made before the files were private has them open to every user: the master's
// start removes the first and closes the second. A slave leaves the folder as it finds it.
TEST_F(StationAppTest, TheMastersStartRemovesCopiesLeftHalfMadeAndMakesTheClubsFilesPrivate)
{
    const QString folder = club.path();
    const QStringList leftovers = {"Archive/Empty.db.partial",
                                   "Archive/Empty.db",
                                   "Archive/Empty.db-journal",
                                   "Compact/CompactCourts.db",
                                   "Data Backups/Backup-2026-03-10 23h05m Manual/Courts.db.partial",
                                   "Courts.db.partial"};
    const QStringList kept = {"Archive/Courts-2025.db", "Compact/Courts-20260310-23h05.db",
                              "Data Backups/Backup-2026-03-10 23h05m Manual/Status.db"};
    for (const QString &file : leftovers + kept) {
        QDir(folder).mkpath(QFileInfo(folder + u'/' + file).path());
        QFile f(folder + u'/' + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a copy of the club");
    }
    QStringList open = kept;
    open << "."
         << "Archive"
         << "Compact"
         << "Data Backups"
         << "Data Backups/Backup-2026-03-10 23h05m Manual";
    if (!testOnPostgres())
        open << "Courts.db"
             << "Status.db";
    for (const QString &path : open)
        openToEveryone(folder + u'/' + path);

    start(false);
    for (const QString &file : leftovers + kept)
        EXPECT_TRUE(QFileInfo::exists(folder + u'/' + file)) << file.toStdString();
    EXPECT_TRUE(openToOthers(folder + u'/' + kept[0]));
    TearDown();

    start(true);
    const QStringList rows = logbook();
    for (const QString &file : leftovers) {
        EXPECT_FALSE(QFileInfo::exists(folder + u'/' + file)) << file.toStdString();
        EXPECT_TRUE(rows.contains("[2][OFFICE1] Removed what an interrupted archive or compaction left - " + file))
            << file.toStdString();
    }
    for (const QString &path : open) {
        EXPECT_TRUE(QFileInfo::exists(folder + u'/' + path)) << path.toStdString();
        EXPECT_FALSE(openToOthers(folder + u'/' + path)) << path.toStdString();
    }
}

TEST_F(StationAppTest, AFailingStartUpStepIsLoggedAndTheRestStillRuns)
{
    jobs.failing = {"SetPasswordLevels", "CheckBookingData"};
    start();
    const QStringList rows = logbook();
    EXPECT_EQ(rows.filter("[9][OFFICE1] EXCEPTION - ").size(), 6);
    EXPECT_TRUE(rows.contains("[9][OFFICE1] EXCEPTION - SetPasswordLevels failed"));
    EXPECT_TRUE(rows.contains("[9][OFFICE1] EXCEPTION - MainForm"));
    EXPECT_EQ(rows.last(), "[1][OFFICE1] Start monitoring loop");
    EXPECT_TRUE(jobs.calls.contains("CheckExpiredUsage"));
    EXPECT_TRUE(jobs.calls.last().startsWith("SetOutput(20,"));
    EXPECT_TRUE(app->loop().isRunning());
}

TEST_F(StationAppTest, CloseFollowsTheUserLevel)
{
    struct Case {
        int level;
        bool locked;
        Dialogs::Answer answer;
        bool asked;
        bool closes;
    };
    const Case cases[] = {
        {4, false, Dialogs::Answer::Yes, false, false},  // nobody logged in
        {3, false, Dialogs::Answer::Yes, false, false},  // an operator
        {2, false, Dialogs::Answer::No, true, false},   {2, false, Dialogs::Answer::Yes, true, true},
        {1, false, Dialogs::Answer::Yes, true, true},   {0, false, Dialogs::Answer::Yes, true, true},
        {2, true, Dialogs::Answer::Yes, false, false},   // a long routine holds the menus
        {-10, false, Dialogs::Answer::No, false, true},  // remote shutdown
        {-10, true, Dialogs::Answer::No, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << (c.locked ? " locked" : ""));
        start();
        jobs.calls.clear();
        dialogs.shown.clear();
        dialogs.answers = {c.answer};
        Station &station = app->station();
        station.CurrentUser.Level = c.level;
        station.UserInterfaceLocked = c.locked;

        EXPECT_EQ(app->FormClose(), c.closes);
        EXPECT_EQ(dialogs.texts().contains("Are you sure you wish to quit ?"), c.asked);
        EXPECT_EQ(station.terminating, c.closes);
        EXPECT_EQ(logbook().contains("[0][OFFICE1] Application terminated"), c.closes);
        if (c.closes) {
            EXPECT_EQ(jobs.calls, QStringList({"CloseComPorts", "DetachUsbEvents", "SetWinLockLevel"}));
            EXPECT_EQ(station.CurrentUser.Level, 0);
            EXPECT_FALSE(app->data().LogBookTable().isActive());
            EXPECT_TRUE(app->FormClose());  // a second close request finds it closed
        } else {
            EXPECT_TRUE(jobs.calls.isEmpty());
            EXPECT_TRUE(app->data().LogBookTable().isActive());
        }
        TearDown();
        RawConnection(club.courtsFile()).exec("DELETE FROM \"Logbook\"");
    }
}

TEST_F(StationAppTest, CloseWithoutQuestionsAsksTheWindowToCloseAtLevelMinusTen)
{
    start();
    app->closeWithoutQuestions();
    EXPECT_EQ(view.closeRequests, 1);
    EXPECT_EQ(app->station().CurrentUser.Level, -10);
    EXPECT_TRUE(app->FormClose());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(logbook().contains("[0][OFFICE1] Application terminated"));
}

TEST_F(StationAppTest, RestartClosesReleasesTheLockAndStartsTheProgramInTheDataFolder)
{
    RawConnection(club.statusFile())
        .exec(
            "INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\") VALUES ('OFFICE1', 'Slave W', 'Closed')");
    const QString title = "Tessoran Test " + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance guard(title, club.path());
    ASSERT_TRUE(guard.claim());
    start(false);
    app->setSingleInstance(&guard);
    RawConnection status(club.statusFile());
    ASSERT_EQ(status.value("SELECT \"Status\" FROM \"Status\" WHERE \"Master\" = 'Slave W'").toString(), "Open");

    dialogs.answers = {Dialogs::Answer::No};
    app->RestartClick();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(app->station().terminating);

    view.state = MainView::WindowState::Maximized;
    dialogs.answers = {Dialogs::Answer::Yes};
    app->RestartClick();
    EXPECT_EQ(started, QStringList({"/opt/tessoran/tessoran", "--window-state", "maximized", club.path()}));
    EXPECT_EQ(view.quits, 1);
    EXPECT_TRUE(app->station().terminating);
    const QStringList rows = logbook();
    const qsizetype restart = rows.indexOf("[0][OFFICE1] Restart application - user clicked on menu option");
    ASSERT_GE(restart, 0);
    EXPECT_GT(rows.indexOf("[0][OFFICE1] Application terminated"), restart);
    EXPECT_EQ(status.value("SELECT \"Status\" FROM \"Status\" WHERE \"Master\" = 'Slave W'").toString(), "Closed");
    // The new copy finds the lock free.
    SingleInstance next(title, club.path());
    EXPECT_TRUE(next.claim());
}

TEST_F(StationAppTest, TheExceptionTestPanelAsksTheLoopForOneTestException)
{
    start();
    app->Panel8DblClick();
    EXPECT_FALSE(app->loop().TestExceptionDone);
    EXPECT_TRUE(logbook().contains("[0][OFFICE1] MainForm - Click on panel to test exception behaviour"));
}

// The program's station (every job joined) whose club database another program holds at the
// moment the start loads the configuration, and lets go after a number of the station's waits.
class StartWhileTheDatabaseIsHeldTest : public ::testing::Test {
protected:
    // What the station's start-page step does: the club database is held from there on.
    struct HoldingView : MainView {
        std::function<void()> onStartPages;
        void showStartPages() override { onStartPages(); }
    };

    // `releaseAfterWaits`: the station's waits (of some time) the hold lasts; 0: until release().
    void start(bool master, int releaseAfterWaits)
    {
        ASSERT_TRUE(club.made());
        holder = std::make_unique<RawConnection>(club.courtsFile());
        StationApp::Options options = officeStationOptions(club.path());
        options.data.isLocalFolder = [master](const QString &) { return master; };
        app = std::make_unique<StationApp>(clock, dialogs, options);
        jobs = std::make_unique<ProgramJobs>(*app);
        app->setJobs(*jobs);
        view.onStartPages = [this] { hold(); };
        app->setView(&view);
        Station &station = app->station();
        station.exitHook = [](int) {};
        station.waitMilliSec = [this, releaseAfterWaits](int ms) {
            clock.advanceMs(ms);
            if (held && ms > 0 && ++waits == releaseAfterWaits)
                release();
        };
        app->appException().sleep = [this](int ms) { clock.advanceMs(ms); };
        app->FormCreate();
        ASSERT_TRUE(app->createDataModule());
        app->FormActivate();
        ASSERT_TRUE(app->loop().isRunning());
    }
    // Another program's hold: SQLite: the file's exclusive lock; PostgreSQL: the configuration's
    // tables locked against reading.
    void hold()
    {
        if (testOnPostgres()) {
            holder->exec(QStringLiteral("BEGIN"));
            holder->exec(QStringLiteral("LOCK TABLE \"Tables\", \"PayType\" IN ACCESS EXCLUSIVE MODE"));
        } else {
            holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        }
        held = true;
    }
    void release()
    {
        holder->exec(QStringLiteral("ROLLBACK"));
        held = false;
    }
    // Loop passes a second apart, until `done` or for `seconds`.
    void passes(
        int seconds, const std::function<bool()> &done = [] { return false; })
    {
        for (int second = 0; second < seconds && !done(); ++second) {
            clock.advanceMs(1001);
            app->loop().pass();
        }
    }
    void TearDown() override
    {
        jobs.reset();
        app.reset();
        holder.reset();
    }
    // The logbook's lines, written and still waiting for the database.
    QStringList logbook()
    {
        QStringList lines =
            RawConnection(club.courtsFile()).strings("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\"");
        for (const Logbook::TLogBook &waiting : app->logbook().LogbookQueue())
            lines << waiting.Text;
        return lines;
    }
    // The roles of the station's own rows in the station database.
    QStringList statusRoles()
    {
        return RawConnection(club.statusFile())
            .strings("SELECT \"Master\" FROM \"Status\" WHERE \"Computer Name\" = 'OFFICE1' ORDER BY \"Master\"");
    }

    ManualClock clock{DateTime(46000.5)};
    TestClub club{clock};
    ScriptedDialogs dialogs;
    HoldingView view;
    std::unique_ptr<RawConnection> holder;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    bool held = false;
    int waits = 0;
};

// Held for a moment: the start waits it out, says so once, and loads the whole configuration with
// the station's rows; nothing fails.
TEST_F(StartWhileTheDatabaseIsHeldTest, AMomentsHoldIsWaitedOutAndTheConfigurationLoaded)
{
    for (const bool master : {true, false}) {
        SCOPED_TRACE(master ? "master" : "slave");
        waits = 0;
        start(master, 3);
        EXPECT_FALSE(held);
        EXPECT_TRUE(app->station().dataInitialised);
        EXPECT_EQ(statusRoles(), master ? QStringList{"Master"} : QStringList({"Slave R", "Slave W"}));
        const QStringList rows = logbook();
        EXPECT_EQ(rows.filter("EXCEPTION").size(), 0) << rows.join(u'\n').toStdString();
        EXPECT_EQ(rows.filter("[0][OFFICE1] Load configuration failed - ").size(), 1) << rows.join(u'\n').toStdString();
        // The next run starts afresh, without the lines this one left waiting.
        const QString waitingFile = app->logbook().waitingFile();
        TearDown();
        QFile::remove(waitingFile);
        RawConnection(club.courtsFile()).exec("DELETE FROM \"Logbook\"");
        RawConnection(club.statusFile()).exec("DELETE FROM \"Status\"");
    }
}

// Held past the start's bound: the start goes on as any failed step does, and the loop loads the
// configuration and writes the station's rows once the database is free.
TEST_F(StartWhileTheDatabaseIsHeldTest, AHoldPastTheBoundIsLoadedByTheLoopOnceFree)
{
    start(false, 0);
    EXPECT_TRUE(held);
    EXPECT_FALSE(app->station().dataInitialised);
    release();
    passes(30, [this] { return app->station().dataInitialised; });
    EXPECT_TRUE(app->station().dataInitialised);
    EXPECT_EQ(statusRoles(), QStringList({"Slave R", "Slave W"}));
    const QStringList rows = logbook();
    EXPECT_EQ(rows.filter("[0][OFFICE1] Load configuration failed - ").size(), 1) << rows.join(u'\n').toStdString();
}

}  // namespace
