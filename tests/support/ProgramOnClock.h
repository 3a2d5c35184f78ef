#pragma once

// The program's station as the program starts it (its jobs joined, the data module opened, the
// loop running), on a manual clock: every wait of the station moves the clock instead of waiting.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "database/Station.h"
#include "devices/ComPortPaths.h"
#include "platform/Clock.h"
#include "station/AppException.h"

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
inline void startProgramOnClock(std::unique_ptr<StationApp> &app, std::unique_ptr<ProgramJobs> &jobs, ManualClock &clock,
                                Dialogs &dialogs, const StationApp::Options &options,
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
