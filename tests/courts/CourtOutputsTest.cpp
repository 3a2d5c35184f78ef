#include "CourtIoRig.h"

#include "station/ConfigurationRules.h"

#include <gtest/gtest.h>

namespace {

using Colour = CourtPanelsModel::Colour;

class CourtOutputsTest : public CourtIoTest {};

// Whether every write to a relay port since write number `from` kept output bit `bit` on.
bool stayedOn(const SimulatedIoBoard &board, std::size_t from, int bit)
{
    const int port = bit <= 8 ? 1 : 2;
    const int mask = 1 << ((bit <= 8 ? bit : bit - 8) - 1);
    const auto &writes = board.writes();
    for (std::size_t i = from; i < writes.size(); ++i) {
        if (writes[i].first == port && (writes[i].second & mask) != 0)
            return false;  // the pin went high: the relay dropped
    }
    return true;
}

// --- the bytes of a small layout: an inverted relay, code 20 on two stations, a relay on a slave ---

TEST_F(CourtOutputsTest, MasterSetsEachStationsBitsAndEveryStationDrivesItsOwnBoard)
{
    setCourt(2, 0);  // court 2's relay is an OUTPUTS row: bit 3 driven inverted
    addOutput(-3, 2);
    setCourt(3, 2, 0, kSlave);  // court 3: relay on the slave's bit 2
    setCourt(4, 12);            // court 4: bit 4 of the second byte
    addOutput(9, 20);           // automatic mode on the master (empty name: the master)
    addOutput(8, 20, kSlave);   // and on the slave
    addOutput(5, 23);           // time switch 3, twice: only the first is switched
    addOutput(6, 23);

    IoStation &m = startMaster();
    // Start-up: every relay off (the inverted one's bit set), automatic mode on.
    EXPECT_EQ(masterOut(1), 4);
    EXPECT_EQ(masterOut(2), 1);
    IoStation &s = startSlave();
    EXPECT_EQ(slaveOut(1), 0) << "the slave joined after the master wrote";

    // The next lights pass gives the new station its bytes.
    m.out().SwitchLights(0, false, false);
    EXPECT_EQ(slaveOut(1), 128);

    for (int court = 1; court <= 4; ++court)
        m.out().SwitchLights(court, true, false);
    m.out().SetOutput(23, true);
    EXPECT_EQ(masterOut(1), 1 + 16) << "court 1, time switch 3 on its first bit; bit 3 cleared for lit court 2";
    EXPECT_EQ(masterOut(2), 1 + 8) << "automatic mode and court 4 (bit 12)";
    EXPECT_EQ(slaveOut(1), 128 + 2);
    EXPECT_EQ(courtLights(), QStringLiteral("1111"));

    // The master's own board: the bytes inverted onto the pins.
    EXPECT_EQ(m.board.pins(1), 255 - 17);
    EXPECT_EQ(m.board.pins(2), 255 - 9);
    EXPECT_TRUE(m.board.relayOn(1));
    EXPECT_FALSE(m.board.relayOn(3)) << "inverted relay of a lit court";
    EXPECT_FALSE(m.board.relayOn(6));
    EXPECT_FALSE(m.board.relayOn(2)) << "court 3's relay is the slave's";

    // The slave copies its own row to its board once a second.
    s.out().SetOutput(-1, false);
    EXPECT_TRUE(s.board.relayOn(2));
    EXPECT_TRUE(s.board.relayOn(8));
    EXPECT_FALSE(s.board.relayOn(1));
    EXPECT_EQ(s.out().DigitalOut[1], 130);

    // Panels: the master shows its relay levels (the inverted relay reads dark), the slave the
    // master's lights text.
    EXPECT_EQ(m.panels().CourtPanels[1].colour, Colour::Yellow);
    EXPECT_EQ(m.panels().CourtPanels[2].colour, Colour::InfoBackground);
    for (int court = 1; court <= 4; ++court)
        EXPECT_EQ(s.panels().CourtPanels[court].colour, Colour::Yellow) << court;
    EXPECT_FALSE(s.panels().CourtPanels[5].visible);

    // Automatic mode off: both stations' bits go; the lights pass keeps what was asked.
    m.out().SetOutput(20, false);
    m.out().SwitchLights(0, false, false);
    EXPECT_EQ(masterOut(2), 8);
    EXPECT_EQ(slaveOut(1), 2);
}

TEST_F(CourtOutputsTest, ManualTickSwitchesAutomaticModeAtOnce)
{
    addOutput(9, 20);
    IoStation &m = startMaster();
    ConfigurationRules rules(m.station, *m.data);
    m.io->attach(rules);
    ASSERT_TRUE(m.board.relayOn(9));

    Dataset &setup = m.data->SetupTable();
    setup.edit();
    setup.fieldByName(QStringLiteral("MANUAL")).setAsBool(true);
    EXPECT_FALSE(m.board.relayOn(9));
    m.out().SwitchLights(0, false, false);
    EXPECT_FALSE(m.board.relayOn(9)) << "the lights pass keeps the tick";
    setup.cancel();
}

TEST_F(CourtOutputsTest, ASlaveDoesNotWriteOutputBits)
{
    startMaster();
    IoStation &s = startSlave();
    s.out().SetOutput(1, true);
    s.out().SwitchLights(1, true, false);
    EXPECT_EQ(masterOut(1), 0);
}

// --- the lights rules ---

TEST_F(CourtOutputsTest, LitCourtGoesDarkAtTheFirstPassMoreThanTenSecondsAfterTheOffRequest)
{
    IoStation &m = startMaster();
    m.out().SwitchLights(1, true, false);
    m.out().SwitchLights(1, false, false);  // the session ended at 12:00:00
    EXPECT_TRUE(m.board.relayOn(1)) << "still lit until the pass";
    for (int pass = 1; pass <= 2; ++pass) {  // 12:00:05 and 12:00:10
        clock.advanceSeconds(5);
        m.out().SwitchLights(0, false, false);
        EXPECT_TRUE(m.board.relayOn(1)) << pass;
    }
    clock.advanceSeconds(5);
    m.out().SwitchLights(0, false, false);
    EXPECT_FALSE(m.board.relayOn(1));
    EXPECT_EQ(masterOut(1), 0);
    EXPECT_EQ(courtLights(), QStringLiteral("0000"));
}

TEST_F(CourtOutputsTest, NewSessionWithinTheDelayKeepsTheCourtLit)
{
    IoStation &m = startMaster();
    m.out().SwitchLights(1, true, false);
    m.out().SwitchLights(1, false, false);
    clock.advanceSeconds(5);
    m.out().SwitchLights(1, true, false);
    for (int pass = 0; pass < 4; ++pass) {
        clock.advanceSeconds(5);
        m.out().SwitchLights(0, false, false);
    }
    EXPECT_TRUE(m.board.relayOn(1));
    EXPECT_TRUE(m.station.courts[0].LightsOn);
}

TEST_F(CourtOutputsTest, FlashDarkensForTheFlashTimeAndAPendingOffFollowsIt)
{
    IoStation &m = startMaster();  // FLASHTIME 5 s
    m.out().SwitchLights(1, true, false);
    m.out().SwitchLights(2, true, false);
    m.out().SwitchLights(2, false, false);  // court 2 has an off request pending
    m.out().CourtPanelDblClick(1);
    m.out().SwitchLights(2, false, true);
    EXPECT_FALSE(m.board.relayOn(1));
    EXPECT_FALSE(m.board.relayOn(2));

    clock.advanceSeconds(5);
    m.out().SwitchLights(0, false, false);
    EXPECT_FALSE(m.board.relayOn(1)) << "not more than the flash time yet";
    clock.advanceSeconds(5);
    m.out().SwitchLights(0, false, false);
    EXPECT_TRUE(m.board.relayOn(1));
    EXPECT_TRUE(m.board.relayOn(2)) << "back on after the flash";
    clock.advanceSeconds(5);
    m.out().SwitchLights(0, false, false);
    EXPECT_TRUE(m.board.relayOn(1));
    EXPECT_FALSE(m.board.relayOn(2)) << "the off request waited for the flash";
}

TEST_F(CourtOutputsTest, OverrideAndDaySensorAfterTheirDebounce)
{
    setCourt(3, 3, 1);  // court 3's override switch on input bit 1
    addInput(2, 20);    // the day/night sensor on input bit 2
    IoStation &m = startMaster();
    EXPECT_TRUE(m.panels().DayNightPanel.visible);
    EXPECT_EQ(m.out().InputMask, 3);
    m.out().SwitchLights(1, true, false);
    const QString overrideOn = QStringLiteral("Digital input COS: Override Court 3 from OFF to ON");

    // A flicker shorter than 0.1 s: no event, no lights.
    m.board.setInputs(1);
    m.board.ReadInputs();
    EXPECT_EQ(statusValue(QStringLiteral("Digital In 0"), kMaster, QStringLiteral("Master")), 1);
    clock.advanceMs(50);
    m.board.setInputs(0);
    m.board.ReadInputs();
    clock.advanceSeconds(1);
    m.out().UpdateInputs();
    EXPECT_EQ(countEvents(overrideOn), 0);
    EXPECT_FALSE(m.board.relayOn(3));

    // The switch held: taken at the next evaluation, the court lit although nobody plays.
    m.board.setInputs(1 + 64);  // bit 7 is no input's: masked off
    m.board.ReadInputs();
    EXPECT_EQ(m.out().DigitalIn[0], 1);
    clock.advanceSeconds(1);
    m.out().UpdateInputs();
    EXPECT_EQ(countEvents(overrideOn), 1);
    EXPECT_TRUE(m.board.relayOn(3));
    EXPECT_EQ(m.panels().CourtPanels[3].colour, Colour::Red);

    // "Day": every court relay off except the overridden one.
    m.board.setInputs(1 + 2);
    m.board.ReadInputs();
    clock.advanceSeconds(1);
    m.out().UpdateInputs();
    EXPECT_EQ(countEvents(QStringLiteral("Digital input COS: Day/Night Sensor from OFF to ON")), 1);
    EXPECT_FALSE(m.board.relayOn(1));
    EXPECT_TRUE(m.board.relayOn(3));
    EXPECT_EQ(m.panels().DayNightPanel.text, QStringLiteral("Day"));
    EXPECT_EQ(m.panels().DayNightPanel.colour, Colour::Yellow);
    EXPECT_EQ(courtLights(), QStringLiteral("0001")) << "the text keeps the requested states";

    // "Night": the sessions rule again.
    m.board.setInputs(1);
    m.board.ReadInputs();
    clock.advanceSeconds(1);
    m.out().UpdateInputs();
    EXPECT_TRUE(m.board.relayOn(1));
    EXPECT_EQ(m.panels().DayNightPanel.text, QStringLiteral("Night"));
    EXPECT_EQ(m.panels().DayNightPanel.colour, Colour::ButtonFace);
}

TEST_F(CourtOutputsTest, OverrideSwitchOnASlaveIsReadFromTheSlavesRow)
{
    setCourt(3, 2, 1, kSlave);
    IoStation &m = startMaster();
    IoStation &s = startSlave();
    s.board.setInputs(1);
    s.board.ReadInputs();
    EXPECT_EQ(statusValue(QStringLiteral("Digital In 0"), kSlave, QStringLiteral("Slave W")), 1);

    m.out().UpdateInputs();
    clock.advanceSeconds(1);
    m.out().UpdateInputs();
    EXPECT_EQ(slaveOut(1), 2);
    s.out().SetOutput(-1, false);
    EXPECT_TRUE(s.board.relayOn(2));
}

TEST_F(CourtOutputsTest, ASlaveTakesItsOwnInputChangeAfterTheDebounce)
{
    addInput(2, 20, kSlave);  // the day/night sensor on the slave's input bit 2
    startMaster();
    IoStation &s = startSlave();
    ASSERT_TRUE(s.panels().DayNightPanel.visible);

    // The board reports the new byte once; the loop's once-a-second look takes it.
    s.board.setInputs(2);
    s.board.ReadInputs();
    clock.advanceSeconds(1);
    s.out().CheckInputs();
    EXPECT_EQ(countEvents(QStringLiteral("Digital input COS: Day/Night Sensor from OFF to ON")), 1);
    EXPECT_EQ(s.panels().DayNightPanel.text, QStringLiteral("Day"));

    // Nothing waiting: the slave does not evaluate the inputs again.
    clock.advanceSeconds(1);
    s.out().CheckInputs();
    EXPECT_EQ(countEvents(QStringLiteral("Digital input COS: Day/Night Sensor from OFF to ON")), 1);
}

TEST_F(CourtOutputsTest, AFlashOnADarkCourtWithAnInvertedRelayLeavesItDark)
{
    setCourt(1, 0);                // no relay of its own in COURTS:
    addOutput(-1, 1);              // court 1's relay on output bit 1, driven inverted
    IoStation &m = startMaster();  // FLASHTIME 5 s
    m.out().SwitchLights(1, true, false);
    EXPECT_EQ(masterOut(1) & 1, 0) << "lit: the inverted bit is low";
    m.out().SwitchLights(1, false, false);
    clock.advanceSeconds(11);
    m.out().SwitchLights(0, false, false);
    EXPECT_EQ(masterOut(1) & 1, 1) << "dark: the inverted bit is high";

    m.out().CourtPanelDblClick(1);
    for (int pass = 0; pass < 4; ++pass) {
        clock.advanceSeconds(5);
        m.out().SwitchLights(0, false, false);
    }
    EXPECT_FALSE(m.station.courts[0].LightsOn);
    EXPECT_EQ(masterOut(1) & 1, 1) << "still dark after the flash time";

    // A lit court flashes and comes back lit.
    m.out().SwitchLights(1, true, false);
    m.out().CourtPanelDblClick(1);
    EXPECT_EQ(masterOut(1) & 1, 1) << "dark while flashing";
    clock.advanceSeconds(6);
    m.out().SwitchLights(0, false, false);
    EXPECT_EQ(masterOut(1) & 1, 0) << "lit again";
}

TEST_F(CourtOutputsTest, ShortCourtLightsTextReadsAsDarkOnTheSlave)
{
    startMaster();
    IoStation &s = startSlave();
    for (const QString &text : {QStringLiteral("1"), QString()}) {
        status->exec(QStringLiteral("UPDATE \"Status\" SET \"Court Lights\" = ? WHERE \"Master\" = 'Master'"), {text});
        s.out().UpdateCourtPanels();
        EXPECT_EQ(s.panels().CourtPanels[1].colour, text.isEmpty() ? Colour::InfoBackground : Colour::Yellow);
        for (int court = 2; court <= 4; ++court)
            EXPECT_EQ(s.panels().CourtPanels[court].colour, Colour::InfoBackground) << court;
    }
}

// --- the test page ---

TEST_F(CourtOutputsTest, TestClicksHoldTheBoardUntilThePageIsLeft)
{
    IoStation &m = startMaster();
    m.out().SwitchLights(1, true, false);
    m.out().setUsbTestPageShown(true);

    m.out().OutputLEDClick(1);
    m.out().OutputLEDClick(16);
    EXPECT_FALSE(m.board.relayOn(1));
    EXPECT_TRUE(m.board.relayOn(16));
    EXPECT_TRUE(m.panels().OutputLEDs[16]);
    EXPECT_EQ(m.panels().Outputs1Label, QStringLiteral("[128] 10000000"));
    EXPECT_EQ(masterOut(1), 1) << "the rows are not touched";

    // A session that starts meanwhile waits for the test to end.
    m.out().SwitchLights(2, true, false);
    m.out().SwitchLights(0, false, false);
    EXPECT_FALSE(m.board.relayOn(2));

    m.out().setUsbTestPageShown(false);
    EXPECT_TRUE(m.board.relayOn(1));
    EXPECT_TRUE(m.board.relayOn(2));
    EXPECT_FALSE(m.board.relayOn(16));
    EXPECT_EQ(masterOut(1), 3);
}

TEST_F(CourtOutputsTest, TestClickWithoutTheBoardReportsItOnce)
{
    IoStation &m = startMaster();
    m.board.setPluggedIn(false);
    m.out().OutputLEDClick(3);
    m.out().OutputLEDClick(3);
    EXPECT_EQ(m.panels().USBStatusLabel.text, QStringLiteral("Zantik-USBIO Device NOT Plugged IN"));
    EXPECT_EQ(m.panels().StatusPanel.text, QStringLiteral("Zantik-USBIO I/O Device NOT Plugged IN"));
    EXPECT_EQ(m.panels().StatusPanel.colour, Colour::Red);
    const QStringList lines = courts->strings(
        QStringLiteral("SELECT \"Description\" FROM \"Logbook\" WHERE \"Description\" LIKE '%NOT found%'"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("[8][MASTER1] Zantik-USBIO I/O device NOT found")});
}

TEST_F(CourtOutputsTest, InputsLabelSaysWhetherInputsExist)
{
    IoStation &m = startMaster();
    EXPECT_EQ(m.panels().InputsUSBLabel.text, QStringLiteral("INPUTS DISABLED - none defined"));
    EXPECT_EQ(m.panels().InputsUSBLabel.colour, Colour::Red);
    m.board.setInputs(255);
    m.board.ReadInputs();
    EXPECT_EQ(statusValue(QStringLiteral("Digital In 0"), kMaster, QStringLiteral("Master")), 0)
        << "the input port is not read without inputs";
}

// --- reloads during play ---

TEST_F(CourtOutputsTest, OutputsReloadDuringPlayKeepsEveryOutputAsDecided)
{
    setCourt(3, 2, 0, kSlave);
    setCourt(4, 3, 1);         // court 4 has an override switch on the master
    addOutput(4, 25);          // door A
    addOutput(5, 21, kSlave);  // time switch 1 on the slave
    addOutput(7, 29);          // night light
    setTimer(3, QStringLiteral("TIME_1_ON"), QStringLiteral("06:00"));
    setTimer(3, QStringLiteral("TIME_1_OFF"), QStringLiteral("22:00"));
    clock.set(at(19, 0));

    IoStation &m = startMaster();
    IoStation &s = startSlave();
    m.out().SwitchLights(0, false, false);
    m.out().SwitchLights(1, true, false);
    m.out().SwitchLights(3, true, false);
    m.doors().AccessControl(25, DoorAccess::kPlayerKeypad);
    m.board.setInputs(1);
    m.board.ReadInputs();
    clock.advanceSeconds(1);
    m.out().UpdateInputs();
    s.out().SetOutput(-1, false);
    ASSERT_EQ(masterOut(1), 1 + 4 + 8 + 64);
    ASSERT_EQ(slaveOut(1), 2 + 16);
    const std::size_t masterWrites = m.board.writes().size();
    const std::size_t slaveWrites = s.board.writes().size();

    // An output added on the master: the master reloads at once.
    Dataset &outputs = m.data->OutputsTable();
    outputs.append();
    outputs.fieldByName(QStringLiteral("BIT")).setAsInt(16);
    outputs.fieldByName(QStringLiteral("Assigned")).setAsInt(24);
    outputs.post();
    EXPECT_EQ(m.out().Outputs.size(), 8u);
    EXPECT_EQ(masterOut(1), 1 + 4 + 8 + 64);
    EXPECT_EQ(statusValue(QStringLiteral("Digital In 0"), kMaster, QStringLiteral("Master")), 1)
        << "the input byte is published again after the row reset";

    // The slave reloads at its change check; its relays never drop.
    clock.advanceSeconds(5);
    s.stamps->CheckForModifiedTables();
    EXPECT_EQ(s.out().Outputs.size(), 8u);
    EXPECT_EQ(slaveOut(1), 2 + 16);
    s.out().SetOutput(-1, false);

    // An input added on the slave: the slave reloads at once, the master at its check.
    Dataset &inputs = s.data->InputsTable();
    inputs.append();
    inputs.fieldByName(QStringLiteral("BIT")).setAsInt(8);
    inputs.fieldByName(QStringLiteral("Assigned")).setAsInt(20);
    inputs.fieldByName(QStringLiteral("Computer Name")).setAsString(kSlave);
    inputs.post();
    s.out().SetOutput(-1, false);
    clock.advanceSeconds(5);
    m.stamps->CheckForModifiedTables();
    m.out().UpdateInputs();
    m.out().SwitchLights(0, false, false);
    s.out().SetOutput(-1, false);

    EXPECT_EQ(masterOut(1), 1 + 4 + 8 + 64);
    EXPECT_EQ(slaveOut(1), 2 + 16);
    for (int bit : {1, 3, 4, 7})
        EXPECT_TRUE(stayedOn(m.board, masterWrites, bit)) << "master bit " << bit;
    for (int bit : {2, 5})
        EXPECT_TRUE(stayedOn(s.board, slaveWrites, bit)) << "slave bit " << bit;
    EXPECT_TRUE(m.board.relayOn(4)) << "the door stays open until its time is up";
}

TEST_F(CourtOutputsTest, FlashAndOffRequestRunOnThroughAReload)
{
    IoStation &m = startMaster();
    m.out().SwitchLights(1, true, false);
    m.out().SwitchLights(2, true, false);
    m.out().SwitchLights(1, false, true);   // court 1 flashes
    m.out().SwitchLights(2, false, false);  // court 2's session ended

    Dataset &outputs = m.data->OutputsTable();
    outputs.append();
    outputs.fieldByName(QStringLiteral("BIT")).setAsInt(16);
    outputs.fieldByName(QStringLiteral("Assigned")).setAsInt(24);
    outputs.post();

    for (int pass = 0; pass < 3; ++pass) {
        clock.advanceSeconds(5);
        m.out().SwitchLights(0, false, false);
    }
    EXPECT_TRUE(m.board.relayOn(1)) << "the flash ended lit";
    EXPECT_FALSE(m.board.relayOn(2)) << "the off request was carried out";
}

TEST_F(CourtOutputsTest, SlaveRowResetIsRepairedAtTheNextPass)
{
    addOutput(5, 21, kSlave);
    setTimer(3, QStringLiteral("TIME_1_ON"), QStringLiteral("06:00"));
    setTimer(3, QStringLiteral("TIME_1_OFF"), QStringLiteral("22:00"));
    IoStation &m = startMaster();
    startSlave();
    m.out().SwitchLights(0, false, false);
    ASSERT_EQ(slaveOut(1), 16);

    // Something cleared the slave's bytes (a slave that restarted without its old row).
    status->exec(QStringLiteral("UPDATE \"Status\" SET \"Digital Out 1\" = 0 WHERE \"Master\" = 'Slave R'"));
    m.out().SwitchLights(0, false, false);
    EXPECT_EQ(slaveOut(1), 16);
}

}  // namespace
