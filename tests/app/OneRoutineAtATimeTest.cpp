// One routine at a time on a station, and a quit that waits for the routine in hand: the program's
// station on a manual clock, its backups, year end, report jobs and nightly close joined as the
// program joins them, on both engines. The loop's passes are made inside the routines' waits, as
// its timer makes them there; a backup's copy is held (its SQLite copy between two steps, its
// pg_dump before it starts) until the test lets it go, so what falls due inside it does so at a
// moment the test knows.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "app/TerminationSignal.h"
#include "backup/ArchiveService.h"
#include "backup/BackupService.h"
#include "backup/CompactService.h"
#include "courts/MonitoringLoop.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "office/EndOfDay.h"
#include "office/YearEnd.h"
#include "platform/Clock.h"
#include "platform/EventWait.h"
#include "platform/GuardedConnect.h"
#include "platform/ProgressDisplay.h"
#include "reports/ReportJob.h"
#include "database/ClubFolderCreator.h"
#include "database/ServerDeadline.h"
#include "station/StandingWarnings.h"
#include "station/UserLevels.h"
#include "support/HangBound.h"
#include "support/PrivateCluster.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace {

using Answer = Dialogs::Answer;

// 2026-03-10, 23:59:30: the day is closed up to today, and the close falls due at the first
// 5-second jobs after midnight.
const DateTime kStart = DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 30)));
const DateTime kToday = DateTime::fromDate(QDate(2026, 3, 10));
const DateTime kTomorrow = DateTime::fromDate(QDate(2026, 3, 11));
const QString kCloseStart = QStringLiteral("Start: End of Day routine for ");

