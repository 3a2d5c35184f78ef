#include "app/DisplayCheck.h"
#include "app/ProgramJobs.h"
#include "app/SingleInstance.h"
#include "app/StationApp.h"
#include "app/TerminationSignal.h"
#include "app/ui/MainForm.h"
#include "app/ui/MessageBoxDialogs.h"
#include "app/ui/ProgramWiring.h"
#include "app/ui/TessoranApplication.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"
#include "platform/GuardedConnect.h"
#include "platform/Hook.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QTextStream>

#include <memory>

// The window state a restarted copy takes over from the copy it replaces.
static QString requestedWindowState(const QStringList &arguments)
{
    const qsizetype i = arguments.indexOf(StationApp::kWindowStateArgument);
    return i >= 0 && i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
}

int main(int argc, char **argv)
{
    // Whatever the program writes (databases, journals, backups, exports) is its user's only.
    PrivateFiles::restrictNewFiles();
    KeepFreedMemory();
    // A part the wiring left without a hook it needs says so when it calls it.
    setUnwiredHookReport(warnUnwiredHook);
    // Without a display the window system would abort with its own long advice: one line instead.
    if (const QString missing = DisplayCheck::missingDisplay(DisplayCheck::processEnvironment); !missing.isEmpty()) {
        QTextStream(stderr) << missing << Qt::endl;
        return 1;
    }
    std::unique_ptr<TessoranApplication> application;
    DisplayCheck::guardStart([&] { application = std::make_unique<TessoranApplication>(argc, argv); });
    TessoranApplication &app = *application;
    // The windows' own captions carry no second copy of the program's name.
    QApplication::setApplicationName(StationApp::kTitle);
    QApplication::setApplicationVersion(StationApp::version());

    // A second copy for the same club folder, whoever starts it, asks the first to come to the
    // front and ends before it opens anything; it says so in one line, for whoever started it from
    // a terminal or a script. The data folder is the working directory.
    SingleInstance single(StationApp::kTitle, QDir::currentPath());
    if (!single.claim()) {
        QTextStream(stderr) << "tessoran: another copy of the program is already running for this club folder on "
                               "this computer; its window was asked to come to the front. Use that window, or end it "
                               "(Exit menu) before starting the program again."
                            << Qt::endl;
        return 0;
    }

    SystemClock clock;
    MessageBoxDialogs dialogs;
    StationApp station(clock, dialogs);
    station.setSingleInstance(&single);
    ProgramJobs jobs(station);
    station.setJobs(jobs);

    // The windows in their fixed order: the main window, the data module, then the others, joined
    // to the station and its jobs until the program ends.
    MainForm mainForm(station);
    mainForm.hooks().onQuit = [] { QCoreApplication::quit(); };
    if (!station.createDataModule())
        return station.station().exitCode;
    ProgramWiring wiring({station, jobs, mainForm, clock, dialogs});

    connectGuarded(&single, &SingleInstance::raiseRequested, &mainForm, &MainForm::raiseWindow);
    TerminationSignal termination;
    connectGuarded(&termination, &TerminationSignal::terminationRequested, &station,
                   [&station] { station.closeWithoutQuestions(); });

    const QString state = requestedWindowState(QCoreApplication::arguments());
    if (state == QLatin1String("maximized"))
        mainForm.showMaximized();
    else if (state == QLatin1String("minimized"))
        mainForm.showMinimized();
    else
        mainForm.show();
    // Returning, the wiring is taken back first: the windows and panels go before the jobs.
    return app.exec();
}
