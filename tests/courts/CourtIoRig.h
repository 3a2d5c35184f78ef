/*
 * Runs one or two stations against a shared club folder on a single manual clock, so a test
 * controls time for all of them at once. Configuration rows are written straight into the courts
 * database before any station starts. Results are read back from the Status and Events tables over
 * separate raw connections. startMaster and startSlave build the stations, and TearDown releases
 * the slave before the master.
 */
#pragma once

// Stations with their outputs, inputs, time switches and doors on a real club folder, each with a
// simulated board, and the helpers the tests read the Status rows and the event log with.

#include "courts/CourtIO.h"
#include "database/Dataset.h"
#include "support/SimulatedIoBoard.h"
#include "platform/Clock.h"
#include "support/ClubStation.h"
#include "support/TestClub.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <memory>

// One station on the club folder with its board and court I/O, wired as the program wires them.
struct IoStation : ClubStation {
    IoStation(ManualClock &clock, const QString &folder, bool master, const QString &name)
        : ClubStation(clock, folder, master, name)
    {
        // The CourtIO is given references to the station's data, logbook and status and the
        // address of this board, so it must not outlive any of them.
        io = std::make_unique<CourtIO>(station, *data, *logbook, *status, &board);
        io->attach(*loader);
    }
    // This destructor body runs before ClubStation's members are destroyed, so resetting io here
    // releases the CourtIO while the data, logbook and status it refers to still exist.
    ~IoStation()
    {
        station.logbookSink = nullptr;
        io.reset();
    }

    CourtOutputs &out() { return io->outputs(); }
    TimeSwitches &timers() { return io->timeSwitches(); }
    DoorAccess &doors() { return io->doors(); }
    const CourtPanelsModel::State &panels() { return io->panels().state(); }

    SimulatedIoBoard board;
    std::unique_ptr<CourtIO> io;
};

class CourtIoTest : public ::testing::Test {
protected:
    static inline const QString kMaster = QStringLiteral("MASTER1");
    static inline const QString kSlave = QStringLiteral("SLAVE1");

    void SetUp() override
    {
        // If the club folder was not made, the test stops here and no connections are opened.
        ASSERT_TRUE(club.made());
        courts = std::make_unique<RawConnection>(club.courtsFile());
        status = std::make_unique<RawConnection>(club.statusFile());
    }
    void TearDown() override
    {
        slave.reset();
        master.reset();
    }

    IoStation &startMaster()
    {
        master = std::make_unique<IoStation>(clock, club.path(), true, kMaster);
        // A failed start prints every dialog text the station collected, one per line.
        EXPECT_TRUE(master->start()) << master->dialogs.texts().join('\n').toStdString();
        return *master;
    }
    IoStation &startSlave()
    {
        slave = std::make_unique<IoStation>(clock, club.path(), false, kSlave);
        EXPECT_TRUE(slave->start()) << slave->dialogs.texts().join('\n').toStdString();
        return *slave;
    }

    // Tuesday 2025-12-09 at the given time.
    static DateTime at(int h, int m, int s = 0)
    {
        // For example, at(19, 0) gives 19:00:00 on that date.
        return DateTime::fromDateAndTime(QDate(2025, 12, 9), QTime(h, m, s));
    }