class OneRoutineAtATimeTest : public ::testing::Test {
public:
    void SetUp() override
    {
        if (clubFolder.isEmpty()) {
            ASSERT_TRUE(club.made());
            clubFolder = club.path();
        }
        ASSERT_TRUE(folder.isValid());
        raw = std::make_unique<RawConnection>(clubFolder + QStringLiteral("/Courts.db"));
        raw->setSetup(QStringLiteral("End of Day Date"), kToday.days());
        // A pg_dump that waits to be let go before it begins.
        go = folder.filePath(QStringLiteral("go"));
        dumpProgram = folder.filePath(QStringLiteral("pg_dump"));
        QFile script(dumpProgram);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nwhile [ ! -f '%1' ]; do sleep 0.01; done\nexec pg_dump \"$@\"\n")
                         .arg(go)
                         .toUtf8());
        script.close();
        QFile::setPermissions(dumpProgram, QFile::permissions(dumpProgram) | QFileDevice::ExeOwner);
        programFile = folder.filePath(QStringLiteral("tessoran"));
        QFile program(programFile);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write(QByteArray(4096, 'p'));
        program.close();
        release();
        ASSERT_NO_FATAL_FAILURE(start());
    }
    void TearDown() override { stop(); }

    // The program's station on the club, its routines joined as the program joins them.
    void start()
    {
        StationApp::Options options;
        options.data.dataFolder = clubFolder;
        options.data.isLocalFolder = [](const QString &) { return true; };
        options.loopTimer = false;
        options.computerName = QStringLiteral("office1");
        options.executablePath = QStringLiteral("/opt/tessoran/tessoran");
        options.endProcess = [this](int code) { endedWith = code; };
        app = std::make_unique<StationApp>(clock, dialogs, options);
        jobs = std::make_unique<ProgramJobs>(*app);
        app->setJobs(*jobs);
        Station &station = app->station();
        station.exitHook = [](int) {};
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        app->FormCreate();
        ASSERT_TRUE(app->createDataModule());
        app->FormActivate();
        ASSERT_TRUE(app->loop().isRunning());
        ASSERT_TRUE(station.isMaster);
        station.CurrentUser.Level = 0;

        BackupService::Options backupOptions;
        backupOptions.programFile = programFile;
        backupOptions.pgDumpProgram = dumpProgram;
        // A page a step, each step waiting while the copy is held (or until the program closes).
        backupOptions.onlineCopy.pagesPerStep = 1;
        backupOptions.onlineCopy.betweenSteps = [this, &station] {
            while (!copyReleased && !station.routines().cancelRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        backup = std::make_unique<BackupService>(app->data(), nullptr, nullptr, backupOptions);
        compact = std::make_unique<CompactService>(app->data());
        archive = std::make_unique<ArchiveService>(app->data(), *compact, archiveProgress);
        const auto backedUp = [this](int kind, const QString &reason, bool showMessages) {
            return backup->BackupDataBase(kind, reason, showMessages);
        };
        jobs->office().yearEnd().hooks().BackupDataBase = backedUp;
        EndOfDay::Hooks &close = jobs->endOfDay().hooks();
        close.BackupDataBase = backedUp;
        close.ArchiveData = [this](bool showMessages) { archive->ArchiveData(showMessages); };
        close.RestartApplication = nullptr;
        termination = std::make_unique<TerminationSignal>();
        connectGuarded(termination.get(), &TerminationSignal::terminationRequested, app.get(),
                       [this] { app->closeWithoutQuestions(); });
        // The first passes: the 5-second jobs have run, the close is not due yet.
        passes(3);
    }
    void stop()
    {
        ticker.reset();
        termination.reset();
        if (jobs) {
            jobs->endOfDay().hooks() = {};
            jobs->office().yearEnd().hooks() = {};
        }
        archive.reset();
        compact.reset();
        backup.reset();
        if (app && !app->station().terminating)
            app->closeWithoutQuestions();
        jobs.reset();
        app.reset();
    }

    Station &station() { return app->station(); }
    void pass()
    {
        clock.advanceMs(1001);
        app->loop().pass();
    }
    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
            pass();
    }
    // Holds every copy of a backup where it is, until release().
    void hold()
    {
        copyReleased = false;
        QFile::remove(go);
    }
    void release()
    {
        copyReleased = true;
        QFile file(go);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    bool held() const { return !copyReleased; }
    // Makes a session pass each time the window thread turns inside a routine's wait, then runs
    // `eachTurn`.
    void tickInsideWaits(std::function<void()> eachTurn)
    {
        ticker = std::make_unique<QTimer>();
        ticker->setInterval(1);
        QObject::connect(ticker.get(), &QTimer::timeout, [this, eachTurn] {
            ++turns;
            pass();
            if (eachTurn)
                eachTurn();
        });
        ticker->start();
    }
    QStringList logbook()
    {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    }
    static int lineOf(const QStringList &lines, const QString &text)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    }
    // The backup folders made for `reason` (finished, or still under their unfinished name), and
    // what an unfinished copy leaves.
    QStringList backupFolders(const QString &reason) const
    {
        return QDir(clubFolder + QStringLiteral("/Data Backups"))
            .entryList({QStringLiteral("Backup-* ") + reason,
                        QStringLiteral("Backup-* ") + reason + QStringLiteral(".partial")},
                       QDir::Dirs);
    }
    QStringList partialFiles() const
    {
        QStringList found;
        QDirIterator it(clubFolder, {QStringLiteral("*.partial")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    ManualClock clock{kStart};
    TestClub club{clock, true};
    QString clubFolder;  // the club's folder: `club`'s, unless a fixture makes its own first
    ProgressDisplay *archiveProgress = nullptr;
    QTemporaryDir folder;
    ScriptedDialogs dialogs;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    std::unique_ptr<BackupService> backup;
    std::unique_ptr<CompactService> compact;
    std::unique_ptr<ArchiveService> archive;
    std::unique_ptr<TerminationSignal> termination;
    std::unique_ptr<QTimer> ticker;
    QString programFile, dumpProgram, go;
    std::atomic<bool> copyReleased{true};
    std::optional<int> endedWith;
    int turns = 0;
};

// A routine a person starts, the close falling due inside it, and what ends the routine.
struct OuterRoutine {
    const char *name;
    std::function<void(OneRoutineAtATimeTest &)> run;
    QString lastLine;  // its last logbook line, before which the close must not begin
};

void PrintTo(const OuterRoutine &r, std::ostream *os)
{
    *os << r.name;
}

class CloseInsideRoutineTest : public OneRoutineAtATimeTest, public ::testing::WithParamInterface<OuterRoutine> {};

}  // namespace

// The nightly close falls due while a person's routine is at work (its copy held): the close
// waits, the menus stay locked, and the close runs at the first pass after the routine has ended,
// its backup after the routine's changes.
TEST_P(CloseInsideRoutineTest, TheCloseRunsAfterTheRoutineAndTheMenusStayLockedUntilItEnds)
{
    const OuterRoutine &outer = GetParam();
    bool fellDueInside = false;
    bool begunInside = false;
    bool unlockedInside = false;
    hold();
    tickInsideWaits([&] {
        begunInside = begunInside || station().routines().inHand() == EndOfDay::kRoutineName;
        unlockedInside = unlockedInside || !station().UserInterfaceLocked;
        if (held() && app->loop().routinesWaiting()) {
            fellDueInside = true;
            release();
            ticker->stop();
        }
    });
    outer.run(*this);
    ticker->stop();

    ASSERT_TRUE(fellDueInside) << "the close did not fall due inside the " << outer.name << " (" << turns << " passes)";
    EXPECT_FALSE(begunInside);
    EXPECT_FALSE(unlockedInside);
    EXPECT_FALSE(station().UserInterfaceLocked);
    EXPECT_EQ(station().parameters.EndOfDayDate, kToday) << "closed inside the " << outer.name;

    pass();
    EXPECT_EQ(station().parameters.EndOfDayDate, kTomorrow) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_FALSE(jobs->endOfDay().closing());
    EXPECT_EQ(backupFolders(QStringLiteral("End of Day")).size(), 1u);
    const QStringList lines = logbook();
    const int closeStart = lineOf(lines, kCloseStart);
    ASSERT_GE(closeStart, 0) << lines.join(u'\n').toStdString();
    if (!outer.lastLine.isEmpty()) {
        EXPECT_LT(lineOf(lines, outer.lastLine), closeStart) << lines.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , CloseInsideRoutineTest,
    ::testing::Values(OuterRoutine{"manual backup",
                                   [](OneRoutineAtATimeTest &t) { t.backup->BackupData1Click(BackupKind::LocalDisk); },
                                   QStringLiteral("Manual")},
                      OuterRoutine{"year end",
                                   [](OneRoutineAtATimeTest &t) {
                                       t.dialogs.answers = {Answer::Yes, Answer::Yes};
                                       EXPECT_TRUE(t.jobs->office().yearEnd().CalculateOutstandingSubs1Click());
                                   },
                                   YearEnd::kBalanceEnd},
                      OuterRoutine{"report job",
                                   [](OneRoutineAtATimeTest &t) {
                                       // The menus locked around the job, as a report's selection run holds them.
                                       t.app->userLevels().LockUserInterface(true);
                                       ReportJob job(t.app->data(), nullptr);
                                       job.run(QStringLiteral("Member Listing"), [&t](ReportJob::Worker &) {
                                           while (!t.copyReleased)
                                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                       });
                                       t.app->userLevels().LockUserInterface(false);
                                   },
                                   QString()}),
    [](const ::testing::TestParamInfo<OuterRoutine> &info) {
        return QString::fromLatin1(info.param.name).replace(u' ', u'_').toStdString();
    });

// A question the routine leaves open is no work: the close runs inside it, and the menus, which the
// close locked and unlocked, stay locked for the routine until it has ended.
TEST_F(OneRoutineAtATimeTest, TheCloseRunsInsideAnOpenQuestionAndTheMenusStayLockedForTheRoutine)
{
    bool lockedAfterClose = false;
    dialogs.answers = {Answer::Yes, Answer::Yes};
    dialogs.whileShown = [&](const QString &text) {
        if (text != YearEnd::kBalanceComplete)
            return;
        // The person takes his time: midnight passes and the close runs meanwhile.
        for (int i = 0; i < 60 && station().parameters.EndOfDayDate != kTomorrow; ++i)
            pass();
        lockedAfterClose = station().UserInterfaceLocked;
    };
    EXPECT_TRUE(jobs->office().yearEnd().CalculateOutstandingSubs1Click());
    dialogs.whileShown = nullptr;

    EXPECT_EQ(station().parameters.EndOfDayDate, kTomorrow);
    EXPECT_TRUE(lockedAfterClose);
    EXPECT_FALSE(station().UserInterfaceLocked);
    const QStringList lines = logbook();
    EXPECT_LT(lineOf(lines, YearEnd::kBalanceEnd), lineOf(lines, kCloseStart)) << lines.join(u'\n').toStdString();
}

// A backup started from a click while another backup copies is refused, and says which routine
// runs; the first backup ends as it would have.
TEST_F(OneRoutineAtATimeTest, ARoutineStartedInsideAnotherRoutinesWorkIsRefused)
{
    bool clicked = false;
    hold();
    tickInsideWaits([&] {
        if (clicked)
            return;
        clicked = true;
        backup->BackupData1Click(BackupKind::LocalDisk);
        release();
        ticker->stop();
    });
    backup->BackupData1Click(BackupKind::LocalDisk);
    ticker->stop();

    ASSERT_TRUE(clicked);
    EXPECT_TRUE(dialogs.texts().contains(StationRoutines::kBusyText.arg(BackupService::kRoutineName)))
        << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(backupFolders(QStringLiteral("Manual")).size(), 1u);
    EXPECT_FALSE(station().UserInterfaceLocked);
    EXPECT_FALSE(station().routines().running());
}

// SIGTERM while the nightly close copies its backup: the copy stops, what it made is removed, the
// close stops before it changes the day, and the program closes once it has; the next start closes
// the day, once.
TEST_F(OneRoutineAtATimeTest, SigtermDuringTheClosesBackupEndsTheProgramAndTheNextStartClosesTheDay)
{
    std::optional<std::int64_t> askedAt;
    hold();
    tickInsideWaits([&] {
        // The close's copy is under way (held): its temporary file is there.
        if (!askedAt && station().routines().inHand() == EndOfDay::kRoutineName && !partialFiles().isEmpty()) {
            askedAt = clock.monotonicMs();
            ::raise(SIGTERM);
            // The club's clock stands still from here: the close stops at once, in no time of it.
            ticker->stop();
        }
    });
    // Midnight passes: the close begins in one of these passes and is held in its backup.
    for (int i = 0; i < 60 && !station().terminating && !app->closePending(); ++i)
        pass();
    ASSERT_TRUE(askedAt) << "the close did not begin";
    ASSERT_TRUE(waitUntil([&] { return station().terminating; }, true));
    ticker->stop();

    EXPECT_LT(clock.monotonicMs() - *askedAt, StationApp::kCloseBoundMs);
    EXPECT_FALSE(endedWith) << "the program ended without waiting for the close";
    EXPECT_EQ(station().parameters.EndOfDayDate, kToday);
    const QStringList lines = logbook();
    EXPECT_GE(lineOf(lines, StationApp::kCloseWaitsText.arg(EndOfDay::kRoutineName)), 0)
        << lines.join(u'\n').toStdString();
    EXPECT_GE(lineOf(lines, EndOfDay::kStoppedForClose), 0) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lineOf(lines, kCloseStart), -1);

    // Nothing half done: no backup folder of the close, no copy under its temporary name.
    stop();
    EXPECT_TRUE(backupFolders(QStringLiteral("End of Day")).isEmpty()) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(partialFiles().isEmpty()) << partialFiles().join(u'\n').toStdString();
    release();
    ASSERT_NO_FATAL_FAILURE(start());
    passes(6);
    EXPECT_EQ(station().parameters.EndOfDayDate, kTomorrow);
    EXPECT_EQ(logbook().filter(kCloseStart).size(), 1);
    EXPECT_EQ(backupFolders(QStringLiteral("End of Day")).size(), 1u);
}

// SIGTERM while the year end walks the members: the walk, which is whole only at its end, goes on
// to it, and the program closes after it; every member is carried over, once.
TEST_F(OneRoutineAtATimeTest, SigtermDuringAYearEndLetsItFinishAndTheNextStartFindsItWhole)
{
    const int members = raw->value(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\"")).toInt();
    ASSERT_GT(members, 0);
    // The window's events are served in the routine's waits, as in the program.
    station().waitMilliSec = [this](int ms) {
        const EventWait serving;
        QCoreApplication::processEvents();
        clock.advanceMs(ms);
    };
    OfficeRoutineHooks &hooks = jobs->office().yearEnd().hooks();
    hooks.ShowBusyPanel = [this](const QString &, int) {
        // The walk begins; the system asks the program to end, and the window serves it at once.
        ::raise(SIGTERM);
        ASSERT_TRUE(waitUntil([this] { return app->closePending(); }, true));
    };
    dialogs.answers = {Answer::Yes, Answer::Yes};
    EXPECT_TRUE(jobs->office().yearEnd().CalculateOutstandingSubs1Click());
    EXPECT_FALSE(dialogs.texts().contains(YearEnd::kBalanceComplete)) << "a message waited at the close";
    ASSERT_TRUE(waitUntil([&] { return station().terminating; }, true));
    EXPECT_FALSE(endedWith);

    stop();
    EXPECT_TRUE(partialFiles().isEmpty()) << partialFiles().join(u'\n').toStdString();
    ASSERT_EQ(backupFolders(QStringLiteral("EOY Balance")).size(), 1u);
    const QStringList lines = logbook();
    EXPECT_GE(lineOf(lines, YearEnd::kBalanceEnd), 0) << lines.join(u'\n').toStdString();
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(DISTINCT \"Mem_No\") FROM \"SubsAccount\" WHERE \"FieldName\" = "
                                        "'BALANCE'"))
                  .toInt(),
              members);
    EXPECT_EQ(
        raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"FieldName\" = 'BALANCE'")).toInt(),
        members);
}

