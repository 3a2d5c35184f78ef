// Stations of one club on one PostgreSQL database, as the club's PCs run it: the real program as
// master and as two slaves, each in a data folder of its own whose settings name the database and
// the master, and beside them two processes that run the stations' own money routines (payments
// through PostCharges, reversals through the office's AccountPayments) at the same time as the
// master charges its sessions. Afterwards every amount is in the ledger once and every balance is
// what its ledger rows add up to.

#include "courts/SessionCharging.h"
#include "database/ChangeNotices.h"
#include "office/AccountPayments.h"
#include "office/OfficeRig.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "support/HangBound.h"
#include "terminal/CourtBooking.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

const QString kProgram = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran");
const QString kSetup = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran-setup");
const QString kMasterName = QStringLiteral("CLUBPC1");
constexpr int kPayment = 5;      // a terminal payment's pay type
constexpr int kMemberShare = 1;  // a session's charge to its player
constexpr int kBookingFee = 9;   // a booking's fee
constexpr int kRounds = 60;

// The environment that makes this test program one station's money driver.
const char *const kDriverFolder = "TESSORAN_DRIVER_FOLDER";
const char *const kDriverStation = "TESSORAN_DRIVER_STATION";

// A station as the program builds it, without windows (the office's rig on the folder's
// settings), with the terminal's booking; its clock is set to the time of the run and moves with
// the waits it makes, which are real.
struct DriverStation {
    DriverStation(const QString &folder, const QString &name)
        : clock(DateTime::fromQDateTime(QDateTime::currentDateTime())), office(clock, folder, false, name)
    {
        office.station.waitMilliSec = [this](int ms) {
            QThread::msleep(ms);
            clock.advanceMs(ms);
        };
        charging = std::make_unique<SessionCharging>(office.station, *office.data, *office.logbook);
        charging->hooks().SetModifiedDate = [this](int id) { office.stamps->SetModifiedDate(id); };
        booking = std::make_unique<CourtBooking>(office.station, *office.data, *office.logbook, *charging);
        booking->hooks().SetModifiedDate = [this](int id) { office.stamps->SetModifiedDate(id); };
    }
    ~DriverStation()
    {
        booking.reset();
        charging.reset();
    }

    ManualClock clock;
    OfficeStation office;
    std::unique_ptr<SessionCharging> charging;
    std::unique_ptr<CourtBooking> booking;
};

// One station's share of the work, run in a process of its own by the test below: payments to
// members picked at random, and between them reversals of every ledger row not yet reversed (the
// other station and the master reverse and charge the same rows at the same time). It prints what
// it did: "paid N", "reversed N", "failed N" (writes refused, nothing of them kept), and whether
// it saw the master's heartbeat.
TEST(StationDriver, PaysAndReversesOnTheClubDatabase)
{
    const QString folder = qEnvironmentVariable(kDriverFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by Stations.OnOneServerChargeAndReverseEveryAmountOnce";
    DriverStation driver(folder, qEnvironmentVariable(kDriverStation));
    OfficeStation &s = driver.office;
    ASSERT_TRUE(s.start());
    ASSERT_FALSE(s.station.isMaster);
    s.station.CurrentUser.Name = s.station.stationName;

    const QSqlDatabase db = s.data->ADOConnection();
    QList<int> members;
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT CAST(\"Mem_No\" AS INTEGER) FROM \"CLUBLIST\" ORDER BY \"Mem_No\"")));
        while (q.next())
            members << q.value(0).toInt();
    }
    ASSERT_FALSE(members.isEmpty());
    int paid = 0, reversed = 0, booked = 0, failed = 0;
    QRandomGenerator random(quint32(::getpid()));
    for (int round = 0; round < kRounds; ++round) {
        try {
            const int member = members[int(random.bounded(qsizetype(members.size())))];
            const double amount = double(random.bounded(1, 5000)) / 100.0;
            if (driver.charging->PostCharges(member, 0, amount, kPayment, 0, s.station.stationName, true,
                                             driver.clock.now()))
                ++paid;
        } catch (const DatabaseError &) {
            ++failed;
        }
        if (round % 3 == 1) {
            // Tomorrow's slots in the same order on both stations: the two go for the same slot.
            try {
                const int member = members[int(random.bounded(qsizetype(members.size())))];
                if (driver.booking->LoadMember(member)) {
                    driver.booking->SetBookingSheet(driver.clock.now().date().addDays(1));
                    const int rows = int(driver.booking->rows().size());
                    const int slot = round / 3;
                    if (rows > 0
                        && driver.booking->ServiceEnter(slot / 4 % rows, slot % 4 + 1)
                               == BookingMessage::BookingComplete)
                        ++booked;
                    driver.booking->CloseSheet();
                }
            } catch (const DatabaseError &) {
                ++failed;
            }
        }
        if (round % 5 == 4) {
            std::vector<qint64> ids;
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT \"Id\" FROM \"LightsAccount\" WHERE \"Type\" < 20 "
                                  "AND COALESCE(\"Reversed\", 0) = 0 ORDER BY \"Id\""));
            while (q.next())
                ids.push_back(q.value(0).toLongLong());
            try {
                reversed += s.office->payments().ReverseLightsRows(ids, s.station.stationName).Reversed;
            } catch (const DatabaseError &) {
                ++failed;
            }
        }
    }
    // The master's heartbeat, as a slave watches it (every second check reads the master's row).
    waitUntil(
        [&s] {
            s.status->CheckMasterStatus();
            return s.station.MasterOnline;
        },
        false, 500);
    printf("paid %d\nreversed %d\nbooked %d\nfailed %d\nmaster %s\n", paid, reversed, booked, failed,
           s.station.MasterOnline ? "online" : "offline");
    fflush(stdout);
}

