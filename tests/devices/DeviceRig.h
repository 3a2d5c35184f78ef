#pragma once

// One station on a real club folder (the shared club station: data module, configuration, status,
// change stamps) with its outputs, monitoring loop and USB devices over the simulated board. Its
// logbook lines are recorded, not written. Time moves only when the rig moves it; a bus cycle's
// 5 ms wait moves the clock and lets the event loop deliver the board's reports.

#include "courts/CourtIO.h"
#include "courts/MonitoringLoop.h"
#include "database/Dataset.h"
#include "devices/UsbDevices.h"
#include "platform/Clock.h"
#include "support/ClubStation.h"
#include "support/LogLines.h"
#include "support/RecordingJobs.h"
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
        node.reset();
        raw.reset();
        statusRaw.reset();
    }

    // Opens the club folder as this station (the master, or a slave) and loads the
    // configuration; the board stays unlisted until the first board check.
    void start(bool master = true, SimulatedUsbBoard::Model model = SimulatedUsbBoard::Model::Usb24)
    {
        masterRole = master;
        station.logbookSink = [this](const QString &text, int category) { log.push_back({text, category}); };
        station.waitMilliSec = [this](int ms) {
            clock.advanceMs(ms);
            if (onWait)
                onWait(ms);
            QCoreApplication::processEvents();
        };
        io = std::make_unique<CourtIO>(station, *data, *logbook, *status);
        io->attach(*loader);
        loop = std::make_unique<MonitoringLoop>(station, jobs);
        auto board = std::make_unique<SimulatedUsbBoard>(model);
        sim = board.get();
        devices = std::make_unique<UsbDevices>(station, *data, *io, *loop, std::move(board));
        devices->attach(*loader);
        ASSERT_TRUE(node->start());
        ASSERT_TRUE(data->KeyPadsTable().isActive());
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
    TestClub club{clock};
    // The station's role, given by start() and read when its data module opens.
    bool masterRole = true;
    std::unique_ptr<ClubStation> node = std::make_unique<ClubStation>(
        clock,
        [this] {
            SData::Options options = clubFolderOptions(club.path(), true);
            options.isLocalFolder = [this](const QString &) { return masterRole; };
            return options;
        }(),
        QString::fromLatin1(kName));
    // The rig's names for the station's parts.
    ScriptedDialogs &dialogs = node->dialogs;
    Station &station = node->station;
    std::unique_ptr<SData> &data = node->data;
    std::unique_ptr<Logbook> &logbook = node->logbook;
    std::unique_ptr<StationStatus> &status = node->status;
    std::unique_ptr<ConfigurationLoader> &loader = node->loader;
    std::unique_ptr<TableStamps> &stamps = node->stamps;
    RecordingJobs jobs;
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