// A routine that does not stop holds the close no longer than its bound: the program says so,
// closes and ends, without returning into the routine.
TEST_F(OneRoutineAtATimeTest, ARoutineThatDoesNotStopIsLeftAtTheBound)
{
    const RoutineAtWork stuck(station(), QStringLiteral("Stuck routine"));
    app->closeWithoutQuestions();
    EXPECT_TRUE(app->closePending());
    EXPECT_FALSE(station().terminating);
    passes(StationApp::kCloseBoundMs / 1000 - 2);
    EXPECT_FALSE(endedWith);
    passes(4);
    ASSERT_TRUE(endedWith);
    EXPECT_EQ(*endedWith, 0);
    EXPECT_TRUE(station().terminating);
    EXPECT_GE(lineOf(logbook(), StationApp::kCloseForcedText.arg(QStringLiteral("Stuck routine"))
                                    .arg(StationApp::kCloseBoundMs / 1000)),
              0);
}

namespace {

// The nightly close on a club of a PostgreSQL server of its own, which the test holds still
// (SIGSTOP of every process of it) while the close waits for it, and lets go again.
class HungServerCloseTest : public OneRoutineAtATimeTest {
public:
    static void SetUpTestSuite() { cluster = PrivateCluster::forSuite(); }
    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }
    void SetUp() override
    {
        if (!testOnPostgres())
            GTEST_SKIP() << "a club on a PostgreSQL server";
        ASSERT_TRUE(cluster && cluster->started()) << (cluster ? cluster->problem().toStdString() : "");
        ASSERT_TRUE(clubs.isValid());
        static int made = 0;
        const QString database = QStringLiteral("hungclub%1").arg(++made);
        QString error;
        ASSERT_TRUE(cluster->createDatabase(database, &error)) << error.toStdString();
        clubFolder = clubs.filePath(database);
        ClubFolderCreator::Request request{clubFolder, QStringLiteral("ADMIN"), QStringLiteral("secret"), true,
                                           cluster->server(database)};
        QString message;
        ASSERT_EQ(ClubFolderCreator(clock).create(request, &message), ClubFolderCreator::Outcome::Created)
            << message.toStdString();
        OneRoutineAtATimeTest::SetUp();
    }
    void TearDown() override
    {
        // Never leave the server held: the next test needs it.
        if (cluster)
            cluster->thaw();
        OneRoutineAtATimeTest::TearDown();
    }

