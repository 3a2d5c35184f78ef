#pragma once

// A station on a real club folder with the court session parts wired as the program wires them:
// its data module, configuration, change stamps (every post through UsageTable reads the session
// query again), logbook and event log in the database, the session records, the session check,
// the charging and the slave panels. The lights calls are recorded. Time moves only when the test
// moves it.

#include "courts/CourtCaptions.h"
#include "courts/CourtSessions.h"
#include "courts/SessionCharging.h"
#include "courts/SessionCheck.h"
#include "courts/SlaveCourts.h"
#include "station/ConfigurationLoader.h"
#include "database/Dataset.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "station/StationStatus.h"
#include "station/TableStamps.h"
#include "platform/Clock.h"
#include "platform/RemoteTime.h"
#include "support/ClubStation.h"
#include "support/PrintQString.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct LightsCall {
    int court;
    bool state;
    bool flash;
    bool operator==(const LightsCall &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const LightsCall &c)
{
    return os << "{" << c.court << "," << c.state << "," << c.flash << "}";
}

struct SessionStation : ClubStation {
    SessionStation(ManualClock &clock, const QString &folder, bool master, const QString &name)
        : ClubStation(clock, folder, master, name), clock(clock)
    {
        data->hooks().updateDownTime = [this] { status->UpdateDownTime(); };
        charging = std::make_unique<SessionCharging>(station, *data, *logbook);
        charging->hooks().SetModifiedDate = [this](int id) { stamps->SetModifiedDate(id); };
        charging->hooks().ShowErrorPanel = [this](const QString &text, int seconds) {
            errorPanel << text;
            errorSeconds = seconds;
        };
        sessions = std::make_unique<CourtSessions>(station, *data, *logbook);
        sessions->hooks().LogonReset = [this](bool full) { logonResets.push_back(full); };
        sessions->hooks().SetModifiedDate = [this](int id) { stamps->SetModifiedDate(id); };
        check = std::make_unique<SessionCheck>(station, *data, *logbook, *sessions, *charging, captions);
        check->hooks().SwitchLights = [this](int court, bool state, bool flash) {
            lights.push_back({court, state, flash});
            if (!flash)
                station.courts[std::size_t(court - 1)].LightsOn = state;
        };
        slave = std::make_unique<SlaveCourts>(station, *data, captions);
    }

    ~SessionStation()
    {
        station.logbookSink = nullptr;
        check.reset();
        sessions.reset();
        charging.reset();
        slave.reset();
    }

    // The station's start; the session query on today.
    bool start()
    {
        if (!ClubStation::start())
            return false;
        rollOver();
        return true;
    }

    // What the monitoring loop does when the day changes.
    void rollOver()
    {
        check->ClearUsageBookmarks();
        data->SetUsageQueryDay(clock.now().dayNumber());
    }

    // One session pass of the master a second (and a little) after the last.
    void pass(double seconds = 1.001)
    {
        clock.advanceSeconds(seconds);
        check->CheckSessions();
    }

    ManualClock &clock;
    CourtCaptions captions;
    std::unique_ptr<SessionCharging> charging;
    std::unique_ptr<CourtSessions> sessions;
    std::unique_ptr<SessionCheck> check;
    std::unique_ptr<SlaveCourts> slave;

    std::vector<LightsCall> lights;
    QStringList errorPanel;
    int errorSeconds = 0;
    std::vector<bool> logonResets;
};

