/*
 * Tests ExternalApp::RunExternalApp, which starts a program from the station's data folder with
 * the single argument AUTO and logs each try. The fixture builds a temporary folder with
 * executables, a text file, a subfolder and two symlinks, one pointing out of the folder and one
 * pointing into it, and records the station's log lines with their categories. RecordingLauncher
 * captures the launch instead of starting a process, so the accepted and refused names can be
 * checked. The last test uses the real launcher and waits for the started script's output.
 */
#include "backup/ExternalApp.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Keeps the last program, arguments and folder it was asked to start, counts the calls, always
// reports pid 4242, and returns starts_ok.
class RecordingLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder,
                       qint64 *pid) override
    {
        this->program = program;
        this->arguments = arguments;
        this->folder = workingFolder;
        ++starts;
        *pid = 4242;
        return starts_ok;
    }
    QString program;
    QStringList arguments;
    QString folder;
    int starts = 0;
    bool starts_ok = true;
};

class ExternalAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Expected paths are built from this cleaned path, so it must match the form the service
        // logs.
        folder = QDir::cleanPath(dir.path());
        station.appPath = folder;
        // Text and category are appended together, so index i of both lists belongs to the same
        // log call.
        station.logbookSink = [this](const QString &text, int category) {
            log << text;
            categories << category;
        };
        executable(QStringLiteral("player"));
        executable(QStringLiteral("sub/tool"));
        write(QStringLiteral("notes.txt"));
        QDir(folder).mkdir(QStringLiteral("folder"));
        // An executable reached through a link whose target lies outside the data folder; it must
        // be refused.
        QFile::link(QStringLiteral("/bin/true"), folder + QStringLiteral("/outside"));
        // A link inside the folder that points to an executable in the folder; it is accepted.
        QFile::link(folder + QStringLiteral("/player"), folder + QStringLiteral("/inside"));
    }
    void write(const QString &name, const QByteArray &bytes = "text")
    {
        QDir().mkpath(QFileInfo(folder + u'/' + name).absolutePath());
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void executable(const QString &name, const QByteArray &script = "#!/bin/sh\nexit 0\n")
    {
        write(name, script);
        // Adds the owner's execute bit; notes.txt is written without it, so it is refused.
        QFile::setPermissions(folder + u'/' + name, QFile::permissions(folder + u'/' + name) | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir;
    QString folder;
    ManualClock clock;
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    QStringList log;
    QList<int> categories;
};

TEST_F(ExternalAppTest, OnlyAnExecutableFileInsideTheDataFolderIsStarted)
{
    const struct {
        const char *name;
        const char *started;  // the program started, relative to the data folder; null: refused
    } cases[] = {
        {"player", "player"},   {"sub/tool", "sub/tool"}, {"sub\\tool", "sub/tool"},  {"inside", "inside"},
        {"/bin/true", nullptr}, {"../player", nullptr},   {"sub/../player", nullptr}, {"missing", nullptr},
        {"notes.txt", nullptr}, {"folder", nullptr},      {"outside", nullptr},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        RecordingLauncher launcher;
        ExternalApp app(station, &launcher);
        log.clear();
        categories.clear();

        EXPECT_EQ(app.RunExternalApp(name), c.started != nullptr);

        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log[0], QStringLiteral("Run external application [") + folder + u'/' + name + u']');
        // Both the try and its outcome are logged in category 15.
        EXPECT_EQ(categories, (QList<int>{15, 15}));
        if (c.started) {
            EXPECT_EQ(launcher.program, folder + u'/' + QString::fromLatin1(c.started));
            EXPECT_EQ(launcher.arguments, QStringList{QStringLiteral("AUTO")});
            EXPECT_EQ(launcher.folder, folder);
            EXPECT_EQ(log[1], QStringLiteral("Run external application - started [") + folder + u'/' + name
                                  + QStringLiteral("] process 4242"));
        } else {
            // A refused name never reaches the launcher.
            EXPECT_EQ(launcher.starts, 0);
            EXPECT_TRUE(log[1].startsWith(QStringLiteral("Run external application refused - ")))
                << log[1].toStdString();
        }
    }
}

TEST_F(ExternalAppTest, EmptyNameDoesNothingAndAFailedStartIsLogged)
{
    RecordingLauncher launcher;
    ExternalApp app(station, &launcher);
    // An empty name returns false before anything is logged.
    EXPECT_FALSE(app.RunExternalApp(QString()));
    EXPECT_TRUE(log.isEmpty());

    launcher.starts_ok = false;
    EXPECT_FALSE(app.RunExternalApp(QStringLiteral("player")));
    EXPECT_EQ(log.last(),
              QStringLiteral("Run external application - unable to start [") + folder + QStringLiteral("/player]"));
}

TEST_F(ExternalAppTest, StartsTheProgramInTheDataFolderWithAuto)
{
    // The script writes to a .part file and then renames it, so the wait below sees the output
    // only when it is complete.
    executable(QStringLiteral("report.sh"),
               "#!/bin/sh\necho \"$# $1 $(pwd)\" > started.part\nmv started.part started.txt\n");
    ExternalApp app(station);
    ASSERT_TRUE(app.RunExternalApp(QStringLiteral("report.sh")));
    const QString out = folder + QStringLiteral("/started.txt");
    // Waits up to 20 seconds for the detached process to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(out); }, 20000));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One argument, AUTO, and a working directory equal to the data folder's canonical path.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(),
              QStringLiteral("1 AUTO ") + QFileInfo(folder).canonicalFilePath());
}

}  // namespace