    // Passes until the station has its database again; the club's clock stands still while the
    // station looks for it off its window thread.
    void passesUntilBack()
    {
        QDeadlineTimer deadline(kHangMs);
        while (station().connectionLost && !deadline.hasExpired()) {
            if (app->data().lookingForDatabases()) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
                continue;
            }
            pass();
        }
        ASSERT_FALSE(station().connectionLost) << app->data().connectionLostReason().toStdString();
    }

    static PrivateCluster *cluster;
    QTemporaryDir clubs;
};

PrivateCluster *HungServerCloseTest::cluster = nullptr;

// A close that waited for the hung server without end would hold the test for good: the server is
// let go after a minute, and the test then fails.
class ThawGuard {
public:
    explicit ThawGuard(PrivateCluster &cluster)
        : m_guard([this, &cluster] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_finished; })) {
                  m_thawed = true;
                  cluster.thaw();
              }
          })
    {
    }
    ~ThawGuard() { finish(); }
    // True when the guard had to let the server go.
    bool finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_guard.joinable())
            m_guard.join();
        return m_thawed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_thawed = false;
    std::thread m_guard;
};

// The close's archive freezes the server the moment it begins to move rows.
class FreezingProgress final : public ProgressDisplay {
public:
    explicit FreezingProgress(bool &frozen) : m_frozen(frozen) {}
    void open(const QString &caption, const QString &, int, int) override
    {
        if (caption == QLatin1String("Data Archive") && !m_frozen)
            m_frozen = HungServerCloseTest::cluster->freeze();
    }
    void setText(const QString &) override {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void close() override {}

private:
    bool &m_frozen;
};

}  // namespace

