#pragma once

// A real club (TestClub: a folder made by ClubFolderCreator, on either engine) opened by one station's
// data module, plus a plain connection to the club file that stands for another station or the
// operator's database tool. Shared by the configuration loader and rules tests.

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <memory>

class ConfigTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::make_unique<TestClub>(clock);
        ASSERT_TRUE(folder->made());
        club = std::make_unique<RawConnection>(folder->courtsFile());
    }
    void TearDown() override
    {
        data.reset();
        club.reset();
        folder.reset();
    }

    // Opens the club folder as a station (master or slave) named `name`.
    void openStation(bool master = true, const QString &name = QStringLiteral("OFFICE1"))
    {
        nameTestStation(station, name);
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        station.logbookSink = [this](const QString &text, int) { logbook << text; };
        data = std::make_unique<SData>(station, nullptr, clubFolderOptions(folder->path(), master));
        data->FormCreate();
        ASSERT_TRUE(data->SetupTable().isActive());
    }
    // Reads a table's rows again after the test changed them behind the data module's back.
    static void reread(Dataset &table) { table.requery(); }

    ManualClock clock{DateTime(46000.5)};  // 2025-12-09 12:00 (a Tuesday)
    std::unique_ptr<TestClub> folder;
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    std::unique_ptr<RawConnection> club;
    std::unique_ptr<SData> data;
    QStringList logbook;
};
