#pragma once

// One station on a real club folder with its outputs, monitoring loop and USB devices over the
// simulated board. Time moves only when the rig moves it; a bus cycle's 5 ms wait moves the clock
// and lets the event loop deliver the board's reports.

#include "courts/CourtIO.h"
#include "courts/MonitoringLoop.h"
#include "station/ConfigurationLoader.h"
#include "database/Dataset.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "station/StationStatus.h"
#include "station/TableStamps.h"
#include "devices/UsbDevices.h"
#include "platform/Clock.h"
#include "platform/RemoteTime.h"
#include "support/LogLines.h"
#include "support/RecordingJobs.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedUsbBoard.h"
#include "support/TestClub.h"
#include "support/TestStation.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class DeviceRig : public ::testing::Test {
protected:
    static constexpr const char *kName = "COURTPC";

    void SetUp() override { ASSERT_TRUE(club.made()); }

    void TearDown() override
    {
        devices.reset();
        io.reset();
        loop.reset();
        stamps.reset();
        loader.reset();
        status.reset();
        logbook.reset();
        data.reset();
        raw.reset();
        statusRaw.reset();
    }

    // Opens the club folder as this station and loads the configuration; the board stays
    // unlisted until the first board check.
    void start(bool master = true, SimulatedUsbBoard::Model model = SimulatedUsbBoard::Model::Usb24)
    {
        nameTestStation(station, QString::fromLatin1(kName));
        station.logbookSink = [this](const QString &text, int category) { log.push_back({text, category}); };
        station.waitMilliSec = [this](int ms) {
            clock.advanceMs(ms);
            if (onWait)
                onWait(ms);
            QCoreApplication::processEvents();
        };
        data = std::make_unique<SData>(station, nullptr, clubFolderOptions(club.path(), master));
        data->FormCreate();
        ASSERT_TRUE(data->KeyPadsTable().isActive());

        logbook = std::make_unique<Logbook>(station);
        status = std::make_unique<StationStatus>(station, *data, remoteTime);
        loader = std::make_unique<ConfigurationLoader>(station, *data);
        // Posts to the configuration tables reload this station's records.
        stamps = std::make_unique<TableStamps>(station, *data, *loader, *status);
        io = std::make_unique<CourtIO>(station, *data, *logbook, *status);
        io->attach(*loader);
        loop = std::make_unique<MonitoringLoop>(station, jobs);
        auto board = std::make_unique<SimulatedUsbBoard>(model);
        sim = board.get();
        devices = std::make_unique<UsbDevices>(station, *data, *io, *loop, std::move(board));
        devices->attach(*loader);
        loader->DataInit();
    }

    // Statements on the club file and the station file, standing for the operator's tool.
    RawConnection &clubDb() { return raw ? *raw : *(raw = std::make_unique<RawConnection>(club.courtsFile())); }
    RawConnection &statusDb()
    {
        return statusRaw ? *statusRaw : *(statusRaw = std::make_unique<RawConnection>(club.statusFile()));
    }

    // A KEYPADS row with the direct-wiring default codes of its "Assigned".
    void addKeypad(const QString &computerName, int assigned);

    // Lets the event loop deliver what the board sent.
    static void deliver() { QCoreApplication::processEvents(); }

    UsbBoard &board() { return devices->board(); }
    KeysFoundRing &ring() { return loop->keysFound(); }

    QStringList lines(int category) const { return linesOf(log, category); }
    int count(const QString &text) const { return countOf(log, text); }

    ManualClock clock{DateTime(46000.5)};  // 2025-12-09 12:00
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    TestClub club{clock};
    RemoteTime remoteTime;
    RecordingJobs jobs;
    std::unique_ptr<SData> data;
    std::unique_ptr<Logbook> logbook;
    std::unique_ptr<StationStatus> status;
    std::unique_ptr<ConfigurationLoader> loader;
    std::unique_ptr<TableStamps> stamps;
    std::unique_ptr<CourtIO> io;
    std::unique_ptr<MonitoringLoop> loop;
    std::unique_ptr<UsbDevices> devices;
    SimulatedUsbBoard *sim = nullptr;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<RawConnection> statusRaw;
    std::vector<LogLine> log;
    std::function<void(int ms)> onWait;
};

inline void DeviceRig::addKeypad(const QString &computerName, int assigned)
{
    const auto codes = KeypadLayout::defaultCodes(assigned, KeypadLayout::Wiring::Direct);
    QStringList columns{QStringLiteral("\"Computer Name\""), QStringLiteral("\"Assigned\"")};
    QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
    QVariantList values{computerName, assigned};
    for (std::size_t i = 0; i < KeypadLayout::defaultColumns().size(); ++i) {
        columns << QLatin1Char('"') + KeypadLayout::defaultColumns()[i].toUpper() + QLatin1Char('"');
        marks << QStringLiteral("?");
        values << (codes ? (*codes)[i] : 0);
    }
    clubDb().exec(QStringLiteral("INSERT INTO \"KEYPADS\" (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u',')),
                  values);
}
