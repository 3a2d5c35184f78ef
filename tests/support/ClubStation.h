#pragma once

// A station on a real club folder with the parts every station has wired as the program wires
// them: its data module, configuration, station status, change stamps, and logbook and event log
// in the database. Questions are answered from the script; its waits move the test's clock.

#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "platform/RemoteTime.h"
#include "station/ConfigurationLoader.h"
#include "station/Logbook.h"
#include "station/StationStatus.h"
#include "station/TableStamps.h"
#include "support/ScriptedDialogs.h"
#include "support/TestStation.h"

#include <memory>
#include <utility>

struct ClubStation {
    ClubStation(ManualClock &clock, const QString &folder, bool master, const QString &name)
        : ClubStation(clock, clubFolderOptions(folder, master), name)
    {
    }
    // On data module options of the test's own (a role decided when the data module opens).
    ClubStation(ManualClock &clock, SData::Options options, const QString &name) : station(clock, dialogs)
    {
        nameTestStation(station, name);
        station.waitMilliSec = [&clock](int ms) { clock.advanceMs(ms); };
        data = std::make_unique<SData>(station, nullptr, std::move(options));
        loader = std::make_unique<ConfigurationLoader>(station, *data);
        remoteTime.setClockSetter([](const QDateTime &, QString *) { return false; });
        status = std::make_unique<StationStatus>(station, *data, remoteTime);
        stamps = std::make_unique<TableStamps>(station, *data, *loader, *status);
        logbook = std::make_unique<Logbook>(station);
        logbook->attach();
        loader->hooks().SetUpTables = [this] { stamps->SetUpTables(); };
    }
    // A station that adds parts of its own takes them down first (with the logbook sink gone).
    ~ClubStation()
    {
        station.logbookSink = nullptr;
        station.logbookSinkNow = nullptr;
        stamps.reset();
        status.reset();
        loader.reset();
        data.reset();
    }
    ClubStation(const ClubStation &) = delete;
    ClubStation &operator=(const ClubStation &) = delete;

    // The data module's creation, the configuration load and the first activation.
    bool start()
    {
        data->FormCreate();
        if (station.terminating)
            return false;
        loader->DataInit();
        station.mainFormActivated = true;
        return true;
    }

    ScriptedDialogs dialogs;
    Station station;
    RemoteTime remoteTime;
    std::unique_ptr<SData> data;
    std::unique_ptr<ConfigurationLoader> loader;
    std::unique_ptr<StationStatus> status;
    std::unique_ptr<TableStamps> stamps;
    std::unique_ptr<Logbook> logbook;
};