// The server hangs while the close's pg_dump waits for it: the window thread keeps turning (the
// loop makes its passes), the dump is given up while the server still hangs, the close fails and
// says so on the status bar; once the server answers, the close is done, once.
TEST_F(HungServerCloseTest, ServerHungDuringTheClosesDumpHoldsNothingAndTheCloseIsDoneOnceAfter)
{
    bool frozen = false;
    int turnsWhileHung = 0;
    ThawGuard guard(*cluster);
    hold();
    tickInsideWaits([&] {
        if (frozen) {
            ++turnsWhileHung;
            return;
        }
        // The close waits in its pg_dump, which begins once let go: the server hangs first.
        if (station().routines().inHand() == EndOfDay::kRoutineName) {
            frozen = cluster->freeze();
            release();
        }
    });
    for (int i = 0; i < 60 && !frozen; ++i)
        pass();
    ticker->stop();
    ASSERT_FALSE(guard.finish()) << "the close waited for the hung server";
    ASSERT_TRUE(frozen) << "the close did not begin";
    // Back here, the close has ended while the server still hangs.
    EXPECT_FALSE(station().routines().running());
    EXPECT_GT(turnsWhileHung, 30) << "the window thread stood still while pg_dump waited";
    EXPECT_EQ(station().parameters.EndOfDayDate, kToday);
    EXPECT_TRUE(app->standingWarnings().Pending().join(u'\n').contains(
        QStringLiteral("Abort: End of Day routine - unable to create local backup")))
        << app->standingWarnings().Pending().join(u'\n').toStdString();

    ASSERT_TRUE(cluster->thaw());
    ASSERT_NO_FATAL_FAILURE(passesUntilBack());
    // The close's next attempt, a minute after the failed one.
    passes(70);
    EXPECT_EQ(station().parameters.EndOfDayDate, kTomorrow);
    EXPECT_EQ(logbook().filter(kCloseStart).size(), 1);
    EXPECT_EQ(backupFolders(QStringLiteral("End of Day")).size(), 1u);
}