    // --- configuration written before the stations start ---
    void addOutput(int bit, int assigned, const QString &computer = {})
    {
        // The bit is stored as given, including a negative value such as -3. An empty computer
        // name is stored as an empty string.
        courts->exec(QStringLiteral(
                         "INSERT INTO \"OUTPUTS\" (\"BIT\", \"Assigned\", \"Computer Name\") VALUES (?, ?, ?)"),
                     {bit, assigned, computer});
    }
    void addInput(int bit, int assigned, const QString &computer = {})
    {
        courts->exec(QStringLiteral(
                         "INSERT INTO \"INPUTS\" (\"BIT\", \"Assigned\", \"Computer Name\") VALUES (?, ?, ?)"),
                     {bit, assigned, computer});
    }
    void setCourt(int court, int relay, int overrideInput = 0, const QString &computer = {})
    {
        courts->exec(QStringLiteral("UPDATE \"COURTS\" SET \"Relay Output\" = ?, \"Override Input\" = ?, "
                                    "\"Computer Name\" = ? WHERE \"Id\" = ?"),
                     {relay, overrideInput, computer, court});
    }
    // A column of the TIMERS row of a weekday (3 = Tuesday).
    void setTimer(int weekday, const QString &column, const QString &value)
    {
        // The column name is spliced into the SQL while the value is bound. For example,
        // setTimer(3, "TIME_1_ON", "06:00") edits the Tuesday row.
        courts->exec(QStringLiteral("UPDATE \"TIMERS\" SET \"%1\" = ? WHERE \"Id\" = ?").arg(column), {value, weekday});
    }
    void addMember(int number, const QString &first, const QString &surname, int pin, bool blocked = false,
                   QVariant deleted = QVariant(QMetaType::fromType<double>()))
    {
        // Blocked is stored as 1 or 0. deleted defaults to a null double, so DelDate stays NULL
        // unless a value is passed.
        courts->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"First\", \"Surname\", \"S_Code\", "
                                    "\"Blocked\", \"DelDate\") VALUES (?, ?, ?, ?, ?, ?)"),
                     {number, first, surname, pin, blocked ? 1 : 0, deleted});
    }

    // --- reading the rows ---
    int statusValue(const QString &column, const QString &name, const QString &role)
    {
        // The row is chosen by computer name and role together. If no row matches, the empty
        // QVariant converts to 0.
        return status
            ->value(QStringLiteral("SELECT \"%1\" FROM \"Status\" WHERE \"Computer Name\" = ? AND \"Master\" = ?")
                        .arg(column),
                    {name, role})
            .toInt();
    }
    int masterOut(int n)
    {
        // The master's row has role "Master". For example, masterOut(2) reads the "Digital Out 2"
        // column.
        return statusValue(QStringLiteral("Digital Out %1").arg(n), kMaster, QStringLiteral("Master"));
    }
    int slaveOut(int n)
    {
        // The slave's outputs are read from its "Slave R" row.
        return statusValue(QStringLiteral("Digital Out %1").arg(n), kSlave, QStringLiteral("Slave R"));
    }
    QString courtLights()
    {
        // This reads the master's row only. The text holds one character per court, such as
        // "0001".
        return status->value(QStringLiteral("SELECT \"Court Lights\" FROM \"Status\" WHERE \"Master\" = 'Master'"))
            .toString();
    }

    // The member event log, oldest first, without the station prefix.
    QStringList events()
    {
        QStringList out;
        for (const QString &text :
             courts->strings(QStringLiteral("SELECT \"Description\" FROM \"Events\" ORDER BY \"Id\"")))
            out << text.mid(text.indexOf(QStringLiteral("] ")) + 2);
        return out;
    }
    QStringList eventNames()
    {
        return courts->strings(QStringLiteral("SELECT \"Name\" FROM \"Events\" ORDER BY \"Id\""));
    }
    QVariantList eventMembers()
    {
        return courts->column(QStringLiteral("SELECT \"Mem_No\" FROM \"Events\" ORDER BY \"Id\""));
    }
    // Only whole descriptions, after the prefix is removed, are counted.
    int countEvents(const QString &text) { return int(events().count(text)); }

    ManualClock clock{DateTime(46000.5)};  // Tuesday 2025-12-09 12:00
    // clock is declared before club, so it is constructed first and is ready when the club takes
    // it.
    TestClub club{clock};
    std::unique_ptr<RawConnection> courts;
    std::unique_ptr<RawConnection> status;
    std::unique_ptr<IoStation> master;
    std::unique_ptr<IoStation> slave;
};
