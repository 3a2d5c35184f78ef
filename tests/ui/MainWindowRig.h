#pragma once

// The program's main window over a demo club, as the program starts it (the loop without its
// timer). Shared by the tests of the main window's menus.

#include "app/StationApp.h"
#include "app/ui/MainForm.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <gtest/gtest.h>

#include <memory>

class MainWindowRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        StationApp::Options options;
        options.data.dataFolder = club.path();
        options.data.isLocalFolder = [](const QString &) { return true; };
        options.loopTimer = false;
        app = std::make_unique<StationApp>(clock, dialogs, options);
        app->station().exitHook = [](int) {};
        app->station().waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        form = std::make_unique<MainForm>(*app);
        ASSERT_TRUE(app->createDataModule());
        app->FormActivate();
    }
    void TearDown() override
    {
        form.reset();
        app.reset();
    }

    ManualClock clock{DateTime(46000.5)};
    ScriptedDialogs dialogs;
    TestClub club{clock, true};
    std::unique_ptr<StationApp> app;
    std::unique_ptr<MainForm> form;
};
