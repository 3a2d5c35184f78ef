// The office master's windows while its club database server is away: built as the program
// builds them (the station, its jobs, the main window, the wiring of every other window) on a
// club of a PostgreSQL server of this test program's own, which the test stops and starts again.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "app/ui/CourtDisplay.h"
#include "app/ui/MainForm.h"
#include "app/ui/ProgramWiring.h"
#include "courts/MonitoringLoop.h"
#include "database/ClubFolderCreator.h"
#include "database/SData.h"
#include "database/Station.h"
#include "office/InternetLog.h"
#include "platform/Clock.h"
#include "station/AppException.h"
#include "support/HangBound.h"
#include "support/PrivateCluster.h"
#include "support/ProgramOnClock.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "ui/TextFit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

class OutageWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cluster = PrivateCluster::forSuite(); }
    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }

    void SetUp() override
    {
        if (!testOnPostgres())
            GTEST_SKIP() << "a club on a PostgreSQL server that the test stops";
        ASSERT_TRUE(cluster && cluster->started()) << (cluster ? cluster->problem().toStdString() : "");
        ASSERT_TRUE(dir.isValid());
        static int clubs = 0;
        const QString database = QStringLiteral("outage%1").arg(++clubs);
        QString message;
        ASSERT_TRUE(cluster->createDatabase(database, &message)) << message.toStdString();
        ClubFolderCreator::Request request{dir.path(), QStringLiteral("ADMIN"), QStringLiteral("secret"), true,
                                           cluster->server(database)};
        ASSERT_EQ(ClubFolderCreator(clock).create(request, &message), ClubFolderCreator::Outcome::Created)
            << message.toStdString();
        raw = std::make_unique<RawConnection>(dir.filePath(QStringLiteral("Courts.db")));

        app = std::make_unique<StationApp>(clock, dialogs, officeStationOptions(dir.path()));
        jobs = std::make_unique<ProgramJobs>(*app);
        app->setJobs(*jobs);
        app->station().exitHook = [](int) {};
        app->station().waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        app->appException().sleep = [this](int ms) {
            ++pauses;
            clock.advanceMs(ms);
        };
        form = std::make_unique<MainForm>(*app);
        ASSERT_TRUE(app->createDataModule());
        wiring = std::make_unique<ProgramWiring>(ProgramWiring::Parts{*app, *jobs, *form, clock, dialogs});
        app->FormActivate();
        ASSERT_TRUE(app->loop().isRunning());
        form->resize(1024, 700);  // the window's own size at start, the smallest screen it is made for
        form->show();
        passes(6);
    }
    void TearDown() override
    {
        wiring.reset();
        form.reset();
        jobs.reset();
        app.reset();
        raw.reset();
    }

    void passes(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1001);
            app->loop().pass();
            QCoreApplication::processEvents();
        }
    }
    void passesUntilBack()
    {
        passUntil([this] { return !app->station().connectionLost; },
                  [this] { return app->data().lookingForDatabases(); }, [this] { passes(1); });
    }
    QStringList logbook()
    {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    }

    static PrivateCluster *cluster;
    ManualClock clock{DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)))};
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<ProgramWiring> wiring;
    int pauses = 0;
};

PrivateCluster *OutageWindowTest::cluster = nullptr;

