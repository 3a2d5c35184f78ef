// A club on PostgreSQL left to itself: three stations (one master, two slaves, each in a data
// folder of its own with its own computer name) on a private cluster of this test program, whose
// server the tests stop and start as a package update does. The stations are the program's own
// (StationApp with every job) without windows; their clock moves only when the tests move it.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "backup/CompactService.h"
#include "courts/MonitoringLoop.h"
#include "database/ClubFolderCreator.h"
#include "database/ConnectionRecovery.h"
#include "database/SData.h"
#include "database/ServerDeadline.h"
#include "database/Station.h"
#include "platform/BusyIndicator.h"
#include "platform/Clock.h"
#include "platform/ProgressDisplay.h"
#include "station/AppException.h"
#include "station/StationStatusView.h"
#include "support/PrivateCluster.h"
#include "support/ScriptedDialogs.h"
#include "support/FileModes.h"
#include "support/ServerRelay.h"
#include "support/TestClub.h"
#include "support/HangBound.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <time.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

const QString kMaster = QStringLiteral("OFFICE1");
const QStringList kNames = {kMaster, QStringLiteral("COURTS2"), QStringLiteral("BAR3")};

// What a station's status bar shows.
struct RecordingView : StationStatusView {
    void showConnectionState(const QString &text) override { connection = text; }
    void showMasterAlert(const QString &text) override { master = text; }
    QString connection;
    QString master;
};

// One station as the program builds it, on the test's clock.
struct Unattended {
    // `local`: on SQLite, whether the club's files are on this PC (the master's view).
    Unattended(ManualClock &clock, const QString &folder, const QString &name, bool local = false)
    {
        StationApp::Options options;
        options.data.dataFolder = folder;
        options.data.isLocalFolder = [local](const QString &) { return local; };
        options.loopTimer = false;
        options.computerName = name;
        options.executablePath = QStringLiteral("/opt/tessoran/tessoran");
        app = std::make_unique<StationApp>(clock, dialogs, options);
        jobs = std::make_unique<ProgramJobs>(*app);
        app->setJobs(*jobs);
        // The test's clock is not the computer's: a slave's time sync must not set it.
        jobs->remoteTime().setClockSetter([](const QDateTime &, QString *) { return false; });
        jobs->status().setView(&view);
        jobs->connection().setView(&view);
        Station &station = app->station();
        station.exitHook = [](int) {};
        station.waitMilliSec = [&clock](int ms) { clock.advanceMs(ms); };
        app->appException().sleep = [&clock](int ms) { clock.advanceMs(ms); };
    }
    ~Unattended()
    {
        jobs.reset();
        app.reset();
    }
    bool start()
    {
        app->FormCreate();
        if (!app->createDataModule())
            return false;
        app->FormActivate();
        return app->loop().isRunning();
    }
    Station &station() const { return app->station(); }
    bool lost() const { return app->station().connectionLost; }
    bool looking() const { return app->data().lookingForDatabases(); }

    ScriptedDialogs dialogs;
    RecordingView view;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
};

using Stations = std::vector<std::unique_ptr<Unattended>>;

// Passes of every station, a second of the club's time each.
void passAll(ManualClock &clock, Stations &stations, int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        clock.advanceMs(1001);
        for (auto &s : stations)
            s->app->loop().pass();
        QCoreApplication::processEvents();
    }
}

// Passes until no station has lost its database (waiting for their looks off the window thread,
// passUntil); the club's seconds it took.
int passesUntilBack(ManualClock &clock, Stations &stations)
{
    int seconds = 0;
    const auto any = [&stations](bool (Unattended::*state)() const) {
        for (auto &s : stations)
            if (((*s).*state)())
                return true;
        return false;
    };
    passUntil([&] { return !any(&Unattended::lost); }, [&] { return any(&Unattended::looking); },
              [&] {
                  passAll(clock, stations, 1);
                  ++seconds;
              });
    return seconds;
}

class UnattendedStationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Every statement in the log, with the application name that carries the station's name.
        cluster = PrivateCluster::forSuite(QStringLiteral("log_statement = 'all'\nlog_line_prefix = '[%a] '"));
    }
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
        ASSERT_TRUE(dir.isValid());
        static int clubs = 0;
        database = QStringLiteral("club%1").arg(++clubs);
        QString error;
        ASSERT_TRUE(cluster->createDatabase(database, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        stations.clear();
        raw.reset();
    }

    // The club, made with `master` named as its master, and a folder per station.
    void makeClub(const QString &master = kMaster)
    {
        PostgresServer server = cluster->server(database);
        server.master = master;
        ClubFolderCreator::Request request{folder(kNames[0]), QStringLiteral("ADMIN"), QStringLiteral("secret"), true,
                                           server};
        QString message;
        ASSERT_EQ(ClubFolderCreator(clock).create(request, &message), ClubFolderCreator::Outcome::Created)
            << message.toStdString();
        for (const QString &name : kNames.mid(1)) {
            ASSERT_TRUE(QDir().mkpath(folder(name)));
            QString error;
            ASSERT_TRUE(DatabaseLocation::postgres(folder(name), server).write(&error)) << error.toStdString();
        }
        raw = std::make_unique<RawConnection>(folder(kNames[0]) + QStringLiteral("/Courts.db"));
    }
    QString folder(const QString &name) const { return dir.filePath(name); }
    // Names another master in one station's settings, as a manual switch of the role does.
    void nameMaster(const QString &station, const QString &master)
    {
        PostgresServer server = cluster->server(database);
        server.master = master;
        QString error;
        ASSERT_TRUE(DatabaseLocation::postgres(folder(station), server).write(&error)) << error.toStdString();
    }
    Unattended &startStation(const QString &name)
    {
        auto s = std::make_unique<Unattended>(clock, folder(name), name);
        EXPECT_TRUE(s->start()) << name.toStdString() << ": " << s->dialogs.texts().join(u'\n').toStdString();
        stations.push_back(std::move(s));
        return *stations.back();
    }
    void passes(int seconds) { passAll(clock, stations, seconds); }
    int passesUntilBack() { return ::passesUntilBack(clock, stations); }
    QStringList logbook()
    {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    }
    int count(const QString &sql, const QVariantList &values = {}) { return raw->value(sql, values).toInt(); }

    static PrivateCluster *cluster;
    ManualClock clock{DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)))};
    QTemporaryDir dir;
    QString database;
    std::unique_ptr<RawConnection> raw;
    Stations stations;
};

