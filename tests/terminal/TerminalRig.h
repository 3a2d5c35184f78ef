#pragma once

// The court terminal on a real demo club: the club folder made by ClubFolderCreator (with its
// demo members), opened by one master station with its configuration loaded, the logbook, the
// session records and their charging, and the terminal's LogonController on timers that run on the
// test's ManualClock. Shared by the terminal's logic tests and the log-on window's tests.
//
// Demo members (number, PIN, lights balance): Adams 10001 4711 120.00, Brown 20001 5823 85.50,
// Clarke 30001 6934 40.00 (junior, no peak access), Evans 50001 8157 15.00, Green 70001 3579
// 200.00, Hughes 80001 2468 0.00. Courts 1 to 4: "Centre", "Glass", "East", "West", 0.10 per
// minute off peak.

#include "courts/CourtCaptions.h"
#include "courts/CourtSessions.h"
#include "courts/SessionCharging.h"
#include "courts/SessionCheck.h"
#include "database/ClubFolderCreator.h"
#include "support/ClockTimers.h"
#include "support/ClubStation.h"
#include "support/TestClub.h"
#include "terminal/LogonController.h"
#include "terminal/SessionRequest.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TerminalRig : public ::testing::Test {
protected:
    static constexpr int kAdams = 10001;
    static constexpr int kBrown = 20001;
    static constexpr int kClarke = 30001;
    static constexpr int kEvans = 50001;
    static constexpr int kGreen = 70001;
    static constexpr int kHughes = 80001;

    void SetUp() override
    {
        ASSERT_TRUE(folder.made());
        club = std::make_unique<RawConnection>(folder.courtsFile());
    }
    void TearDown() override
    {
        controller.reset();
        check.reset();
        sessions.reset();
        charging.reset();
        node.reset();
        club.reset();
    }

    // Opens the club as the master station "TERMINAL1" with the terminal joined up. Change the
    // club's rows (setup(), member()) before, or call reload() after.
    void openStation()
    {
        station.waitMilliSec = [this](int ms) { timers.advanceMs(ms); };
        station.CurrentUser = TUser{4, QStringLiteral("Logon"), true, 0, DateTime()};
        ASSERT_TRUE(node->start());
        ASSERT_TRUE(data->ClublistTable().isActive());
        station.parameters.LogProgress = true;

        charging = std::make_unique<SessionCharging>(station, *data, *logbook);
        sessions = std::make_unique<CourtSessions>(station, *data, *logbook);
        check = std::make_unique<SessionCheck>(station, *data, *logbook, *sessions, *charging, captions);
        controller =
            std::make_unique<LogonController>(station, *data, *logbook, *charging, *sessions, timers.factory());
        charging->hooks().ShowErrorPanel = [this](const QString &text, int seconds) {
            controller->ShowErrorPanel(text, seconds, true, LogonController::kMessageLeft, LogonController::kMessageTop,
                                       false);
        };
        sessions->hooks().LogonReset = [this](bool full) { controller->LogonReset(full); };
    }

    // The Setup row and a member's row, written behind the station's back (before openStation,
    // or followed by reload()).
    void setup(const QString &column, const QVariant &value) { club->setSetup(column, value); }
    void member(int memberNo, const QString &column, const QVariant &value)
    {
        club->setMember(memberNo, column, value);
    }
    // The configuration and the register read again.
    void reload()
    {
        data->SetupTable().refreshTable();
        loader->SetupParameters();
        station.parameters.LogProgress = true;
        data->ClublistTable().refreshTable();
    }

    // The member events written, without their station prefix, oldest first.
    QStringList events()
    {
        QStringList out;
        for (const QString &line :
             club->strings(QStringLiteral("SELECT \"Description\" FROM \"Events\" ORDER BY \"Id\"")))
            out << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        return out;
    }
    QStringList eventsOf(int memberNo)
    {
        QStringList out;
        for (const QString &line :
             club->strings(QStringLiteral(
                               "SELECT \"Description\" FROM \"Events\" WHERE \"Mem_No\" = ? ORDER BY \"Id\""),
                           {memberNo}))
            out << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        return out;
    }
    // Whether the member's events hold the text (a long text as far as the log's column takes it).
    bool logged(int memberNo, const QString &text)
    {
        for (const QString &line : eventsOf(memberNo))
            if (line == text || (line.size() >= 40 && text.startsWith(line)))
                return true;
        return false;
    }
    int usageRows() { return club->value(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\"")).toInt(); }

    // A booking slot of today on every court from `start` for 40 minutes with a period code for
    // court 1 (the other courts get period 1).
    void bookingSlot(int startMinute, int periodCourt1)
    {
        const double start = clock.now().date().days() + startMinute / 1440.0;
        QString columns = QStringLiteral("\"Date\", \"BookMade\"");
        QString marks = QStringLiteral("?, ?");
        QVariantList values{clock.now().date().days(), 0};
        for (int c = 1; c <= 10; ++c) {
            columns +=
                QStringLiteral(", \"StartTime%1\", \"PlayerNo_%1\", \"PlayName_%1\", \"BookCode%1\", \"AutoCode%1\"")
                    .arg(c);
            marks += QStringLiteral(", ?, ?, ?, ?, ?");
            values << start << 0 << QString() << (c == 1 ? periodCourt1 : 1) << 0;
        }
        club->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (%1) VALUES (%2)").arg(columns, marks), values);
        data->BookFileTable().refreshTable();
    }

    ManualClock clock{DateTime(46000.5)};  // Tuesday 2025-12-09 12:00:00
    ClockTimers timers{clock};
    TestClub folder{clock, true};
    // The station "TERMINAL1", opened by openStation(); the rig's names for its parts.
    std::unique_ptr<ClubStation> node =
        std::make_unique<ClubStation>(clock, folder.path(), true, QStringLiteral("TERMINAL1"));
    ScriptedDialogs &dialogs = node->dialogs;
    Station &station = node->station;
    std::unique_ptr<SData> &data = node->data;
    std::unique_ptr<ConfigurationLoader> &loader = node->loader;
    std::unique_ptr<Logbook> &logbook = node->logbook;
    CourtCaptions captions;
    std::unique_ptr<RawConnection> club;
    std::unique_ptr<SessionCharging> charging;
    std::unique_ptr<CourtSessions> sessions;
    std::unique_ptr<SessionCheck> check;
    std::unique_ptr<LogonController> controller;
};
