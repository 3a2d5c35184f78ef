#include "support/TestClub.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran");
const QString kSetup = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran-setup");

// The built program in a club folder of its own, on the offscreen platform, with a temporary
// folder of its own so its single-instance lock meets no other copy on this computer.
class ProgramRun {
public:
    ProgramRun(const QString &club, const QString &tmp)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(club);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

TEST(Program, RunsItsLoopInAClubFolderRefusesASecondCopyAndClosesCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString club = dir.filePath(QStringLiteral("club"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));

    QProcess setup;
    setup.start(kSetup, {club, QStringLiteral("--operator"), QStringLiteral("Boss"), QStringLiteral("--password-stdin")});
    ASSERT_TRUE(setup.waitForStarted(30000));
    setup.write("club-secret\n");
    setup.closeWriteChannel();
    ASSERT_TRUE(setup.waitForFinished(60000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();

    RawConnection courts(club + QStringLiteral("/Courts.db"));
    RawConnection status(club + QStringLiteral("/Status.db"));
    auto logbook = [&] { return courts.strings(QStringLiteral("SELECT Description FROM Logbook ORDER BY Id")); };
    auto heartbeat = [&] { return courts.value(QStringLiteral("SELECT \"Saved Date Time\" FROM Setup")).toDouble(); };
    const QString activate = QStringLiteral("] Application activate - [Master] - Version: ");
    const QString loopStarted = QStringLiteral("] Start monitoring loop");
    const QString terminated = QStringLiteral("] Application terminated");
    const double heartbeatBefore = heartbeat();

    ProgramRun first(club, tmp);
    first.process.start(kProgram, {});
    ASSERT_TRUE(first.process.waitForStarted(30000));
    // Bounded wait for the start-up lines and the first heartbeat of the monitoring loop.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && first.process.state() == QProcess::Running
           && (countContaining(logbook(), loopStarted) == 0 || heartbeat() <= heartbeatBefore))
        QThread::msleep(100);
    QStringList rows = logbook();
    ASSERT_EQ(countContaining(rows, activate), 1) << rows.join(u'\n').toStdString();
    ASSERT_EQ(countContaining(rows, loopStarted), 1);
    EXPECT_TRUE(rows.first().startsWith(QStringLiteral("[0][")));
    EXPECT_GT(heartbeat(), heartbeatBefore);

    const QString statusQuery = QStringLiteral("SELECT \"Computer Name\" || '|' || Master || '|' || Status FROM Status");
    const QStringList statusBefore = status.strings(statusQuery);
    const QStringList logBefore = logbook();

    // A second copy ends at once, opens nothing and writes nothing but one line that says why.
    ProgramRun second(club, tmp);
    second.process.setProcessChannelMode(QProcess::SeparateChannels);
    second.process.start(kProgram, {});
    ASSERT_TRUE(second.process.waitForStarted(30000));
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    // (Qt's own notes about the machine, such as a missing runtime folder, may come as well.)
    const QStringList said = QString::fromLocal8Bit(second.process.readAllStandardError())
                                 .split(u'\n', Qt::SkipEmptyParts)
                                 .filter(QRegularExpression(QStringLiteral("^tessoran: ")));
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said.front().startsWith(QStringLiteral("tessoran: another copy of the program is already running")));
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
    courts.exec(QStringLiteral("UPDATE Shutdown SET \"Remote Shutdown\" = 1"));
    ASSERT_TRUE(first.process.waitForFinished(60000));
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);
    rows = logbook();
    EXPECT_EQ(countContaining(rows, QStringLiteral("] Application shutting down due to remote shutdown request")), 1);
    EXPECT_EQ(countContaining(rows, terminated), 1);

    // Started again (the master clears the flag), the system's request to end the process closes
    // it as cleanly.
    ProgramRun again(club, tmp);
    again.process.start(kProgram, {});
    ASSERT_TRUE(again.process.waitForStarted(30000));
    deadline = QDeadlineTimer(60000);
    while (!deadline.hasExpired() && again.process.state() == QProcess::Running
           && countContaining(logbook(), loopStarted) < 2)
        QThread::msleep(100);
    ASSERT_EQ(countContaining(logbook(), loopStarted), 2);
    again.process.terminate();
    ASSERT_TRUE(again.process.waitForFinished(30000));
    EXPECT_EQ(again.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.process.exitCode(), 0);
    EXPECT_EQ(countContaining(logbook(), terminated), 2);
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
        {QString(), QString(), QStringLiteral("tessoran: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)")},
        {QStringLiteral("xcb"), QString(), QStringLiteral("tessoran: no display to show the window on (DISPLAY is not set)")},
        {QStringLiteral("xcb"), QStringLiteral(":987654"), QStringLiteral("tessoran: the window system could not be opened (platform xcb, DISPLAY \":987654\")")},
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
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.expected.toStdString();
        EXPECT_EQ(program.exitCode(), 1);
        const QStringList said = QString::fromLocal8Bit(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        EXPECT_TRUE(said.front().startsWith(c.expected)) << said.front().toStdString();
        EXPECT_TRUE(said.front().endsWith(QStringLiteral("or set QT_QPA_PLATFORM=offscreen to run it without a window.")));
        // Nothing was made in the folder it was started in.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
}

} // namespace