PrivateCluster *UnattendedStationsTest::cluster = nullptr;

// A walk-in session as the terminal writes it: waiting, due now, `minutes` long.
qint64 walkIn(RawConnection &raw, DateTime start, int court, int member, double minutes)
{
    raw.exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"Mem_No\", \"Court\", \"Charge\", \"Minutes\", "
                            "\"Active\", \"Name\", \"Auto\", \"Visitor\", \"Split\", \"End Date\", \"Period\", "
                            "\"Visitor2\", \"Visitor3\") VALUES (?, ?, ?, 0, ?, 0, ?, 0, 0, 0, ?, 1, 0, 0)"),
             {start.days(), member, court, minutes, QStringLiteral("Member %1").arg(member),
              start.days() + minutes / 1440.0});
    return raw.value(QStringLiteral("SELECT MAX(\"Id\") FROM \"CourtUsage\"")).toLongLong();
}

// The walk-in session ended, and charged to its member once.
void expectEndedAndChargedOnce(RawConnection &raw, qint64 session, int member)
{
    EXPECT_EQ(raw.value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Id\" = ?"), {session}).toInt(),
              2);
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND \"Type\" = 1"),
                        {member})
                  .toInt(),
              1);
}

TEST_F(UnattendedStationsTest, EveryStationComesBackAfterServerRestartsAndChargesEverySessionOnce)
{
    makeClub();
    for (const QString &name : kNames)
        startStation(name);
    Unattended &master = *stations[0];
    ASSERT_TRUE(master.station().isMaster);
    passes(6);

    // Three walk-ins: one ends between the two restarts, one while the server is away the
    // second time, one after both.
    const DateTime start = clock.now();
    const std::map<int, int> members = {{1, 10001}, {2, 20001}, {3, 40001}};
    std::map<int, qint64> sessions;
    sessions[1] = walkIn(*raw, start, 1, members.at(1), 3);
    sessions[2] = walkIn(*raw, start, 2, members.at(2), 4.5);
    sessions[3] = walkIn(*raw, start, 3, members.at(3), 20);
    stations[1]->jobs->stamps().SetModifiedDate(23);
    passes(8);
    const QString active = QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Id\" = ?");
    for (const auto &[court, id] : sessions)
        ASSERT_EQ(raw->value(active, {id}).toInt(), 1) << "court " << court;
    const int lit = master.jobs->courtIO().outputs().DigitalOut[1];
    ASSERT_EQ(lit & 7, 7);

    // A restart of 10 s: every station notices, says so, and comes back by itself.
    raw.reset();
    ASSERT_TRUE(cluster->halt()) << cluster->problem().toStdString();
    passes(10);
    for (auto &s : stations) {
        EXPECT_TRUE(s->lost()) << s->station().stationName.toStdString();
        EXPECT_EQ(s->view.connection, SData::kConnectionLostText);
    }
    EXPECT_EQ(master.jobs->courtIO().outputs().DigitalOut[1], lit);
    ASSERT_TRUE(cluster->resume()) << cluster->problem().toStdString();
    passesUntilBack();
    for (auto &s : stations) {
        EXPECT_FALSE(s->lost()) << s->station().stationName.toStdString() << " "
                                << s->app->data().connectionLostReason().toStdString();
        EXPECT_TRUE(s->view.connection.isEmpty());
    }
    raw = std::make_unique<RawConnection>(folder(kNames[0]) + QStringLiteral("/Courts.db"));

    // The first session ends on time after the restart; the others run on.
    const DateTime shortEnd = start.addSeconds(3 * 60);
    while (clock.now() < shortEnd.addSeconds(10))
        passes(1);
    EXPECT_EQ(raw->value(active, {sessions[1]}).toInt(), 2);
    EXPECT_EQ(raw->value(active, {sessions[2]}).toInt(), 1);

    // A restart of 2 minutes of the club's time (the server itself is away for as long as its
    // stop and start take): the session that falls due meanwhile keeps its light, nothing is
    // charged, and once the stations are back it is ended and charged once, less the down time.
    raw.reset();
    ASSERT_TRUE(cluster->halt());
    passes(5);
    const int litDuringRestart = master.jobs->courtIO().outputs().DigitalOut[1];
    EXPECT_EQ(litDuringRestart & 6, 6);
    passes(115);
    EXPECT_GT(clock.now(), start.addSeconds(4 * 60 + 40));
    EXPECT_EQ(master.jobs->courtIO().outputs().DigitalOut[1], litDuringRestart)
        << "the lights keep their state while the database is gone";
    for (auto &s : stations)
        EXPECT_TRUE(s->lost());
    ASSERT_TRUE(cluster->resume());
    passesUntilBack();
    for (auto &s : stations)
        EXPECT_FALSE(s->lost()) << s->station().stationName.toStdString();
    raw = std::make_unique<RawConnection>(folder(kNames[0]) + QStringLiteral("/Courts.db"));
    passes(10);
    EXPECT_EQ(raw->value(active, {sessions[2]}).toInt(), 2);
    // The two minutes are down time (the 10 s were not); the session that ended in it is charged
    // without the part the master was away.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"DownTime\"")), 1);
    const double downMinutes =
        raw->value(QStringLiteral("SELECT (\"End Time\" - \"Start Time\") * 1440 FROM \"DownTime\"")).toDouble();
    EXPECT_GT(downMinutes, 2.0);
    EXPECT_LT(downMinutes, 2.7);
    EXPECT_LT(
        raw->value(QStringLiteral("SELECT \"Minutes\" FROM \"CourtUsage\" WHERE \"Id\" = ?"), {sessions[2]}).toDouble(),
        4.0);

    // The last session ends; every session was charged once to its player.
    while (clock.now() < start.addSeconds(20 * 60 + 10))
        passes(1);
    for (const auto &[court, id] : sessions) {
        EXPECT_EQ(raw->value(active, {id}).toInt(), 2) << "court " << court;
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND \"Court\" = ? "
                                       "AND \"Type\" = 1"),
                        {members.at(court), court}),
                  1)
            << "court " << court;
    }
    passes(40);  // the lights go out after their switching delay
    EXPECT_EQ(master.jobs->courtIO().outputs().DigitalOut[1] & 7, 0) << "the lights of the ended sessions went out";
    // The slaves kept their rows going, the master its role; each station logged the loss and
    // its return twice.
    RawConnection status(folder(kNames[0]) + QStringLiteral("/Status.db"));
    for (const QString &name : kNames.mid(1))
        EXPECT_EQ(status
                      .value(QStringLiteral("SELECT \"Status\" FROM \"Status\" WHERE \"Computer Name\" = ? AND "
                                            "\"Master\" = 'Slave W'"),
                             {name})
                      .toString(),
                  QStringLiteral("Open"));
    EXPECT_TRUE(stations[1]->app->data().masterRoleHeld());
    const QStringList lines = logbook();
    for (const QString &name : kNames) {
        EXPECT_EQ(lines.filter(QStringLiteral("[0][%1] %2").arg(name, SData::kConnectionLostText)).size(), 2)
            << name.toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("[0][%1] The club database can be reached again").arg(name)).size(), 2)
            << name.toStdString();
    }
    // The loss is said once, not as a failure of each court the session check met it on.
    EXPECT_TRUE(lines.filter(QStringLiteral("Session - Error on Court")).isEmpty())
        << lines.filter(QStringLiteral("Session - Error on Court")).join(u'\n').toStdString();
}

