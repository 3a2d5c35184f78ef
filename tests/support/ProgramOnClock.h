#pragma once

// The program's station as the program starts it (its jobs joined, the data module opened, the
// loop running), on a manual clock: every wait of the station moves the clock instead of waiting.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "courts/MonitoringLoop.h"
#include "database/Station.h"
#include "devices/ComPortPaths.h"
#include "platform/Clock.h"
#include "station/AppException.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <gtest/gtest.h>

#include <memory>

// The office station "OFFICE1" of the program on a club folder, its loop without a timer (the
// test makes the passes).
inline StationApp::Options officeStationOptions(const QString &folder)
{
    StationApp::Options options;
    options.data.dataFolder = folder;
    options.data.isLocalFolder = [](const QString &) { return true; };
    options.loopTimer = false;
    options.computerName = QStringLiteral("office1");
    options.executablePath = QStringLiteral("/opt/tessoran/tessoran");
    return options;
}

// Use as ASSERT_NO_FATAL_FAILURE(startProgramOnClock(...)).
inline void startProgramOnClock(std::unique_ptr<StationApp> &app, std::unique_ptr<ProgramJobs> &jobs,
                                ManualClock &clock, Dialogs &dialogs, const StationApp::Options &options,
                                const ComPortPaths &comPorts = ComPortPaths())
{
    app = std::make_unique<StationApp>(clock, dialogs, options);
    jobs = std::make_unique<ProgramJobs>(*app, comPorts);
    app->setJobs(*jobs);
    Station &station = app->station();
    station.exitHook = [](int) {};
    station.waitMilliSec = [&clock](int ms) { clock.advanceMs(ms); };
    app->appException().sleep = [&clock](int ms) { clock.advanceMs(ms); };
    app->FormCreate();
    ASSERT_TRUE(app->createDataModule());
    app->FormActivate();
    ASSERT_TRUE(app->loop().isRunning());
}

// The demo club's master as the program starts it on a manual clock, for a test to hold: change
// the club's rows through `raw` first, then start(). Time moves only when the test moves it.
class DemoProgramOnClock {
public:
    explicit DemoProgramOnClock(DateTime start) : clock(start), club(clock, true) {}
    ~DemoProgramOnClock()
    {
        jobs.reset();
        app.reset();
        raw.reset();
    }
    // Use as ASSERT_NO_FATAL_FAILURE(program.open()) before changing rows.
    void open()
    {
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
    }
    // Use as ASSERT_NO_FATAL_FAILURE(program.start()).
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(startProgramOnClock(app, jobs, clock, dialogs, officeStationOptions(club.path())));
    }
    // One pass of the loop a second (and a little), `seconds` times.
    void passes(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1001);
            app->loop().pass();
        }
    }

    ManualClock clock;
    TestClub club;
    ScriptedDialogs dialogs;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
};
