#include "database/SqlDialect.h"
#include "platform/DateTime.h"
#include "support/HangBound.h"
#include "support/TestClub.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran");
const QString kSetup = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran-setup");

// The built program in a club folder of its own, on the offscreen platform, with the temporary
// folder given (the single-instance lock does not depend on it: it is per club folder).
class ProgramRun {
public:
    ProgramRun(const QString &club, const QString &tmp,
               QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(club);
        process.setProcessChannelMode(channels);
    }
    // Starts the program; with `otherUser` as the user "nobody" (only the superuser can).
    void start(bool otherUser = false)
    {
        if (otherUser)
            process.start(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), kProgram});
        else
            process.start(kProgram, {});
    }
    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QProcess process;
};

int countContaining(const QStringList &rows, const QString &text)
{
    return int(rows.filter(text).size());
}

// A new club folder made by the setup program; under PostgreSQL its databases are made in
// `database` (a new one on the test server, dropped when it goes).
void makeClub(const QString &club, std::unique_ptr<TestPostgresDatabase> &database)
{
    QStringList arguments = {club, QStringLiteral("--operator"), QStringLiteral("Boss"),
                             QStringLiteral("--password-stdin")};
    if (testOnPostgres()) {
        database = std::make_unique<TestPostgresDatabase>();
        const PostgresServer server = database->server();
        arguments << QStringLiteral("--postgres")
                  << QStringLiteral("%1:%2/%3").arg(server.host).arg(server.port).arg(server.name)
                  << QStringLiteral("--user") << server.user;
    }
    QProcess setup;
    setup.start(kSetup, arguments);
    ASSERT_TRUE(startedInTime(setup));
    setup.write("club-secret\n");
    setup.closeWriteChannel();
    ASSERT_TRUE(finishedInTime(setup));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
}

// Waits until the logbook of the club holds `text` `count` times (true) or the program ended.
bool waitForLogLine(RawConnection &courts, QProcess &process, const QString &text, int count = 1)
{
    const auto logged = [&] {
        return countContaining(courts.strings(
                                   QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\"")),
                               text)
               >= count;
    };
    waitUntil([&] { return process.state() != QProcess::Running || logged(); }, false, 100);
    return logged();
}

// Lets the user "nobody" reach (but not change) the folder and what leads to it.
void openToOtherUsers(const QString &folder)
{
    for (QString path = folder; path != QStringLiteral("/") && !path.isEmpty(); path = QFileInfo(path).path()) {
        if (path == QDir::rootPath())
            break;
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    }
}

// A new club folder "club" and a temporary folder "tmp" in `dir`.
void makeClubAndTemp(const QTemporaryDir &dir, QString *club, QString *tmp,
                     std::unique_ptr<TestPostgresDatabase> &database)
{
    ASSERT_TRUE(dir.isValid());
    *club = dir.filePath(QStringLiteral("club"));
    *tmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(*tmp));
    makeClub(*club, database);
}