// The longest stretch in which a thread did not run at all, seen from a thread of its own that
// looks at the watched thread's processor time every 20 ms while it lives.
class StillThread {
public:
    StillThread()
    {
        pthread_getcpuclockid(pthread_self(), &m_clock);
        m_watcher = std::thread([this] {
            std::unique_lock lock(m_mutex);
            std::int64_t last = -1;
            std::int64_t since = nowMs();
            while (!m_stop) {
                m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
                timespec t{};
                clock_gettime(m_clock, &t);
                const std::int64_t used = std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
                const std::int64_t now = nowMs();
                if (used != last) {
                    last = used;
                    since = now;
                }
                m_longestMs = std::max(m_longestMs, now - since);
            }
        });
    }
    ~StillThread() { stop(); }
    // Stops looking; the longest stretch seen.
    std::int64_t stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_watcher.joinable())
            m_watcher.join();
        return m_longestMs;
    }

private:
    static std::int64_t nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    clockid_t m_clock{};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::int64_t m_longestMs = 0;
    std::thread m_watcher;
};

// A server that hangs (every process of it stopped: its machine still takes what the stations
// send, and nothing answers) holds no station's window for longer than the deadline on its
// waits: each station cuts its wait, says the server cannot be reached, keeps its passes going
// while the server hangs, and comes back by itself once the server answers again.
TEST_F(UnattendedStationsTest, AHungServerHoldsNoStationsWindowAndTheStationsComeBackWhenItAnswers)
{
    makeClub();
    for (const QString &name : kNames)
        startStation(name);
    passes(6);
    raw.reset();

    StillThread window;
    ASSERT_TRUE(cluster->freeze());
    // A station that waited for the hung server without end would hold this test for good: the
    // server is let go after a minute, and the test then fails.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool thawedByGuard = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
            thawedByGuard = true;
            cluster->thaw();
        }
    });
    // Twenty seconds of the club's time while the server hangs: the first pass of each station
    // meets the hang, every later one goes by.
    passes(20);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    guard.join();
    const std::int64_t longestStillMs = window.stop();
    ASSERT_FALSE(thawedByGuard) << "a station's window waited for the hung server";
    for (auto &s : stations) {
        const std::string name = s->station().stationName.toStdString();
        EXPECT_TRUE(s->lost()) << name;
        EXPECT_EQ(s->view.connection, SData::kConnectionLostText) << name;
        const ServerDeadline *deadline = s->app->data().serverDeadline();
        ASSERT_NE(deadline, nullptr) << name;
        EXPECT_EQ(deadline->cuts(), 1) << name;
    }
    const int deadlineMs = stations[0]->app->data().serverDeadline()->deadlineMs();
    EXPECT_LT(longestStillMs, 3 * deadlineMs) << "the window thread's longest stretch without running";
    printf("the window thread's longest stretch without running while the server hung: %lld ms\n",
           static_cast<long long>(longestStillMs));

    ASSERT_TRUE(cluster->thaw());
    passesUntilBack();
    for (auto &s : stations)
        EXPECT_FALSE(s->lost()) << s->station().stationName.toStdString() << " "
                                << s->app->data().connectionLostReason().toStdString();
    passes(6);
    raw = std::make_unique<RawConnection>(folder(kNames[0]) + QStringLiteral("/Courts.db"));
    const QStringList lines = logbook();
    for (const QString &name : kNames)
        EXPECT_EQ(lines
                      .filter(QStringLiteral("[0][%1] %2 - the server has not answered for 2 seconds")
                                  .arg(name, SData::kConnectionLostText))
                      .size(),
                  1)
            << name.toStdString() << "\n"
            << lines.filter(SData::kConnectionLostText).join(u'\n').toStdString();
}

