#pragma once

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "platform/RemoteTime.h"
#include "database/Station.h"
#include "devices/ComPortPaths.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "station/AppException.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

// Processes the program's events until `done` holds, looking again every `pauseUs` microseconds;
// false after `patienceMs` without it.
inline bool waitFor(const std::function<bool()> &done, int patienceMs = 10000, int pauseUs = 200)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > patienceMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(static_cast<unsigned long>(pauseUs));
    }
    return true;
}

// The benchmark's dialogs: show nothing, and answer what the measure says (No unless told).
class BenchDialogs final : public Dialogs {
public:
    void message(Kind, const QString &) override {}
    Answer ask(const QString &) override { return answer; }
    Answer answer = Answer::No;
};

// A master station of the program in the benchmark's process, without a main window, on a clock
// the measure gives. Its waits are real (the program's), its dialogs silent.
struct Master {
    struct Setup {
        bool loopTimer = false;                  // the monitoring loop runs on its own timer, as in the program
        ComPortPaths comPorts = ComPortPaths();  // where its serial ports' devices live
    };

    // With a manual clock, the station's waits move it (its own waits would wait for ever).
    Master(const QString &club, Clock &clock, ManualClock *manual = nullptr) : Master(club, clock, manual, Setup{}) {}
    Master(const QString &club, Clock &clock, ManualClock *manual, const Setup &setup)
        : Master(options(club, setup.loopTimer), clock, manual, setup.comPorts)
    {
    }
    // A station of the given options (a slave, one on its own loop timer).
    Master(const StationApp::Options &o, Clock &clock, ManualClock *manual = nullptr,
           const ComPortPaths &comPorts = ComPortPaths())
        : app(clock, dialogs, o)
    {
        jobs = std::make_unique<ProgramJobs>(app, comPorts);
        app.setJobs(*jobs);
        // The stations share this computer's clock: none sets it.
        jobs->remoteTime().setClockSetter([](const QDateTime &, QString *) { return false; });
        app.station().exitHook = [](int) {};
        if (manual) {
            app.station().waitMilliSec = [manual](int ms) {
                QCoreApplication::processEvents();
                if (ms > 0)
                    manual->advanceMs(ms);
            };
            app.appException().sleep = [manual](int ms) { manual->advanceMs(ms); };
        }
        app.FormCreate();
        ok = app.createDataModule();
        if (ok)
            app.FormActivate();
    }
    ~Master()
    {
        app.closeWithoutQuestions();
        jobs.reset();
    }
    static StationApp::Options options(const QString &club, bool loopTimer)
    {
        StationApp::Options o;
        o.data.dataFolder = club;
        o.data.isLocalFolder = [](const QString &) { return true; };
        o.loopTimer = loopTimer;
        o.computerName = QStringLiteral("BENCH");
        return o;
    }
    BenchDialogs dialogs;
    StationApp app;
    std::unique_ptr<ProgramJobs> jobs;
    bool ok = false;
};