// The server hangs while the close's archive moves booking slots on the window thread: the
// deadline cuts the archive's wait as it cuts the station's own, the close ends while the server
// still hangs, and the station comes back when it answers; the day was closed once.
TEST_F(HungServerCloseTest, ServerHungDuringTheClosesArchiveHoldsTheWindowNoLongerThanTheDeadline)
{
    // Booking slots of three weeks ago, past the week of data the club keeps.
    raw->setSetup(QStringLiteral("Available Days of Data"), 7);
    for (int day = 21; day > 14; --day)
        raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\") VALUES (?, ?)"),
                  {kToday.days() - day, kToday.days() - day + 0.75});
    bool frozen = false;
    FreezingProgress progress(frozen);
    archiveProgress = &progress;
    stop();
    ASSERT_NO_FATAL_FAILURE(start());

    ThawGuard guard(*cluster);
    for (int i = 0; i < 60 && !frozen; ++i)
        pass();
    ASSERT_FALSE(guard.finish()) << "the archive waited for the hung server";
    ASSERT_TRUE(frozen) << "the archive did not begin";
    EXPECT_FALSE(station().routines().running());
    const ServerDeadline *deadline = app->data().serverDeadline();
    ASSERT_NE(deadline, nullptr);
    EXPECT_GE(deadline->cuts(), 1);
    EXPECT_LT(deadline->longestCutMs(), 3 * deadline->deadlineMs());
    EXPECT_TRUE(station().connectionLost);
    EXPECT_EQ(station().parameters.EndOfDayDate, kTomorrow);

    ASSERT_TRUE(cluster->thaw());
    ASSERT_NO_FATAL_FAILURE(passesUntilBack());
    passes(70);
    EXPECT_EQ(station().parameters.EndOfDayDate, kTomorrow);
    EXPECT_EQ(logbook().filter(kCloseStart).size(), 1);
    EXPECT_EQ(logbook().filter(SData::kConnectionLostText).size(), 1) << logbook().join(u'\n').toStdString();
}