// A server that lets a station's look for it through and then hangs while the station opens its
// connections again (a server that stops answering in that gap; here a relay that holds every new
// connection, as one that hangs does) holds the station's window no longer than the deadline on
// its waits, for every try libpq makes (with TLS, then without): the opening is cut, the station
// looks again later, and comes back once the server answers. The outage is one logbook line.
TEST_F(UnattendedStationsTest, AServerThatHangsWhileAStationConnectsIsCutAtTheDeadline)
{
    makeClub();
    ServerRelay relay(cluster->server(database));
    ASSERT_TRUE(relay.listening());
    // The master reaches the server over TCP through the relay, as a station on another PC does.
    PostgresServer throughRelay = relay.server(cluster->server(database));
    throughRelay.master = kMaster;
    QString error;
    ASSERT_TRUE(DatabaseLocation::postgres(folder(kMaster), throughRelay).write(&error)) << error.toStdString();
    Unattended &master = startStation(kMaster);
    passes(6);
    const ServerDeadline *deadline = master.app->data().serverDeadline();
    ASSERT_NE(deadline, nullptr);
    const int cutsBefore = deadline->cuts();

    // The connections are dropped; the station's look (one connection) goes through, and every
    // connection after it is held without an answer.
    relay.holdNew(true);
    relay.passNext(1);
    relay.cutAll();
    passes(2);
    ASSERT_TRUE(master.lost());
    passUntil([&relay] { return relay.heldSoFar() > 0; }, [&master] { return master.looking(); },
              [this] { passes(1); });
    ASSERT_GT(relay.heldSoFar(), 0) << "the station tried to open its connections";
    // The opening was cut by the deadline, not ended by libpq's own time-out (5 s a try).
    EXPECT_GT(deadline->cuts(), cutsBefore);
    EXPECT_TRUE(master.lost());
    EXPECT_EQ(master.app->data().connectionLostReason(), QStringLiteral("the server has not answered for 2 seconds"));
    passes(3);

    // The server answers again: the station comes back by itself.
    relay.holdNew(false);
    relay.cutAll();
    passesUntilBack();
    EXPECT_FALSE(master.lost()) << master.app->data().connectionLostReason().toStdString();
    passes(6);
    raw = std::make_unique<RawConnection>(folder(kNames[0]) + QStringLiteral("/Courts.db"));
    const QStringList lines = logbook();
    EXPECT_EQ(lines.filter(QStringLiteral("[0][%1] %2").arg(kMaster, SData::kConnectionLostText)).size(), 1)
        << lines.filter(SData::kConnectionLostText).join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("EXCEPTION - ")).isEmpty());
}

// Idle stations are quiet: with nothing happening, what a station sends to the server (every
// statement the server's log shows, as the wire carries it) stays under 4 a second for the master
// and under 2 for a slave. (scripts/bench measures the same with the program's own timers.)
TEST_F(UnattendedStationsTest, IdleStationsSendFewStatements)
{
    makeClub();
    for (const QString &name : kNames)
        startStation(name);
    passes(30);
    QFile log(cluster->logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.errorString().toStdString();
    log.seek(log.size());
    const int seconds = 120;
    passes(seconds);
    const QByteArray stretch = log.readAll();
    const double master = double(statementsInServerLog(stretch, kMaster)) / seconds;
    const double slave1 = double(statementsInServerLog(stretch, kNames[1])) / seconds;
    const double slave2 = double(statementsInServerLog(stretch, kNames[2])) / seconds;
    RecordProperty("master_statements_per_second", QString::number(master, 'f', 2).toStdString());
    RecordProperty("slave_statements_per_second", QString::number(std::max(slave1, slave2), 'f', 2).toStdString());
    EXPECT_GT(master, 0.0) << "the log shows the stations' statements";
    EXPECT_LT(master, 4.0);
    EXPECT_LT(slave1, 2.0);
    EXPECT_LT(slave2, 2.0);
    printf("idle statements per second: master %.2f, slaves %.2f and %.2f\n", master, slave1, slave2);
}

// The master role moved to another PC by hand (its settings name it), and the old master's PC is
// started again with its old settings: it is refused, and the new master keeps its role and row.
TEST_F(UnattendedStationsTest, ASecondMasterIsRefusedAndTheFirstKeepsItsRole)
{
    makeClub();
    const QString newMaster = kNames[2];
    nameMaster(newMaster, newMaster);
    Unattended &running = startStation(newMaster);
    ASSERT_TRUE(running.station().isMaster);
    passes(6);

    Unattended old(clock, folder(kMaster), kMaster);
    old.app->FormCreate();
    EXPECT_FALSE(old.app->createDataModule());
    ASSERT_EQ(old.dialogs.shown.size(), 1u);
    const QString text = old.dialogs.shown[0].text;
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Another station is running as master of this club (%1).").arg(newMaster)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Master= in Database.ini"))) << text.toStdString();
    EXPECT_EQ(old.station().exitCode, SData::kConnectionErrorExitCode);

    RawConnection status(folder(kMaster) + QStringLiteral("/Status.db"));
    EXPECT_EQ(status.strings(QStringLiteral("SELECT \"Computer Name\" FROM \"Status\" WHERE \"Master\" = 'Master'")),
              QStringList{newMaster});
    passes(6);
    EXPECT_FALSE(running.lost());

    // Once the new master has closed, the old one may take the role again.
    running.app->closeWithoutQuestions();
    stations.clear();
    Unattended &again = startStation(kMaster);
    EXPECT_TRUE(again.station().isMaster);
    EXPECT_TRUE(again.dialogs.shown.empty());
}

// A master back from a server restart finds that another PC set up as master took the role
// meanwhile: it says so, goes on looking, and takes the role again once that one has closed.
TEST_F(UnattendedStationsTest, AMasterBackFromARestartTakesItsRoleAgainOnlyWhenItIsFree)
{
    makeClub();
    Unattended &master = startStation(kMaster);
    passes(6);
    raw.reset();
    ASSERT_TRUE(cluster->halt());
    passes(10);
    const bool lost = master.lost();
    ASSERT_TRUE(cluster->resume());
    ASSERT_TRUE(lost);

    nameMaster(kNames[2], kNames[2]);
    auto other = std::make_unique<Unattended>(clock, folder(kNames[2]), kNames[2]);
    ASSERT_TRUE(other->start());
    ASSERT_TRUE(other->station().isMaster);
    QDeadlineTimer deadline(kHangMs);
    while (!master.view.connection.startsWith(QStringLiteral("Another station")) && !deadline.hasExpired()) {
        passes(1);
        QThread::msleep(5);
    }
    EXPECT_TRUE(master.view.connection.startsWith(
        QStringLiteral("Another station is running as master of this club (%1).").arg(kNames[2])))
        << master.view.connection.toStdString();
    EXPECT_TRUE(master.lost());

    other->app->closeWithoutQuestions();
    other.reset();
    passesUntilBack();
    EXPECT_FALSE(master.lost());
    EXPECT_TRUE(master.view.connection.isEmpty());
    EXPECT_TRUE(master.app->data().masterRoleHeld());
    raw = std::make_unique<RawConnection>(folder(kNames[0]) + QStringLiteral("/Courts.db"));
    EXPECT_EQ(logbook().filter(QStringLiteral("Another station is running as master of this club")).size(), 1);
}

