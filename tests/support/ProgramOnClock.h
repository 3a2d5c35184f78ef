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