TEST(Program, RunsItsLoopInAClubFolderRefusesASecondCopyAndClosesCleanly)
{
    std::unique_ptr<TestPostgresDatabase> database;
    QTemporaryDir dir;
    QString club, tmp;
    ASSERT_NO_FATAL_FAILURE(makeClubAndTemp(dir, &club, &tmp, database));

    RawConnection courts(club + QStringLiteral("/Courts.db"));
    RawConnection status(club + QStringLiteral("/Status.db"));
    auto logbook = [&] {
        return courts.strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    };
    auto heartbeat = [&] {
        return courts.value(QStringLiteral("SELECT \"Saved Date Time\" FROM \"Setup\"")).toDouble();
    };
    const QString activate = QStringLiteral("] Application activate - [Master] - Version: ");
    const QString loopStarted = QStringLiteral("] Start monitoring loop");
    const QString terminated = QStringLiteral("] Application terminated");
    const double heartbeatBefore = heartbeat();

    ProgramRun first(club, tmp);
    first.process.start(kProgram, {});
    ASSERT_TRUE(startedInTime(first.process));
    // The start-up lines and the first heartbeat of the monitoring loop.
    waitUntil(
        [&] {
            return first.process.state() != QProcess::Running
                   || (countContaining(logbook(), loopStarted) > 0 && heartbeat() > heartbeatBefore);
        },
        false, 100);
    QStringList rows = logbook();
    ASSERT_EQ(countContaining(rows, activate), 1) << rows.join(u'\n').toStdString();
    ASSERT_EQ(countContaining(rows, loopStarted), 1);
    EXPECT_TRUE(rows.first().startsWith(QStringLiteral("[0][")));
    EXPECT_GT(heartbeat(), heartbeatBefore);

    const QString statusQuery = QStringLiteral(
        "SELECT \"Computer Name\" || '|' || \"Master\" || '|' || \"Status\" FROM \"Status\" ORDER BY \"Id\"");
    const QStringList statusBefore = status.strings(statusQuery);
    const QStringList logBefore = logbook();

    // A second copy for the same club ends at once, opens nothing and writes nothing: with
    // another temporary folder, and (where this test may) started by another user.
    const QString otherTmp = dir.filePath(QStringLiteral("tmp2"));
    ASSERT_TRUE(QDir().mkpath(otherTmp));
    const bool asOtherUser = ::geteuid() == 0;
    if (asOtherUser)
        openToOtherUsers(club);
    for (const bool otherUser : {false, asOtherUser}) {
        ProgramRun second(club, otherTmp, QProcess::SeparateChannels);
        second.start(otherUser);
        ASSERT_TRUE(startedInTime(second.process));
        ASSERT_TRUE(finishedInTime(second.process));
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
        // It says why in one line (Qt's own notes about the machine may come as well).
        const QStringList said = QString::fromLocal8Bit(second.process.readAllStandardError())
                                     .split(u'\n', Qt::SkipEmptyParts)
                                     .filter(QRegularExpression(QStringLiteral("^tessoran: ")));
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        EXPECT_TRUE(
            said.front().startsWith(QStringLiteral("tessoran: another copy of the program is already running")));
    }
    rows = logbook();
    EXPECT_EQ(countContaining(rows, activate), 1);
    EXPECT_EQ(countContaining(rows, QStringLiteral("] Application path+name - ")), 1);
    // The first copy goes on writing its own rows meanwhile; nothing it had is changed and no
    // start-up line of a second station appears among the new ones.
    ASSERT_GE(rows.size(), logBefore.size());
    EXPECT_EQ(rows.mid(0, logBefore.size()), logBefore);
    EXPECT_EQ(countContaining(rows.mid(logBefore.size()), QStringLiteral("] Application ")), 0)
        << rows.mid(logBefore.size()).join(u'\n').toStdString();
    EXPECT_EQ(status.strings(statusQuery), statusBefore);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // A remote shutdown closes it without a question at its next change-stamp check.
    courts.exec(QStringLiteral("UPDATE \"Shutdown\" SET \"Remote Shutdown\" = 1"));
    ASSERT_TRUE(finishedInTime(first.process));
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);
    rows = logbook();
    EXPECT_EQ(countContaining(rows, QStringLiteral("] Application shutting down due to remote shutdown request")), 1);
    EXPECT_EQ(countContaining(rows, terminated), 1);

    // Started again (the master clears the flag), the system's request to end the process closes
    // it as cleanly.
    ProgramRun again(club, tmp);
    again.process.start(kProgram, {});
    ASSERT_TRUE(startedInTime(again.process));
    waitUntil(
        [&] { return again.process.state() != QProcess::Running || countContaining(logbook(), loopStarted) >= 2; },
        false, 100);
    ASSERT_EQ(countContaining(logbook(), loopStarted), 2);
    again.process.terminate();
    ASSERT_TRUE(finishedInTime(again.process));
    EXPECT_EQ(again.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.process.exitCode(), 0);
    EXPECT_EQ(countContaining(logbook(), terminated), 2);
}