// A club whose settings name a master that runs no station: each slave says so after a minute,
// on its status bar and once in the logbook, naming the master PC and how another PC takes the
// role (it never moves by itself), and again when a master runs.
TEST_F(UnattendedStationsTest, SlavesSayWhenNoStationRunsAsMaster)
{
    makeClub(QStringLiteral("SERVER9"));
    Unattended &a = startStation(kNames[1]);
    Unattended &b = startStation(kNames[2]);
    ASSERT_FALSE(a.station().isMaster);
    passes(45);
    EXPECT_TRUE(a.view.master.isEmpty());
    passes(30);
    for (Unattended *s : {&a, &b}) {
        const QString said = s->view.master;
        EXPECT_TRUE(said.startsWith(StationStatus::kNoMasterText
                                    + QStringLiteral(": start the program on the master PC (SERVER9)")))
            << said.toStdString();
        EXPECT_TRUE(
            said.contains(QStringLiteral("make another PC the master (Master= in every station's Database.ini")))
            << said.toStdString();
    }
    passes(60);
    const QStringList said = logbook().filter(StationStatus::kNoMasterText);
    EXPECT_EQ(said.size(), 2) << said.join(u'\n').toStdString();

    nameMaster(kMaster, kMaster);
    ASSERT_TRUE(startStation(kMaster).station().isMaster);
    passes(12);
    for (Unattended *s : {&a, &b})
        EXPECT_TRUE(s->view.master.isEmpty()) << s->station().stationName.toStdString();
    EXPECT_EQ(logbook().filter(QStringLiteral("A master station is running again")).size(), 2);
}

// --- the club database gone during an exclusive use ---

// The data module's busy window; tells the test which table it opens.
struct WatchedBusy : BusyIndicator {
    void show(const QString &text) override { setText(text); }
    void setText(const QString &text) override
    {
        if (onText)
            onText(text);
    }
    void hide() override {}
    std::function<void(const QString &)> onText;
};

// A master and two slaves while a routine of the master's nightly close holds the club database
// to itself (exclusive use, as the backup of a club written at every try of its copy does), and
// the club's database goes away for a while at one moment of that use: on PostgreSQL the server is stopped and started again (a package update), on
// SQLite the share of the club's folder goes and comes back. The stations are the program's own;
// while the master's routine waits, the slaves make their passes and the master's loop its own
// passes inside the routine, as the event loop has them do.
class ExclusiveUseOutageTest : public ::testing::Test {
protected:
    enum class Moment { MastersWaitForTheSlaves, MastersWork, MastersReopening, SlavesQuietPeriod };

    static void SetUpTestSuite() { cluster = PrivateCluster::forSuite(); }
    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        if (testOnPostgres()) {
            ASSERT_TRUE(cluster && cluster->started()) << (cluster ? cluster->problem().toStdString() : "");
        }
    }
    void TearDown() override
    {
        stations.clear();
        raw.reset();
        if (down)
            endOutage();
    }

    // A new club, and its stations started: on PostgreSQL a folder per station, on SQLite one
    // folder that the slaves reach as a share.
    void startClub(int number)
    {
        stations.clear();
        raw.reset();
        wentDown = false;
        const QString base = dir.filePath(QStringLiteral("club%1").arg(number));
        QString message;
        if (testOnPostgres()) {
            const QString database = QStringLiteral("outage%1").arg(number);
            ASSERT_TRUE(cluster->createDatabase(database, &message)) << message.toStdString();
            PostgresServer server = cluster->server(database);
            server.master = kMaster;
            for (const QString &name : kNames)
                folders[name] = base + u'/' + name;
            ClubFolderCreator::Request request{folders[kMaster], QStringLiteral("ADMIN"), QStringLiteral("secret"),
                                               true, server};
            ASSERT_EQ(ClubFolderCreator(clock).create(request, &message), ClubFolderCreator::Outcome::Created)
                << message.toStdString();
            for (const QString &name : kNames.mid(1)) {
                ASSERT_TRUE(QDir().mkpath(folders[name]));
                ASSERT_TRUE(DatabaseLocation::postgres(folders[name], server).write(&message)) << message.toStdString();
            }
        } else {
            for (const QString &name : kNames)
                folders[name] = base;
            ClubFolderCreator::Request request{base, QStringLiteral("ADMIN"), QStringLiteral("secret"), true, {}};
            ASSERT_EQ(ClubFolderCreator(clock).create(request, &message), ClubFolderCreator::Outcome::Created)
                << message.toStdString();
        }
        for (const QString &name : kNames) {
            auto st = std::make_unique<Unattended>(clock, folders[name], name, name == kMaster);
            ASSERT_TRUE(st->start()) << name.toStdString() << ": " << st->dialogs.texts().join(u'\n').toStdString();
            stations.push_back(std::move(st));
        }
        ASSERT_TRUE(stations[0]->station().isMaster);
        raw = std::make_unique<RawConnection>(folders[kMaster] + QStringLiteral("/Courts.db"));
    }

    // Once in a case.
    void beginOutage()
    {
        if (down || wentDown)
            return;
        wentDown = true;
        raw.reset();
        if (testOnPostgres()) {
            ASSERT_TRUE(cluster->halt()) << cluster->problem().toStdString();
        } else {
            ASSERT_TRUE(QDir().rename(folders[kMaster], away()));
        }
        down = true;
    }
    void endOutage()
    {
        down = false;
        if (testOnPostgres()) {
            ASSERT_TRUE(cluster->resume()) << cluster->problem().toStdString();
        } else {
            ASSERT_TRUE(QDir().rename(away(), folders[kMaster]));
        }
        raw = std::make_unique<RawConnection>(folders[kMaster] + QStringLiteral("/Courts.db"));
    }
    QString away() const { return dir.filePath(QStringLiteral("unmounted")); }

    // Passes until every station has its club database again (the stations look for a lost one
    // off their window thread, so real time is waited for too: at most two minutes).
    void passesUntilAllBack()
    {
        QDeadlineTimer deadline(120000);
        const auto anyAway = [this] {
            for (auto &st : stations)
                if (st->station().databaseAway() || st->station().ExclusiveWait)
                    return true;
            return false;
        };
        while (anyAway() && !deadline.hasExpired()) {
            QDeadlineTimer second(40);
            passAll(clock, stations, 1);
            while (!second.hasExpired())
                QThread::msleep(5);
        }
    }
    QStringList logbook()
    {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    }
    QString word(const QString &name, const QString &role)
    {
        RawConnection status(folders[kMaster] + QStringLiteral("/Status.db"));
        return status
            .value(QStringLiteral("SELECT \"Status\" FROM \"Status\" WHERE \"Computer Name\" = ? AND \"Master\" = ?"),
                   {name, role})
            .toString();
    }

    static PrivateCluster *cluster;
    ManualClock clock{DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)))};
    QTemporaryDir dir;
    std::map<QString, QString> folders;
    std::unique_ptr<RawConnection> raw;
    WatchedBusy busy;  // the master's busy window (outlives the stations)
    Stations stations;
    bool down = false;
    bool wentDown = false;
};