int countContaining(const QStringList &rows, const QString &text)
{
    return int(rows.filter(text).size());
}

// One figure of a driver's output ("paid 12" -> 12).
int figure(const QString &output, const QString &name)
{
    for (const QString &line : output.split(u'\n'))
        if (line.startsWith(name + u' '))
            return line.mid(name.size() + 1).trimmed().toInt();
    return -1;
}

TEST(Stations, OnOneServerChargeAndReverseEveryAmountOnce)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "stations share a database on PostgreSQL";
    if (::geteuid() != 0)
        GTEST_SKIP() << "the stations' computer names need a host-name namespace (superuser)";
    TestPostgresDatabase database;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const PostgresServer server = database.server();

    // The club, made with its master named; the slaves' folders hold the same settings file.
    const QStringList names = {kMasterName, QStringLiteral("CLUBPC2"), QStringLiteral("CLUBPC3")};
    QStringList folders;
    for (const QString &name : names)
        folders << dir.filePath(name);
    {
        QProcess setup;
        setup.start(kSetup, {folders[0], QStringLiteral("--demo"), QStringLiteral("--password-stdin"),
                             QStringLiteral("--postgres"),
                             QStringLiteral("%1:%2/%3").arg(server.host).arg(server.port).arg(server.name),
                             QStringLiteral("--user"), server.user, QStringLiteral("--master"), kMasterName});
        ASSERT_TRUE(startedInTime(setup));
        setup.write("club-secret\n");
        setup.closeWriteChannel();
        ASSERT_TRUE(finishedInTime(setup));
        ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    }
    for (int i = 1; i < folders.size(); ++i) {
        ASSERT_TRUE(QDir().mkpath(folders[i]));
        ASSERT_TRUE(QFile::copy(folders[0] + QStringLiteral("/") + DatabaseLocation::kSettingsFileName,
                                folders[i] + QStringLiteral("/") + DatabaseLocation::kSettingsFileName));
    }
    RawConnection courts(folders[0] + QStringLiteral("/Courts.db"));
    RawConnection status(folders[0] + QStringLiteral("/Status.db"));
    auto logbook = [&] {
        return courts.strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    };

    // The three stations, each on a computer of its own name.
    std::vector<std::unique_ptr<QProcess>> stations;
    for (int i = 0; i < names.size(); ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString tmp = dir.filePath(QStringLiteral("tmp") + QString::number(i));
        QDir().mkpath(tmp);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folders[i]);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral("unshare"),
                 {QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("hostname \"$1\" && exec \"$2\""), QStringLiteral("sh"), names[i], kProgram});
        ASSERT_TRUE(startedInTime(*p));
        stations.push_back(std::move(p));
        // The master first: the slaves find its row.
        waitUntil(
            [&] {
                return stations.back()->state() != QProcess::Running
                       || countContaining(logbook(), QStringLiteral("] Start monitoring loop")) >= i + 1;
            },
            false, 100);
        ASSERT_EQ(countContaining(logbook(), QStringLiteral("] Start monitoring loop")), i + 1)
            << names[i].toStdString();
    }
    const QStringList rows = logbook();
    EXPECT_EQ(countContaining(rows,
                              QStringLiteral("[") + kMasterName + QStringLiteral("] Application activate - [Master]")),
              1)
        << rows.join(u'\n').toStdString();
    for (int i = 1; i < names.size(); ++i)
        EXPECT_EQ(countContaining(rows,
                                  QStringLiteral("[") + names[i] + QStringLiteral("] Application activate - [Slave]")),
                  1)
            << names[i].toStdString();

    // The demo club's own day goes on under the master: its lunchtime walk-in or a booked slot
    // may be on a court when the test runs, and the walk-ins below would wait behind it. Its
    // sessions end now, the waiting ones are cancelled and no further slot lights itself; the
    // master ends and charges them before the money is counted.
    {
        const double now = DateTime::fromQDateTime(QDateTime::currentDateTime()).days();
        const QString open = QStringLiteral("\"Active\" IN (0, 1, 3, 4)");
        courts.exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"AutoCode1\" = 0, \"AutoCode2\" = 0, \"AutoCode3\" = 0, "
                                   "\"AutoCode4\" = 0 WHERE \"Date\" >= ?"),
                    {std::floor(now)});
        courts.exec(QStringLiteral("UPDATE \"CourtUsage\" SET \"Active\" = 9 WHERE ") + open
                        + QStringLiteral(" AND \"Date\" > ?"),
                    {now});
        courts.exec(QStringLiteral("UPDATE \"CourtUsage\" SET \"End Date\" = ? WHERE ") + open
                        + QStringLiteral(" AND \"End Date\" > ?"),
                    {now, now});
        courts.exec(QStringLiteral("UPDATE \"Tables\" SET \"Last Modified\" = ? WHERE \"Id\" = 23"), {now});
        ChangeNotices::announce(courts.db(), ChangeNotices::Topic::Stamps);
        ChangeNotices::announce(courts.db(), ChangeNotices::Topic::Bookings);
        const QString stillOpen = QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE ") + open;
        waitUntil([&] { return courts.value(stillOpen).toInt() == 0; }, false, 200);
        ASSERT_EQ(courts.value(stillOpen).toInt(), 0);
    }

    // The starting point of the money.
    const qint64 ledgerBase =
        courts.value(QStringLiteral("SELECT COALESCE(MAX(\"Id\"), 0) FROM \"LightsAccount\"")).toLongLong();
    const QString reversedRows = QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Reversed\" = 1");
    const int reversedBefore = courts.value(reversedRows).toInt();
    const qint64 usageBase =
        courts.value(QStringLiteral("SELECT COALESCE(MAX(\"Id\"), 0) FROM \"CourtUsage\"")).toLongLong();
    std::map<int, double> before;
    {
        QSqlQuery q(courts.db());
        ASSERT_TRUE(
            q.exec(QStringLiteral("SELECT CAST(\"Mem_No\" AS INTEGER), COALESCE(\"S_Credit\", 0) FROM \"CLUBLIST\"")));
        while (q.next())
            before[q.value(0).toInt()] = q.value(1).toDouble();
    }
    ASSERT_FALSE(before.empty());

    // Walk-in sessions as a terminal writes them (pending, due now, a few seconds long), for the
    // master to start, end and charge while the other stations pay and reverse.
    const int sessions = 8;
    {
        const double start = DateTime::fromQDateTime(QDateTime::currentDateTime()).days();
        auto member = before.begin();
        for (int i = 0; i < sessions; ++i, ++member) {
            if (member == before.end())
                member = before.begin();
            const double minutes = 0.05 + 0.01 * i;
            courts.exec(QStringLiteral(
                            "INSERT INTO \"CourtUsage\" (\"Date\", \"Mem_No\", \"Court\", \"Charge\", \"Minutes\", "
                            "\"Active\", \"Name\", \"Auto\", \"Visitor\", \"Split\", \"End Date\", \"Period\", "
                            "\"Visitor2\", \"Visitor3\") VALUES (?, ?, ?, 0, ?, 0, ?, 0, 0, 0, ?, 1, 0, 0)"),
                        {start, double(member->first), i % 4 + 1, minutes,
                         QStringLiteral("Member %1").arg(member->first), start + minutes / 1440.0});
        }
        courts.exec(QStringLiteral("UPDATE \"Tables\" SET \"Last Modified\" = ? WHERE \"Id\" = 23"),
                    {DateTime::fromQDateTime(QDateTime::currentDateTime()).days()});
        // As a station's stamp does, it is announced to the stations.
        ChangeNotices::announce(courts.db(), ChangeNotices::Topic::Stamps);
    }

    // Two stations' money routines at once, each in a process of its own on a slave's folder.
    std::vector<std::unique_ptr<QProcess>> drivers;
    for (int i = 1; i < names.size(); ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDriverFolder), folders[i]);
        env.insert(QString::fromLatin1(kDriverStation), names[i] + QStringLiteral("D"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StationDriver.*")});
        ASSERT_TRUE(startedInTime(*p));
        drivers.push_back(std::move(p));
    }
    int paid = 0, reversed = 0, booked = 0;
    for (auto &p : drivers) {
        ASSERT_TRUE(finishedInTime(*p));
        const QString out = QString::fromLocal8Bit(p->readAllStandardOutput());
        EXPECT_EQ(p->exitCode(), 0) << out.toStdString() << p->readAllStandardError().toStdString();
        ASSERT_GE(figure(out, QStringLiteral("paid")), 0) << out.toStdString();
        paid += figure(out, QStringLiteral("paid"));
        reversed += figure(out, QStringLiteral("reversed"));
        booked += figure(out, QStringLiteral("booked"));
        EXPECT_EQ(figure(out, QStringLiteral("failed")), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("master online"))) << out.toStdString();
    }
    printf("%d payments, %d reversals, %d bookings by the two stations\n", paid, reversed, booked);
    EXPECT_GT(paid, 0);
    EXPECT_GT(reversed, 0);
    EXPECT_GT(booked, 0);

    // The master ends the sessions and charges them.
    const QString open =
        QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Id\" > ? AND \"Active\" IN (0, 1, 3, 4)");
    waitUntil([&] { return stations[0]->state() != QProcess::Running || courts.value(open, {usageBase}).toInt() == 0; },
              false, 200);
    EXPECT_EQ(courts.value(open, {usageBase}).toInt(), 0);

    // Every station still runs, and each slave keeps its own row going.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(stations[i]->state(), QProcess::Running) << names[i].toStdString();
    // A slave's row says "Closed" while the master holds the database for itself (its close and
    // backup, which may fall in this stretch); once the master shares it again, each slave
    // reopens and says so at its next heartbeat.
    const QString slaveWord =
        QStringLiteral("SELECT \"Status\" FROM \"Status\" WHERE \"Computer Name\" = ? AND \"Master\" = 'Slave W'");
    const auto allOpen = [&] {
        for (int i = 1; i < names.size(); ++i)
            if (status.value(slaveWord, {names[i]}).toString() != QStringLiteral("Open"))
                return false;
        return true;
    };
    waitUntil(allOpen, false, 200);
    for (int i = 1; i < names.size(); ++i)
        EXPECT_EQ(status.value(slaveWord, {names[i]}).toString(), QStringLiteral("Open"))
            << names[i].toStdString() << "\n"
            << logbook().filter(QStringLiteral("[") + names[i] + QStringLiteral("]")).join(u'\n').toStdString();
    for (auto &p : stations) {
        p->terminate();
        EXPECT_TRUE(finishedInTime(*p));
    }

    // Every payment once; every reversed row reversed once, by one reversal.
    const qint64 base = ledgerBase;
    EXPECT_EQ(courts
                  .value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Id\" > ? AND \"Type\" = ?"),
                         {base, kPayment})
                  .toInt(),
              paid);
    EXPECT_EQ(
        courts
            .value(QStringLiteral(
                       "SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Id\" > ? AND \"Type\" > 20 AND \"Type\" < 40"),
                   {base})
            .toInt(),
        reversed);
    EXPECT_EQ(courts.value(reversedRows).toInt() - reversedBefore, reversed);
    // Every slot booked once, with its fee once.
    EXPECT_EQ(courts
                  .value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Id\" > ? AND \"Type\" = ?"),
                         {base, kBookingFee})
                  .toInt(),
              booked);
    // Every session ended is charged once to its player.
    EXPECT_EQ(courts
                  .value(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Id\" > ? AND \"Active\" = 2"),
                         {usageBase})
                  .toInt(),
              sessions);
    const QString charged = QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Id\" > ? AND \"Type\" = ?");
    EXPECT_EQ(courts.value(charged, {base, kMemberShare}).toInt(), sessions);
    // Each balance moved by what its ledger rows add up to, and its last row carries it.
    for (const auto &[member, credit] : before) {
        const double after =
            courts
                .value(QStringLiteral("SELECT COALESCE(\"S_Credit\", 0) FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"),
                       {double(member)})
                .toDouble();
        const double ledger = courts
                                  .value(QStringLiteral("SELECT COALESCE(SUM(\"Amount\"), 0) FROM \"LightsAccount\" "
                                                        "WHERE \"Id\" > ? AND \"Mem_No\" = ?"),
                                         {base, double(member)})
                                  .toDouble();
        EXPECT_NEAR(after - credit, ledger, 0.004) << "member " << member;
        const QVariant last =
            courts.value(QStringLiteral("SELECT \"Balance\" FROM \"LightsAccount\" WHERE \"Mem_No\" = ? "
                                        "ORDER BY \"Id\" DESC LIMIT 1"),
                         {double(member)});
        if (last.isValid()) {
            EXPECT_NEAR(last.toDouble(), after, 0.004) << "member " << member;
        }
    }
}

}  // namespace