TEST(Program, TheMasterClosesTheDaysLeftOpenAndStartsTheExternalApplication)
{
    std::unique_ptr<TestPostgresDatabase> database;
    QTemporaryDir dir;
    QString club, tmp;
    ASSERT_NO_FATAL_FAILURE(makeClubAndTemp(dir, &club, &tmp, database));

    // Three days left open; the external application last ran yesterday and is due from 01:00.
    const DateTime now = DateTime::fromQDateTime(QDateTime::currentDateTime());
    const DateTime today = now.date();
    RawConnection courts(club + QStringLiteral("/Courts.db"));
    courts.exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Day Date\" = ?, \"PLAYERPORT\" = ?, "
                               "\"External Application\" = 'daily.sh', \"BACKPATH\" = '01:00'"),
                {today.addDays(-3).days(), today.dayNumber() - 1 - 32000});
    QFile script(club + QStringLiteral("/daily.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$1\" > ran.txt\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    ProgramRun run(club, tmp);
    run.start();
    ASSERT_TRUE(startedInTime(run.process));
    const QString lastDay = QStringLiteral("End: End of Day routine for ") + today.addDays(-1).toShortDate();
    ASSERT_TRUE(waitForLogLine(courts, run.process, lastDay))
        << courts.strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""))
               .join(u'\n')
               .toStdString();
    const QStringList rows = courts.strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    EXPECT_EQ(countContaining(rows, QStringLiteral("Start: End of Day routine for ")), 3);
    EXPECT_EQ(countContaining(rows, QStringLiteral("] Backup database to ")), 1);
    EXPECT_EQ(QDir(club + QStringLiteral("/Data Backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // The date is stored once the day's work is done (before the archive step).
    waitUntil(
        [&] {
            return courts.value(QStringLiteral("SELECT \"End of Day Date\" FROM \"Setup\"")).toDouble() == today.days();
        },
        false, 100);
    EXPECT_DOUBLE_EQ(courts.value(QStringLiteral("SELECT \"End of Day Date\" FROM \"Setup\"")).toDouble(),
                     today.days());
    if (now.minuteOfDay() >= 65 && now.minuteOfDay() < 1435) {
        ASSERT_TRUE(waitForLogLine(courts, run.process, QStringLiteral("] Run external application [")));
        waitUntil([&] { return QFile::exists(club + QStringLiteral("/ran.txt")); }, false, 100);
        QFile ran(club + QStringLiteral("/ran.txt"));
        ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
        EXPECT_EQ(ran.readAll().trimmed(), QByteArray("AUTO"));
        EXPECT_EQ(courts.value(QStringLiteral("SELECT \"PLAYERPORT\" FROM \"Setup\"")).toInt(),
                  today.dayNumber() - 32000);
    }
    run.process.terminate();
    ASSERT_TRUE(finishedInTime(run.process));
    EXPECT_EQ(run.process.exitCode(), 0);
}

TEST(Program, CopiesForDifferentClubFoldersRunSideBySide)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QString loopStarted = QStringLiteral("] Start monitoring loop");
    std::vector<std::unique_ptr<TestPostgresDatabase>> databases;
    std::vector<std::unique_ptr<ProgramRun>> runs;
    std::vector<std::unique_ptr<RawConnection>> logs;
    for (const char *name : {"club1", "club2"}) {
        const QString club = dir.filePath(QString::fromLatin1(name));
        databases.emplace_back();
        makeClub(club, databases.back());
        logs.push_back(std::make_unique<RawConnection>(club + QStringLiteral("/Courts.db")));
        runs.push_back(std::make_unique<ProgramRun>(club, tmp));
        runs.back()->start();
        ASSERT_TRUE(startedInTime(runs.back()->process));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_TRUE(waitForLogLine(*logs[i], runs[i]->process, loopStarted)) << "club " << i + 1;
        EXPECT_EQ(runs[i]->process.state(), QProcess::Running);
    }
    for (auto &run : runs) {
        run->process.terminate();
        EXPECT_TRUE(finishedInTime(run->process));
        EXPECT_EQ(run->process.exitCode(), 0);
    }
}

TEST(Program, WaitsForADatabaseThatAnotherProgramHoldsLocked)
{
    std::unique_ptr<TestPostgresDatabase> database;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString club = dir.filePath(QStringLiteral("club"));
    makeClub(club, database);
    RawConnection locker(club + QStringLiteral("/Courts.db"));
    RawConnection courts(club + QStringLiteral("/Courts.db"));
    // The club's write lock as every writer takes it (on PostgreSQL the schema's advisory lock).
    for (const QString &statement : SqlDialect::forDatabase(locker.db())->beginWrite())
        locker.exec(statement);

    ProgramRun run(club, dir.path());
    run.start();
    ASSERT_TRUE(startedInTime(run.process));
    // Three seconds of another program's write lock: the station waits instead of giving up.
    QThread::msleep(3000);
    EXPECT_EQ(run.process.state(), QProcess::Running);
    locker.exec(QStringLiteral("ROLLBACK"));

    EXPECT_TRUE(waitForLogLine(courts, run.process, QStringLiteral("] Start monitoring loop")));
    EXPECT_EQ(countContaining(courts.strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\"")),
                              QStringLiteral("] Application activate - [Master]")),
              1);
    run.process.terminate();
    ASSERT_TRUE(finishedInTime(run.process));
    EXPECT_EQ(run.process.exitCode(), 0);
}

const QByteArray kCannotBeWritten("Database connection error - unable to connect to database [EXCEPTION: Class "
                                  "DatabaseError Message: The club database cannot be written - ");

// What the program writes to its error channel until it says the database cannot be written, or it
// ends.
QByteArray errorsUntilCannotBeWritten(QProcess &process)
{
    QByteArray errors;
    QDeadlineTimer deadline(kHangMs);
    while (!deadline.hasExpired() && !errors.contains("cannot be written") && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        errors += process.readAllStandardError();
    }
    return errors + process.readAllStandardError();
}

