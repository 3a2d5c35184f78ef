/*
 * Tests the master's door access: keypad PINs, the access hours, card and player-keypad opens, the
 * wrong-PIN pause and the door reset. Each test feeds keys straight into KeyPadAccess, stamped
 * with the rig's clock. It moves time with secondsPass, which makes the periodic AccessControl
 * call each second, so timed closes and stale digits are handled. Results are read from relay 4
 * (door A), the access panels and the event log.
 */
#include "CourtIoRig.h"

#include <gtest/gtest.h>

namespace {

using Colour = CourtPanelsModel::Colour;

// The key numbers of the digits in the keypad layout.
int keyNumberOf(QChar c)
{
    // Digits map row by row, three per row, each row starting four numbers after the last: 7, 8, 9
    // are 1 to 3, then 4, 5, 6 are 5 to 7, and 1, 2, 3 are 9 to 11.
    switch (c.unicode()) {
    case '7':
        return 1;
    case '8':
        return 2;
    case '9':
        return 3;
    case '4':
        return 5;
    case '5':
        return 6;
    case '6':
        return 7;
    case '1':
        return 9;
    case '2':
        return 10;
    case '3':
        return 11;
    case '0':
        return 14;
    case 'E':
        return DoorAccess::kEnterKey;
    case 'X':
        return DoorAccess::kClearKey;
    default:
        return 16;  // DOT
    }
}

class DoorAccessTest : public CourtIoTest {
protected:
    void SetUp() override
    {
        CourtIoTest::SetUp();
        // The 25 given here is the number passed to AccessControl below for card and player-keypad
        // opens of door 1.
        addOutput(4, 25);  // door A
        // Anna (77) has PIN 4321; in the tests below, Ben (78) is refused as BLOCKED and Cleo (79)
        // as DELETED.
        addMember(77, QStringLiteral("Anna"), QStringLiteral("Berg"), 4321);
        addMember(78, QStringLiteral("Ben"), QStringLiteral("Cole"), 5555, true);
        addMember(79, QStringLiteral("Cleo"), QStringLiteral("Dunn"), 6666, false, 45000.0);
    }