PrivateCluster *ExclusiveUseOutageTest::cluster = nullptr;

TEST_F(ExclusiveUseOutageTest, EveryStationComesBackWhateverMomentOfTheExclusiveUseTheDatabaseGoesAt)
{
    const struct {
        const char *name;
        Moment moment;
    } cases[] = {{"while the master waits for the slaves to close", Moment::MastersWaitForTheSlaves},
                 {"while the master works with it", Moment::MastersWork},
                 {"while the master opens its tables again", Moment::MastersReopening},
                 {"while the slaves wait out the master's quiet period", Moment::SlavesQuietPeriod}};
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startClub(++number));
        Unattended &master = *stations[0];
        passAll(clock, stations, 6);

        // Two walk-ins: the first ends while the club database is held or away, the second later.
        const DateTime start = clock.now();
        const qint64 shortGame = walkIn(*raw, start, 1, 10001, 0.5);
        const qint64 longGame = walkIn(*raw, start, 2, 20001, 4);
        stations[1]->jobs->stamps().SetModifiedDate(23);
        passAll(clock, stations, 8);
        const QString active = QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Id\" = ?");
        ASSERT_EQ(raw->value(active, {shortGame}).toInt(), 1);
        ASSERT_EQ(raw->value(active, {longGame}).toInt(), 1);

        // The nightly close: its backups and archive are tested where they are built; here its
        // archive step holds the club database to itself for five seconds.
        EndOfDay::Hooks &close = master.jobs->endOfDay().hooks();
        close.BackupDataBase = [](int, const QString &, bool) { return true; };
        bool closed = false;
        bool worked = false;
        close.ArchiveData = [&](bool) {
            SData &data = master.app->data();
            closed = true;
            if (!data.CloseDataConnections(false)) {
                data.reopenAfterExclusiveUse();
                return;
            }
            if (c.moment == Moment::MastersWork)
                beginOutage();
            master.station().waitMilliSec(5000);
            worked = true;
            data.reopenAfterExclusiveUse();
        };
        // Half-way through the tables, once the work is done.
        busy.onText = [&](const QString &text) {
            if (c.moment == Moment::MastersReopening && worked && !down
                && text == QStringLiteral("Open table: SetupTable"))
                beginOutage();
        };
        master.app->data().setBusyForm(&busy);
        // The master's court passes while its routine holds the club database.
        int heldPasses = 0;
        QObject::connect(&master.app->loop(), &MonitoringLoop::sessionLoopRan, [&] {
            if (master.station().connectionsHeldClosed)
                ++heldPasses;
        });
        // While the master's routine waits, the others run, a second at a time, and the master's
        // loop comes inside it.
        int heldWaits = 0;
        master.station().waitMilliSec = [&](int ms) {
            for (int left = ms; left > 0; left -= 1001) {
                clock.advanceMs(std::min(left, 1001));
                if (c.moment == Moment::MastersWaitForTheSlaves && master.station().connectionsHeldClosed && !down
                    && ms >= 1000 && ++heldWaits == 3)
                    beginOutage();
                for (std::size_t i = 1; i < stations.size(); ++i)
                    stations[i]->app->loop().pass();
                master.app->loop().pass();
                QCoreApplication::processEvents();
            }
        };
        master.station().parameters.EndOfDayDate = clock.now().date().addDays(-1);
        passAll(clock, stations, 6);
        ASSERT_TRUE(closed);
        EXPECT_GT(heldPasses, 3) << "the master's court control went on during its exclusive use";

        if (c.moment == Moment::SlavesQuietPeriod) {
            passAll(clock, stations, 5);
            ASSERT_FALSE(master.station().databaseAway());
            for (std::size_t i = 1; i < stations.size(); ++i)
                ASSERT_TRUE(stations[i]->station().ExclusiveWait) << i;
            beginOutage();
        }
        ASSERT_TRUE(down);
        passAll(clock, stations, 15);
        for (auto &st : stations)
            EXPECT_TRUE(st->station().databaseAway()) << st->station().stationName.toStdString();
        ASSERT_GT(clock.now(), start.addSeconds(30)) << "the first game fell due before the stations were back";
        endOutage();
        passesUntilAllBack();
        // The slaves let the master's "Shared" stand its quiet period before they open again.
        passAll(clock, stations, 35);
        passesUntilAllBack();

        for (auto &st : stations) {
            const std::string name = st->station().stationName.toStdString();
            EXPECT_FALSE(st->station().databaseAway())
                << name << " " << st->app->data().connectionLostReason().toStdString();
            EXPECT_FALSE(st->station().ExclusiveWait) << name;
            EXPECT_TRUE(st->app->data().UsageQuery().isActive()) << name;
            EXPECT_TRUE(st->view.connection.isEmpty()) << name;
        }
        EXPECT_EQ(word(kMaster, QStringLiteral("Master")), QStringLiteral("Shared"));
        for (const QString &name : kNames.mid(1))
            EXPECT_EQ(word(name, QStringLiteral("Slave W")), QStringLiteral("Open")) << name.toStdString();

        // The game that fell due meanwhile is ended and charged once; the other plays on and is
        // charged once at its end.
        while (clock.now() < start.addSeconds(30 + 15))
            passAll(clock, stations, 1);
        EXPECT_EQ(raw->value(active, {shortGame}).toInt(), 2);
        while (clock.now() < start.addSeconds(4 * 60 + 10))
            passAll(clock, stations, 1);
        EXPECT_EQ(raw->value(active, {longGame}).toInt(), 2);
        for (const auto &[court, member] : {std::pair{1, 10001}, std::pair{2, 20001}})
            EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND "
                                                "\"Court\" = ? AND \"Type\" = 1"),
                                 {member, court})
                          .toInt(),
                      1)
                << "court " << court;

        // One outage, one line per station; no court's failure logged for it.
        const QStringList lines = logbook();
        for (const QString &name : kNames)
            EXPECT_EQ(lines.filter(QStringLiteral("[0][%1] %2").arg(name, SData::kConnectionLostText)).size(), 1)
                << name.toStdString() << "\n"
                << lines.filter(name).join(u'\n').toStdString();
        EXPECT_TRUE(lines.filter(QStringLiteral("Session - Error on Court")).isEmpty())
            << lines.filter(QStringLiteral("Session - Error on Court")).join(u'\n').toStdString();
    }
}

