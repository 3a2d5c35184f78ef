// Two court terminals on one club, the master's and a slave's, each with its own data module,
// change stamps, session records and option menu, wired as the program wires them. A station reads
// another station's booking-slot changes only at its next check of the change stamps, seconds
// later; every test here acts inside that window, and the slot marks a session holds must follow
// the session whatever the acting station's own slot table still shows.

#include "courts/BookFileRow.h"
#include "courts/BookingSlots.h"
#include "courts/CourtSessions.h"
#include "courts/SessionCharging.h"
#include "terminal/FakeLogonView.h"
#include "terminal/LogonController.h"
#include "terminal/MemberOptions.h"

#include "support/ClockTimers.h"
#include "support/PrintQString.h"
#include "support/ClubStation.h"
#include "support/TestClub.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kAdams = 10001;  // PIN 4711
constexpr int kBrown = 20001;  // PIN 5823

struct TerminalStation : ClubStation {
    TerminalStation(ManualClock &clock, ClockTimers &timers, const QString &folder, bool master, const QString &name)
        : ClubStation(clock, folder, master, name)
    {
        station.CurrentUser = TUser{4, QStringLiteral("Logon"), true, 0, DateTime()};
        charging = std::make_unique<SessionCharging>(station, *data, *logbook);
        charging->hooks().SetModifiedDate = [this](int id) { stamps->SetModifiedDate(id); };
        sessions = std::make_unique<CourtSessions>(station, *data, *logbook);
        sessions->hooks().SetModifiedDate = [this](int id) { stamps->SetModifiedDate(id); };
        sessions->hooks().LogonReset = [this](bool full) { controller->LogonReset(full); };
        controller =
            std::make_unique<LogonController>(station, *data, *logbook, *charging, *sessions, timers.factory());
        options = std::make_unique<MemberOptions>(*controller, station, *data, *sessions);
        options->attach();
        view = std::make_unique<FakeLogonView>(*controller);
    }
    ~TerminalStation()
    {
        station.logbookSink = nullptr;
        view.reset();
        options.reset();
        controller.reset();
        sessions.reset();
        charging.reset();
    }

    bool start()
    {
        if (!ClubStation::start())
            return false;
        data->SetUsageQueryDay(station.clock().now().dayNumber());
        return true;
    }
    // What the station's windows read of its slot table between two checks of the stamps.
    void readsItsSlots() { BookFileRow::ReadAll(data->BookFileTable()); }

    // The member at this terminal: his number and PIN on the keypad, then the option menu.
    void logOn(int memberNo, const QString &pin)
    {
        controller->KeypadLogon();
        typeEnter(QString::number(memberNo));
        typeEnter(pin);
        ASSERT_EQ(view->focus, LogonItem::MemberOptionsList);
    }
    void choose(const QString &entry)
    {
        const qsizetype index = options->entries().indexOf(entry);
        ASSERT_GE(index, 0) << entry.toStdString() << " not in " << options->entries().join(u'|').toStdString();
        ASSERT_EQ(view->focus, LogonItem::MemberOptionsList);
        view->setCurrentRow(LogonItem::MemberOptionsList, int(index));
        view->enter();
    }
    void typeEnter(const QString &text)
    {
        view->retype(text);
        view->enter();
    }
    // A walk-in on a court at a time of today ("HH:MM") for 40 minutes.
    void askWalkIn(const QString &court, const QString &start)
    {
        choose(QStringLiteral("Courts Lights - ") + court);
        typeEnter(start);
        typeEnter(QStringLiteral("40"));
    }
    void logOff() { view->escape(); }

    std::unique_ptr<SessionCharging> charging;
    std::unique_ptr<CourtSessions> sessions;
    std::unique_ptr<LogonController> controller;
    std::unique_ptr<MemberOptions> options;
    std::unique_ptr<FakeLogonView> view;
};

class TwoTerminalSlotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Crt_Access\" = '1,2,3,4'"));
        master = std::make_unique<TerminalStation>(clock, timers, club.path(), true, QStringLiteral("TERMINAL1"));
        ASSERT_TRUE(master->start());
        // Today's slots from the demo's pattern: 40 minutes each, one at 12:00.
        ASSERT_GT(BookingSlots(master->station, *master->data, *master->logbook).CheckBookingData(), 0);
        master->data->BookFileTable().refreshTable();
        slave = std::make_unique<TerminalStation>(clock, timers, club.path(), false, QStringLiteral("TERMINAL2"));
        ASSERT_TRUE(slave->start());
    }
    void TearDown() override
    {
        slave.reset();
        master.reset();
        raw.reset();
    }

    // Court c's slot of today at 12:00 as "member:flags".
    QString noonSlot(int court)
    {
        return raw
            ->value(QStringLiteral(
                        "SELECT CAST(COALESCE(\"PlayerNo_%1\", 0) AS INTEGER) || ':' || COALESCE(\"AutoCode%1\", 0) "
                        "FROM \"BOOKFILE\" WHERE ABS(\"StartTime1\" - ?) < 0.00001")
                        .arg(court),
                    {clock.now().date().days() + 0.5})
            .toString();
    }
    QString session(int memberNo)
    {
        return raw
            ->value(QStringLiteral("SELECT \"Court\" || ':' || \"Active\" FROM \"CourtUsage\" WHERE \"Mem_No\" = ? "
                                   "ORDER BY \"Id\" DESC"),
                    {memberNo})
            .toString();
    }

    ManualClock clock{DateTime(46000.5)};  // Tuesday 2025-12-09 12:00:00
    ClockTimers timers{clock};
    TestClub club{clock, true};
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<TerminalStation> master;
    std::unique_ptr<TerminalStation> slave;
};

}  // namespace

// A walk-in asked for at the master is moved and then cancelled at the slave moments later: its
// slot mark goes with it each time, though the slave's table has not heard of the mark yet.
TEST_F(TwoTerminalSlotsTest, APendingSessionMovedOrCancelledAtTheOtherStationTakesItsSlotMarkAlong)
{
    slave->readsItsSlots();
    master->logOn(kAdams, QStringLiteral("4711"));
    master->askWalkIn(QStringLiteral("Centre"), QStringLiteral("12:05"));
    ASSERT_EQ(session(kAdams), QStringLiteral("1:0"));
    ASSERT_EQ(noonSlot(1), QStringLiteral("10001:2"));

    slave->logOn(kAdams, QStringLiteral("4711"));
    slave->choose(QStringLiteral("Courts Lights - Centre"));
    slave->choose(QStringLiteral("Swap to another court"));
    slave->choose(QStringLiteral("Swap to Court - Glass"));
    EXPECT_EQ(slave->controller->text(LogonItem::OptionLabel),
              QStringLiteral("Swapped to Court 2 from 12:05 to 12:45"));
    EXPECT_EQ(session(kAdams), QStringLiteral("2:0"));
    EXPECT_EQ(noonSlot(1), QStringLiteral("0:0"));
    EXPECT_EQ(noonSlot(2), QStringLiteral("10001:2"));

    // Moved back at the master, whose table still shows the mark on Centre; cancelled at the
    // slave, whose table still shows it on Glass.
    master->logOff();
    timers.advanceMs(1000);
    master->logOn(kAdams, QStringLiteral("4711"));
    master->choose(QStringLiteral("Courts Lights - Glass"));
    master->choose(QStringLiteral("Swap to another court"));
    master->choose(QStringLiteral("Swap to Court - East"));
    EXPECT_EQ(session(kAdams), QStringLiteral("3:0"));
    EXPECT_EQ(noonSlot(2), QStringLiteral("0:0"));
    EXPECT_EQ(noonSlot(3), QStringLiteral("10001:2"));

    slave->view->escape();  // back to the main menu
    slave->choose(QStringLiteral("Courts Lights - East"));
    slave->choose(QStringLiteral("Cancel pending session"));
    EXPECT_EQ(session(kAdams), QStringLiteral("3:9"));
    EXPECT_EQ(noonSlot(3), QStringLiteral("0:0"));
}

// A walk-in asked for at the master just after a move at the slave takes the slot the move freed,
// though the master's table still shows it taken.
TEST_F(TwoTerminalSlotsTest, AWalkInAfterAMoveAtTheOtherStationTakesTheSlotTheMoveFreed)
{
    slave->logOn(kAdams, QStringLiteral("4711"));
    slave->askWalkIn(QStringLiteral("Centre"), QStringLiteral("12:05"));
    ASSERT_EQ(noonSlot(1), QStringLiteral("10001:2"));
    master->data->BookFileTable().refreshTable();  // the master has heard of the mark
    master->logOn(kBrown, QStringLiteral("5823"));

    slave->choose(QStringLiteral("Courts Lights - Centre"));
    slave->choose(QStringLiteral("Swap to another court"));
    slave->choose(QStringLiteral("Swap to Court - Glass"));
    ASSERT_EQ(noonSlot(1), QStringLiteral("0:0"));

    master->askWalkIn(QStringLiteral("Centre"), QStringLiteral("12:10"));
    EXPECT_EQ(session(kBrown), QStringLiteral("1:0"));
    EXPECT_EQ(noonSlot(1), QStringLiteral("20001:2"));
    EXPECT_EQ(noonSlot(2), QStringLiteral("10001:2"));
}