    // Types on a door keypad: digits, E for ENT, X for CLR.
    void type(int pad, const QString &keys)
    {
        for (const QChar c : keys) {
            TKeysFound key;
            key.KeyNumber = keyNumberOf(c);
            key.Pad = pad;
            // Only digits carry a character; ENT, CLR and other keys send just their key number.
            key.KeyChar = c.isDigit() ? QString(c) : QString();
            key.Time = clock.now();
            master->doors().KeyPadAccess(key);
        }
    }
    // Seconds pass with the master's periodic door check each second.
    void secondsPass(int seconds)
    {
        // Time moves before each check, so after n calls the door logic has seen n more whole
        // seconds.
        for (int i = 0; i < seconds; ++i) {
            clock.advanceSeconds(1);
            master->doors().AccessControl(DoorAccess::kPeriodicCall, QString());
        }
    }
    // Door A's state is relay 4 on the master's board.
    bool doorOpen() { return master->board.relayOn(4); }
};

TEST_F(DoorAccessTest, PinOpensTheDoorForTheAccessTimeAfterTheLastGrant)
{
    IoStation &m = startMaster();  // ACCESSTIME 5 s, access hours 06:00 to 22:00
    EXPECT_TRUE(m.panels().AccessPanels[1].visible);
    // The office has another member on screen; the door's lookup must not move it.
    Dataset &clublist = m.data->ClublistTable();
    // The member list is moved to Ben, so the test can see whether the PIN lookup moves it.
    ASSERT_TRUE(clublist.locate(QStringLiteral("Mem_No"), 78));
    const Dataset::Bookmark office = clublist.bookmark();

    type(1, QStringLiteral("4321E"));
    EXPECT_TRUE(doorOpen());
    EXPECT_EQ(masterOut(1), 8);
    EXPECT_EQ(m.panels().AccessPanels[1].colour, Colour::Lime);
    EXPECT_EQ(events().value(0), QStringLiteral("Keypad - access door 1 unlocked"));
    // The event names the member by number and as initial plus surname.
    EXPECT_EQ(eventMembers().value(0).toInt(), 77);
    EXPECT_EQ(eventNames().value(0), QStringLiteral("A Berg"));
    EXPECT_EQ(clublist.bookmark(), office);

    secondsPass(3);
    type(1, QStringLiteral("4321E"));  // granted again 3 s later
    secondsPass(5);
    EXPECT_TRUE(doorOpen()) << "5 s after the second grant";
    // The access time runs from the second grant: still open 5 s after it, closed one second
    // later, with the panel back to ButtonFace.
    secondsPass(1);
    EXPECT_FALSE(doorOpen());
    EXPECT_EQ(m.panels().AccessPanels[1].colour, Colour::ButtonFace);
    // No event text holds the typed PIN.
    for (const QString &event : events())
        EXPECT_FALSE(event.contains(QStringLiteral("4321"))) << event.toStdString();
}

TEST_F(DoorAccessTest, ValidPinOutsideTheAccessHoursOpensNothing)
{
    setTimer(3, QStringLiteral("ACCESS_ON"), QStringLiteral("08:00"));
    setTimer(3, QStringLiteral("ACCESS_OFF"), QStringLiteral("21:00"));
    // 21:30 is after ACCESS_OFF at 21:00, so the valid PIN is refused and logged once.
    clock.set(at(21, 30));
    startMaster();
    type(1, QStringLiteral("4321E"));
    EXPECT_FALSE(doorOpen());
    EXPECT_EQ(countEvents(QStringLiteral("Keypad Attempted access via door 1 outside access times")), 1);

    // The player keypad is held to the access hours too.
    master->doors().AccessControl(25, DoorAccess::kPlayerKeypad);
    EXPECT_EQ(countEvents(QStringLiteral("Player Keypad - access door 1 outside access times")), 1);
    EXPECT_FALSE(doorOpen());
}

TEST_F(DoorAccessTest, StaleDigitsAreDroppedAndOverlongEntriesRefusedMasked)
{
    startMaster();
    type(1, QStringLiteral("432"));
    // Six seconds without a key drop the buffered 432, so only the 1 is checked and logged as one
    // star.
    secondsPass(6);
    type(1, QStringLiteral("1E"));
    EXPECT_FALSE(doorOpen());
    EXPECT_EQ(events().value(0), QStringLiteral("Access Keypad [1] Undefined PIN code [*]"));

    // Seven digits exceed the six allowed, and the log masks every digit with a star.
    type(1, QStringLiteral("1234567E"));
    EXPECT_FALSE(doorOpen());
    EXPECT_EQ(events().value(1), QStringLiteral("Access Keypad [1] PIN Code exceeds 6 digits [*******]"));

    // CLR empties the buffer, so 99 is discarded and 4321 alone opens the door.
    type(1, QStringLiteral("99X4321E"));  // CLR starts again
    EXPECT_TRUE(doorOpen());
}

TEST_F(DoorAccessTest, PinZeroIsNoPin)
{
    courts->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Code\" = 0 WHERE \"Mem_No\" = 77"));
    startMaster();
    // A PIN of zero matches no one even though Anna's code is now 0; both entries are undefined,
    // masked with one and three stars.
    type(1, QStringLiteral("0E"));
    type(1, QStringLiteral("000E"));
    EXPECT_FALSE(doorOpen());
    EXPECT_EQ(countEvents(QStringLiteral("Access Keypad [1] Undefined PIN code [*]")), 1);
    EXPECT_EQ(countEvents(QStringLiteral("Access Keypad [1] Undefined PIN code [***]")), 1);
}