// The club's folder turns read-only exactly at the compaction's swap (a disk remounted read-only
// for a while, a backup tool's snapshot) and writable again minutes later. The master opened its
// club database again while it could only read it: it says so at once, keeps the lights as they
// are, and once the folder can be written it opens its connections again by itself and ends and
// charges the session that fell due meanwhile, once. The logbook says it once each way.
TEST(ReadOnlyClubFolderTest, AFolderReadOnlyAtTheCompactionsSwapIsLivedThroughAndWrittenAgain)
{
    skipUnlessSqlite() << "the swap of an SQLite club file";
    ManualClock clock{DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)))};
    TestClub club{clock, true};
    ASSERT_TRUE(club.made());
    const auto writable = qScopeGuard([&] {
        makeWritable(club.path());
        makeWritable(club.courtsFile());
    });
    Stations stations;
    stations.push_back(std::make_unique<Unattended>(clock, club.path(), kMaster, true));
    Unattended &master = *stations[0];
    ASSERT_TRUE(master.start()) << master.dialogs.texts().join(u'\n').toStdString();
    const auto passes = [&](int seconds) { passAll(clock, stations, seconds); };
    passes(6);
    qint64 session = 0;
    {
        RawConnection raw(club.courtsFile());
        raw.exec(QStringLiteral("PRAGMA auto_vacuum = NONE"));  // a club of an earlier program
        raw.exec(QStringLiteral("VACUUM"));
        session = walkIn(raw, clock.now(), 1, 10001, 2);
    }
    master.jobs->stamps().SetModifiedDate(23);
    passes(8);
    ASSERT_EQ(master.jobs->courtIO().outputs().DigitalOut[1] & 1, 1);

    CompactService::Options options;
    bool turned = false;
    options.beforeSwapStep = [&](CompactService::SwapStep) {
        turned = makeUnwritable(club.courtsFile()) && makeUnwritable(club.path());
    };
    CompactService compact(master.app->data(), nullptr, options);
    EXPECT_FALSE(compact.CompactDatabase(club.courtsFile(), true, false));
    if (!turned)
        GTEST_SKIP() << "no way to make a folder read-only here";
    passes(2);
    EXPECT_TRUE(master.lost());
    EXPECT_EQ(master.view.connection, SData::kNotWritableText);

    // Three minutes read-only; the session's end falls in them.
    passes(180);
    EXPECT_TRUE(master.lost());
    EXPECT_EQ(master.view.connection, SData::kNotWritableText);
    EXPECT_EQ(master.jobs->courtIO().outputs().DigitalOut[1] & 1, 1) << "the light stays while nothing is written";

    makeWritable(club.path());
    makeWritable(club.courtsFile());
    EXPECT_LE(passesUntilBack(clock, stations), ConnectionRecovery::kLongestRetryMs / 1000 + 2);
    EXPECT_FALSE(master.lost()) << master.app->data().connectionLostReason().toStdString();
    EXPECT_TRUE(master.view.connection.isEmpty());
    passes(30);

    RawConnection raw(club.courtsFile());
    expectEndedAndChargedOnce(raw, session, 10001);
    EXPECT_EQ(master.jobs->courtIO().outputs().DigitalOut[1] & 1, 0);
    const QStringList lines = raw.strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    const QString prefix = QStringLiteral("[0][%1] ").arg(kMaster);
    EXPECT_EQ(lines.filter(prefix + SData::kNotWritableText).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(
        lines.filter(prefix + QStringLiteral("The club database can be written again - reconnected after ")).size(), 1)
        << lines.join(u'\n').toStdString();
    // The heartbeat moves again.
    RawConnection stationsRaw(club.statusFile());
    EXPECT_GT(
        stationsRaw.value(QStringLiteral("SELECT \"Date\" FROM \"Status\" WHERE \"Master\" = 'Master'")).toDouble(),
        clock.now().days() - 10.0 / 86400);
}