// A PostgreSQL role of its own that may read the club's two schemas but not write them; dropped
// when it goes (after the club's database, which holds its rights).
class ReadOnlyRole {
public:
    explicit ReadOnlyRole(RawConnection &courts)
        : m_name(QStringLiteral("r_") + QUuid::createUuid().toString(QUuid::Id128))
    {
        courts.exec(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(m_name));
        for (const char *schema : {"courts", "status"}) {
            courts.exec(QStringLiteral("GRANT USAGE ON SCHEMA \"%1\" TO \"%2\"").arg(QLatin1String(schema), m_name));
            courts.exec(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA \"%1\" TO \"%2\"")
                            .arg(QLatin1String(schema), m_name));
        }
    }
    ~ReadOnlyRole()
    {
        QString error;
        runOnTestCluster(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(m_name), &error);
    }
    QString name() const { return m_name; }

private:
    QString m_name;
};

TEST(Program, ADatabaseItCannotWriteIsReportedAtTheStart)
{
    skipUnlessSqlite();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString club = dir.filePath(QStringLiteral("club"));
    std::unique_ptr<TestPostgresDatabase> database;
    makeClub(club, database);
    // The files can be read but not written by the user who runs the program: the superuser
    // starts it as "nobody"; anyone else takes the write permission away.
    const bool asOtherUser = ::geteuid() == 0;
    if (asOtherUser) {
        openToOtherUsers(club);
        for (const char *file : {"/Courts.db", "/Status.db"})
            QFile::setPermissions(club + QLatin1String(file),
                                  QFile::permissions(club + QLatin1String(file)) | QFileDevice::ReadOther);
    } else {
        for (const char *file : {"/Courts.db", "/Status.db"})
            QFile::setPermissions(club + QLatin1String(file), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        QFile::setPermissions(club, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QByteArray before = [&] {
        QFile f(club + QStringLiteral("/Courts.db"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    ProgramRun run(club, dir.path(), QProcess::SeparateChannels);
    run.start(asOtherUser);
    ASSERT_TRUE(startedInTime(run.process));
    const QByteArray errors = errorsUntilCannotBeWritten(run.process);
    EXPECT_TRUE(errors.contains(kCannotBeWritten)) << errors.toStdString();
    // It waits at its message for the OK; nothing was written meanwhile.
    run.process.kill();
    run.process.waitForFinished(30000);
    if (!asOtherUser)
        QFile::setPermissions(club, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile f(club + QStringLiteral("/Courts.db"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// On PostgreSQL: a station whose role may only read the club's schemas.
TEST(Program, ARoleThatMayOnlyReadIsReportedAtTheStart)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "about PostgreSQL roles";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString club = dir.filePath(QStringLiteral("club"));
    std::unique_ptr<ReadOnlyRole> role;  // goes after the database
    std::unique_ptr<TestPostgresDatabase> database;
    ASSERT_NO_FATAL_FAILURE(makeClub(club, database));
    RawConnection courts(club + QStringLiteral("/Courts.db"));
    role = std::make_unique<ReadOnlyRole>(courts);
    {
        QSettings settings(club + QStringLiteral("/") + DatabaseLocation::kSettingsFileName, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Database/User"), role->name());
    }
    const QString count = QStringLiteral("SELECT COUNT(*) FROM \"Logbook\"");
    const int before = courts.value(count).toInt();

    ProgramRun run(club, dir.path(), QProcess::SeparateChannels);
    run.start();
    ASSERT_TRUE(startedInTime(run.process));
    const QByteArray errors = errorsUntilCannotBeWritten(run.process);
    EXPECT_TRUE(errors.contains(kCannotBeWritten)) << errors.toStdString();
    run.process.kill();
    run.process.waitForFinished(30000);
    EXPECT_EQ(courts.value(count).toInt(), before);
}

// Without a display, or with one that cannot be opened, the program says so in one line and ends.
TEST(Program, WithoutAUsableDisplaySaysSoInOneLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QString platform;
        QString display;
        QString expected;
    };
    const QList<Case> cases = {
        {QString(), QString(),
         QStringLiteral("tessoran: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)")},
        {QStringLiteral("xcb"), QString(),
         QStringLiteral("tessoran: no display to show the window on (DISPLAY is not set)")},
        {QStringLiteral("xcb"), QStringLiteral(":987654"),
         QStringLiteral("tessoran: the window system could not be opened (platform xcb, DISPLAY \":987654\")")},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        if (!c.platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        if (!c.display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), c.display);
        env.insert(QStringLiteral("TMPDIR"), dir.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(kProgram, {});
        ASSERT_TRUE(finishedInTime(program));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.expected.toStdString();
        EXPECT_EQ(program.exitCode(), 1);
        const QStringList said =
            QString::fromLocal8Bit(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        EXPECT_TRUE(said.front().startsWith(c.expected)) << said.front().toStdString();
        EXPECT_TRUE(
            said.front().endsWith(QStringLiteral("or set QT_QPA_PLATFORM=offscreen to run it without a window.")));
        // Nothing was made in the folder it was started in.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
}

}  // namespace