TEST_F(DoorAccessTest, BlockedOrDeletedMembersOpenNothing)
{
    IoStation &m = startMaster();
    type(1, QStringLiteral("5555E"));
    type(1, QStringLiteral("6666E"));
    EXPECT_EQ(events().value(0), QStringLiteral("Keypad - access door 1 refused - account BLOCKED"));
    EXPECT_EQ(events().value(1), QStringLiteral("Keypad - access door 1 refused - account DELETED"));
    EXPECT_EQ(eventMembers().value(1).toInt(), 79);

    // A card at the door reader: the reader's member is the member table's current row.
    Dataset &clublist = m.data->ClublistTable();
    ASSERT_TRUE(clublist.locate(QStringLiteral("Mem_No"), 78));
    // A card read takes the member list's current row, so locating Ben first makes the read his.
    m.doors().AccessControl(25, DoorAccess::kSerial);
    EXPECT_EQ(events().value(2), QStringLiteral("Serial - access door 1 refused - account BLOCKED"));
    EXPECT_FALSE(doorOpen());

    ASSERT_TRUE(clublist.locate(QStringLiteral("Mem_No"), 77));
    m.doors().AccessControl(25, DoorAccess::kSerial);
    EXPECT_EQ(events().value(3), QStringLiteral("Serial - access door 1 unlocked"));
    EXPECT_TRUE(doorOpen());
}

TEST_F(DoorAccessTest, FiveWrongPinsInARowPauseTheKeypadForAMinute)
{
    startMaster();
    // The right PIN after four wrong ones ends the run, so only the later five wrong ones start
    // the pause.
    for (int i = 0; i < 4; ++i)
        type(1, QStringLiteral("9999E"));
    type(1, QStringLiteral("4321E"));  // a right PIN ends the run
    for (int i = 0; i < 5; ++i)
        type(1, QStringLiteral("9999E"));
    EXPECT_EQ(countEvents(
                  QStringLiteral("Access Keypad [1] 5 wrong PIN codes in a row - keypad ignored for 60 seconds")),
              1);
    secondsPass(10);
    ASSERT_FALSE(doorOpen());

    // The pause holds pad 1 only; pad 2's right PIN opens door 2, which is not relay 4.
    type(1, QStringLiteral("4321E"));
    EXPECT_FALSE(doorOpen()) << "ignored during the pause";
    type(2, QStringLiteral("4321E"));
    EXPECT_FALSE(doorOpen()) << "door B's keypad opens door B";
    EXPECT_EQ(countEvents(QStringLiteral("Keypad - access door 2 unlocked")), 1) << "other keypads are not paused";

    // 10 + 51 = 61 s after the fifth wrong PIN, the 60-second pause is over.
    secondsPass(51);
    type(1, QStringLiteral("4321E"));
    EXPECT_TRUE(doorOpen());
}

TEST_F(DoorAccessTest, PlayerKeypadOpensForTheSystem)
{
    startMaster();
    master->doors().AccessControl(25, DoorAccess::kPlayerKeypad);
    EXPECT_TRUE(doorOpen());
    EXPECT_EQ(events().value(0), QStringLiteral("Player keypad - access door 1 unlocked"));
    // Player-keypad opens are logged against member 0 under the name System.
    EXPECT_EQ(eventMembers().value(0).toInt(), 0);
    EXPECT_EQ(eventNames().value(0), QStringLiteral("System"));
}

TEST_F(DoorAccessTest, KeypadReloadLocksOpenDoorsAndPutsOutTheNightLight)
{
    // Output 7 carries the night light, which is asserted on at 19:00 before the reset.
    addOutput(7, 29);
    clock.set(at(19, 0));
    IoStation &m = startMaster();
    // A partial PIN leaves digits in pad 1's buffer for ResetDoors to clear.
    type(1, QStringLiteral("43"));
    m.doors().AccessControl(25, DoorAccess::kPlayerKeypad);
    ASSERT_TRUE(doorOpen());
    ASSERT_TRUE(m.board.relayOn(7));

    // ResetDoors locks the open door, puts the night light out with one event, restores the panel
    // and empties the PIN buffer.
    m.doors().ResetDoors();
    EXPECT_FALSE(doorOpen());
    EXPECT_FALSE(m.board.relayOn(7));
    EXPECT_EQ(m.panels().AccessPanels[1].colour, Colour::ButtonFace);
    EXPECT_TRUE(m.doors().AccessDoors[1].PINBuffer.isEmpty());
    EXPECT_EQ(countEvents(QStringLiteral("Night light: switched from ON to OFF")), 1);
    // The next passes keep them so.
    m.out().SwitchLights(0, false, false);
    EXPECT_FALSE(doorOpen());
    EXPECT_FALSE(m.board.relayOn(7));
}

}  // namespace