// A club on SQLite files whose share disappears for a while (the folder is gone, as an unmounted
// share is) and comes back: both stations notice, keep the lights as they are, and come back by
// themselves; the session that fell due meanwhile is ended and charged once.
TEST(SharedFilesTest, StationsComeBackWhenTheShareReturns)
{
    skipUnlessSqlite() << "the club's files on a share";
    ManualClock clock{DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)))};
    TestClub club{clock, true};
    ASSERT_TRUE(club.made());
    QTemporaryDir elsewhere;
    const QString away = elsewhere.filePath(QStringLiteral("unmounted"));

    Stations stations;
    for (const auto &[name, local] : {std::pair{kMaster, true}, std::pair{kNames[1], false}}) {
        auto s = std::make_unique<Unattended>(clock, club.path(), name, local);
        ASSERT_TRUE(s->start()) << s->dialogs.texts().join(u'\n').toStdString();
        stations.push_back(std::move(s));
    }
    Unattended &master = *stations[0];
    ASSERT_TRUE(master.station().isMaster);
    const auto passes = [&](int seconds) { passAll(clock, stations, seconds); };
    passes(6);
    const DateTime start = clock.now();
    qint64 session = 0;
    {
        RawConnection raw(club.courtsFile());
        session = walkIn(raw, start, 1, 10001, 2);
    }
    stations[1]->jobs->stamps().SetModifiedDate(23);
    passes(8);
    ASSERT_EQ(master.jobs->courtIO().outputs().DigitalOut[1] & 1, 1);

    // The share goes for three minutes; the session's end falls in them.
    ASSERT_TRUE(QDir().rename(club.path(), away));
    passes(10);
    for (auto &st : stations) {
        EXPECT_TRUE(st->lost()) << st->station().stationName.toStdString();
        EXPECT_EQ(st->view.connection, SData::kConnectionLostText);
    }
    passes(170);
    EXPECT_EQ(master.jobs->courtIO().outputs().DigitalOut[1] & 1, 1) << "the light stays while the files are gone";
    for (auto &st : stations)
        EXPECT_TRUE(st->lost());

    ASSERT_TRUE(QDir().rename(away, club.path()));
    EXPECT_LE(passesUntilBack(clock, stations), ConnectionRecovery::kLongestRetryMs / 1000 + 2);
    for (auto &st : stations) {
        EXPECT_FALSE(st->lost()) << st->station().stationName.toStdString() << " "
                                 << st->app->data().connectionLostReason().toStdString();
        EXPECT_TRUE(st->view.connection.isEmpty());
    }
    passes(30);
    RawConnection raw(club.courtsFile());
    expectEndedAndChargedOnce(raw, session, 10001);
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM \"DownTime\"")).toInt(), 1);
    EXPECT_EQ(master.jobs->courtIO().outputs().DigitalOut[1] & 1, 0);
}

// A server that refuses a station because its connection limit is reached (max_connections): the
// station says the reason the server gave, told by its code, on its status bar and once in the
// logbook, and comes back by itself once a connection is free.
class ConnectionLimitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cluster = PrivateCluster::forSuite(QStringLiteral("max_connections = 8\nsuperuser_reserved_connections = 0"));
    }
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
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        fillers.clear();
        station.reset();
        raw.reset();
    }

    static PrivateCluster *cluster;
    ManualClock clock{DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)))};
    QTemporaryDir dir;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<Unattended> station;
    std::vector<std::unique_ptr<RawConnection>> fillers;
};

PrivateCluster *ConnectionLimitTest::cluster = nullptr;

TEST_F(ConnectionLimitTest, AStationRefusedForTheServersConnectionLimitSaysSo)
{
    QString message;
    ASSERT_TRUE(cluster->createDatabase(QStringLiteral("limited"), &message)) << message.toStdString();
    PostgresServer server = cluster->server(QStringLiteral("limited"));
    server.master = kMaster;
    const QString folder = dir.filePath(kMaster);
    ClubFolderCreator::Request request{folder, QStringLiteral("ADMIN"), QStringLiteral("secret"), true, server};
    ASSERT_EQ(ClubFolderCreator(clock).create(request, &message), ClubFolderCreator::Outcome::Created)
        << message.toStdString();
    station = std::make_unique<Unattended>(clock, folder, kMaster);
    ASSERT_TRUE(station->start()) << station->dialogs.texts().join(u'\n').toStdString();
    const auto passes = [this](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1001);
            station->app->loop().pass();
            QCoreApplication::processEvents();
        }
    };
    passes(6);

    // The server restarts; before the station is back, other programs take every connection.
    ASSERT_TRUE(cluster->halt()) << cluster->problem().toStdString();
    passes(3);
    ASSERT_TRUE(station->lost());
    ASSERT_TRUE(cluster->resume()) << cluster->problem().toStdString();
    const QString courts = folder + QStringLiteral("/Courts.db");
    // (A connection of a moment to the maintenance database first: a filler that could not be
    // made would fail the test.)
    for (int i = 0; i < 8; ++i) {
        QString error;
        if (!runOnCluster(cluster->server(), QStringLiteral("SELECT 1"), &error))
            break;
        fillers.push_back(std::make_unique<RawConnection>(courts));
    }
    ASSERT_FALSE(fillers.empty());
    const auto looking = [this] { return station->looking(); };
    passUntil([this] { return station->view.connection == SData::kNoConnectionFreeText; }, looking, [&] { passes(1); });
    EXPECT_EQ(station->view.connection, SData::kNoConnectionFreeText);
    EXPECT_TRUE(station->lost());

    // A connection is free again: the station is back by itself.
    fillers.clear();
    passUntil([this] { return !station->lost(); }, looking, [&] { passes(1); });
    EXPECT_FALSE(station->lost()) << station->app->data().connectionLostReason().toStdString();
    EXPECT_TRUE(station->view.connection.isEmpty());
    passes(6);
    raw = std::make_unique<RawConnection>(courts);
    const QStringList lines = raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    EXPECT_EQ(lines.filter(SData::kConnectionLostText).size(), 1) << lines.join(u'\n').toStdString();
    // The server's own reason, with its code, once.
    const QStringList refusals = lines.filter(QStringLiteral("The club database server refuses this station: "));
    ASSERT_EQ(refusals.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(refusals[0].endsWith(
        QStringLiteral("[SQLSTATE 53300], its connection limit (max_connections) is reached - retrying")))
        << refusals[0].toStdString();
}

}  // namespace