// A club folder with a tariff on court 1 (0.50 a minute at period 1, 1.00 at period 2, visitors
// 0.10 and 0.20), a 40-minute default duration, and three members.
class SessionTest : public ::testing::Test {
protected:
    static constexpr double kToday = 46000;  // 2025-12-09, a Tuesday
    static constexpr int kAnn = 1001;
    static constexpr int kBob = 1002;
    static constexpr int kCat = 1003;

    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        raw->exec(
            "UPDATE \"COURTS\" SET \"RATEPMIN1\" = 0.5, \"RATEPMIN2\" = 1.0, \"VISITOR1\" = 0.1, \"VISITOR2\" = 0.2, "
            "\"Default Duration\" = 40, \"No Of Opponents\" = 1 WHERE \"Id\" = 1");
        raw->exec("UPDATE \"Setup\" SET \"DEADTIME\" = 10, \"MULTI_SOT\" = 0");
        addMember(kAnn, "Ann", "Archer", 100.0, 0.0, 10.0);
        addMember(kBob, "Bob", "Baker", 50.0, 0.0, 0.0);
        addMember(kCat, "Cat", "Cole", 5.0, 0.0, 0.0);
    }
    void TearDown() override
    {
        slave.reset();
        master.reset();
        raw.reset();
    }

    void addMember(int memNo, const char *first, const char *surname, double credit, double minCredit, double discount)
    {
        raw->exec(
            "INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"First\", \"Surname\", \"S_Credit\", \"Min_Credit\", \"S_Discount\") "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {memNo, first, surname, credit, minCredit, discount});
    }

    SessionStation &startMaster()
    {
        master = std::make_unique<SessionStation>(clock, club.path(), true, QStringLiteral("MASTER1"));
        EXPECT_TRUE(master->start()) << master->dialogs.texts().join('\n').toStdString();
        return *master;
    }
    SessionStation &startSlave()
    {
        slave = std::make_unique<SessionStation>(clock, club.path(), false, QStringLiteral("SLAVE1"));
        EXPECT_TRUE(slave->start()) << slave->dialogs.texts().join('\n').toStdString();
        return *slave;
    }

    // A CourtUsage row as another station's terminal writes it; returns its Id.
    qint64 addUsage(int court, int active, double start, double minutes, int memNo, const QString &name, int period = 1,
                    int visitor1 = 0, bool split = false)
    {
        raw->exec(
            "INSERT INTO \"CourtUsage\" (\"Court\", \"Active\", \"Date\", \"End Date\", \"Minutes\", \"Mem_No\", "
            "\"Name\", \"Period\", \"Visitor\", \"Visitor2\", \"Visitor3\", \"Split\", \"Auto\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, 0)",
            {court, active, start, start + minutes / 1440.0, minutes, memNo, name, period, visitor1, split ? 1 : 0});
        return raw->value("SELECT MAX(\"Id\") FROM \"CourtUsage\"").toLongLong();
    }
    QVariant usage(qint64 id, const char *column)
    {
        return raw->value(
            QStringLiteral("SELECT \"%1\" FROM \"CourtUsage\" WHERE \"Id\" = ?").arg(QLatin1String(column)), {id});
    }
    double credit(int memNo)
    {
        return raw->value("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?", {memNo}).toDouble();
    }
    // The member's ledger rows as "type:amount:balance".
    QStringList ledger(int memNo)
    {
        QStringList out;
        QSqlQuery q(raw->db());
        q.prepare(
            "SELECT \"Type\", \"Amount\", \"Balance\" FROM \"LightsAccount\" WHERE \"Mem_No\" = ? ORDER BY \"Id\"");
        q.addBindValue(memNo);
        q.exec();
        while (q.next())
            out << QStringLiteral("%1:%2:%3")
                       .arg(q.value(0).toInt())
                       .arg(q.value(1).toDouble(), 0, 'f', 2)
                       .arg(q.value(2).toDouble(), 0, 'f', 2);
        return out;
    }
    QStringList events() { return raw->strings("SELECT \"Description\" FROM \"Events\" ORDER BY \"Id\""); }
    QStringList logLines() { return raw->strings("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""); }
    static bool anyContains(const QStringList &lines, const QString &part)
    {
        for (const QString &l : lines)
            if (l.contains(part))
                return true;
        return false;
    }
    // Makes every insert into a table fail, as a full disk or a broken file would.
    void breakInserts(const char *table)
    {
        raw->refuseWrites(QStringLiteral("broken_%1").arg(QLatin1String(table)), QStringLiteral("INSERT"),
                          QLatin1String(table), RawConnection::Fault::DiskFailing);
    }
    void repairInserts(const char *table)
    {
        raw->allowWrites(QStringLiteral("broken_%1").arg(QLatin1String(table)), QLatin1String(table));
    }

    static double at(int hour, int minute, double day = kToday) { return day + (hour * 60 + minute) / 1440.0; }

    ManualClock clock{DateTime(at(12, 0))};
    TestClub club{clock};
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<SessionStation> master;
    std::unique_ptr<SessionStation> slave;
};