// The server stops while the master's loop runs its internet-log routine: no box waits for a
// person (the members grid's refresh meets the lost server), the station says the loss once, its
// status bar keeps its layout with the alert readable whole in the 1024-pixel window, the booking
// rows keep what they showed, marked as not current, and the next run after the server is back
// books the rows the first left, each once.
TEST_F(OutageWindowTest, AServerStopDuringTheInternetLogRaisesNoBoxAndTheNextRunBooksTheRest)
{
    constexpr int kRows = 12;
    for (int i = 0; i < kRows; ++i)
        raw->exec(QStringLiteral("INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Activity\", \"Amount\") "
                                 "VALUES (?, 10001, 201, ?)"),
                  {clock.now().days(), 1.0 + i});
    // Each row its own write, so that the run has its turns between them, as a long run has.
    jobs->internetLog().setBatchHoldMs(0);

    QStatusBar *bar = form->statusBar();
    auto *alert = bar->findChild<QLabel *>(QStringLiteral("StationAlertPanel"));
    ASSERT_NE(alert, nullptr);
    const QRect barBefore = bar->geometry();
    const QRect courtsBefore = form->courtDisplay()->geometry();
    const int rowsBefore = form->courtDisplay()->bookingRows();
    auto *usb = bar->findChild<QLabel *>(QStringLiteral("StatusPanel"));
    ASSERT_NE(usb, nullptr);
    const QList<QLabel *> panels = {form->DateTimePanel(), usb, form->StatusTimeOutPanel()};
    QList<QRect> panelsBefore;
    for (QLabel *panel : panels)
        panelsBefore << panel->geometry();
    const BookingGridModel &grid = form->courtDisplay()->bookingGrid();
    ASSERT_TRUE(grid.current());
    const std::vector<BookingGridModel::Row> shownBefore = grid.visibleRows();
    ASSERT_FALSE(shownBefore.empty()) << "today's booking rows are shown";

    // The server stops at the run's fourth turn, after four rows are booked.
    int turns = 0;
    app->station().waitMilliSec = [this, &turns](int ms) {
        clock.advanceMs(ms);
        if (++turns == 4) {
            ASSERT_TRUE(cluster->halt()) << cluster->problem().toStdString();
        }
    };
    app->loop().runAfterPass([this] { jobs->internetLog().CheckInternetLog(); });
    app->station().waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
    raw.reset();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'\n').toStdString();

    passes(4);
    ASSERT_TRUE(app->station().connectionLost);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), SData::kConnectionLostText);
    // The layout stays as it was: the status bar does not grow, the court display keeps its
    // size and its booking rows, the clock, the board's and the heartbeat panels their places;
    // the alert, in the computer panel's place, is read whole.
    EXPECT_EQ(bar->geometry(), barBefore);
    EXPECT_EQ(form->courtDisplay()->geometry(), courtsBefore);
    EXPECT_EQ(form->courtDisplay()->bookingRows(), rowsBefore);
    QList<QRect> panelsDuring;
    for (QLabel *panel : panels)
        panelsDuring << panel->geometry();
    EXPECT_EQ(panelsDuring, panelsBefore);
    const QStringList cut = savePicture(form.get(), QStringLiteral("10-outage"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    // The booking rows show what was last read, not as current.
    EXPECT_FALSE(grid.current());
    EXPECT_EQ(grid.visibleRows(), shownBefore);

    ASSERT_TRUE(cluster->resume()) << cluster->problem().toStdString();
    passesUntilBack();
    ASSERT_FALSE(app->station().connectionLost) << app->data().connectionLostReason().toStdString();
    passes(2);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(grid.current());

    // The next run books the rest; every row once, at its amount.
    app->loop().runAfterPass([this] { jobs->internetLog().CheckInternetLog(); });
    raw = std::make_unique<RawConnection>(dir.filePath(QStringLiteral("Courts.db")));
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"InternetLog\" WHERE \"Process_Date\" IS NULL")).toInt(),
              0);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 13")).toInt(), kRows);
    EXPECT_DOUBLE_EQ(
        raw->value(QStringLiteral("SELECT SUM(\"Amount\") FROM \"LightsAccount\" WHERE \"Type\" = 13")).toDouble(),
        kRows * (kRows + 1) / 2.0);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'\n').toStdString();

    // One line for the outage; none of its reads is an exception, and nothing paused the window.
    const QStringList lines = logbook();
    EXPECT_EQ(lines.filter(SData::kConnectionLostText).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("EXCEPTION - ")).isEmpty()) << lines.join(u'\n').toStdString();
    EXPECT_EQ(pauses, 0);
}

}  // namespace
