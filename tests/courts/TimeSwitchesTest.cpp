/*
 * Tests the time switches and the night light by driving one master station through the
 * CourtIoTest rig. Each test writes timer rows, where the row Id picks the day and columns such as
 * TIME_1_ON and TIME_1_OFF give the window, and adds an output. It then sets the fake clock and
 * starts the master, which already applies the windows once. After that it calls TimerControl or
 * CheckNightLight by hand at chosen instants and reads the relay and the logged events. Event
 * counts show that a pass which finds the output already in the wanted state writes nothing.
 */
#include "CourtIoRig.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to CourtIoTest; the clock, timer rows, outputs, relay board and event counts all
// come from the rig.
class TimeSwitchesTest : public CourtIoTest {};

// A text counts only if it has exactly five characters, hours 0 to 23 and minutes 0 to 59; for
// example "23:59" gives 23*60+59 = 1439. Every refused text gives minute 0, the same as "00:00".
TEST(StringToTime, OnlyFiveCharacterTimesOfTheDayCount)
{
    const struct {
        const char *text;
        int minutes;
    } cases[] = {
        {"06:00", 360}, {"23:59", 1439}, {"00:00", 0}, {"12.30", 750},  // the third character is not checked
        {"6:00", 0},    {"24:00", 0},    {"12:60", 0}, {"ab:cd", 0},   {"", 0}, {"06:000", 0},
    };
    // Each failure is labelled with its input text, so one bad case does not hide the others.
    for (const auto &c : cases)
        EXPECT_EQ(TimeSwitches::StringToTime(QString::fromLatin1(c.text)).minuteOfDay(), c.minutes) << c.text;
}

TEST_F(TimeSwitchesTest, TimeSwitchIsOnFromItsOnTimeUpToAndIncludingItsOffTime)
{
    setTimer(3, QStringLiteral("TIME_1_ON"), QStringLiteral("06:00"));
    setTimer(3, QStringLiteral("TIME_1_OFF"), QStringLiteral("22:00"));
    addOutput(10, 21);
    // One second before the on time, so the start-up pass leaves relay 10 off and the first switch
    // happens in the loop below.
    clock.set(at(5, 59, 59));
    IoStation &m = startMaster();
    EXPECT_FALSE(m.board.relayOn(10));

    const QString on = QStringLiteral("Timer:  switched from OFF to ON");
    const QString off = QStringLiteral("Timer:  switched from ON to OFF");
    const struct {
        DateTime when;
        bool relay;
    } passes[] = {
        {at(6, 0, 0), true}, {at(6, 0, 1), true}, {at(22, 0, 0), true}, {at(22, 0, 1), false}, {at(22, 0, 2), false},
    };
    // On at 06:00:00 and still on at 22:00:00, so both ends are inclusive; only 22:00:01 switches
    // off. Passes that find the relay already right log nothing, hence one event each way.
    for (const auto &pass : passes) {
        clock.set(pass.when);
        m.timers().TimerControl();
        EXPECT_EQ(m.board.relayOn(10), pass.relay) << pass.when.toQDateTime().toString().toStdString();
    }
    EXPECT_EQ(countEvents(on), 1);
    EXPECT_EQ(countEvents(off), 1);
    // QList::value returns an empty string when there is no entry, so this also fails if nothing
    // was logged at all.
    EXPECT_EQ(eventNames().value(0), QStringLiteral("System"));
}

// Starts at 23:00 inside Tuesday's window. At 00:30 on Wednesday only Wednesday's 06:00 to 22:00
// row counts, so the relay goes off although Tuesday's window has not reached its off time.
TEST_F(TimeSwitchesTest, AnOutputStillOnWhenTheDateChangesGoesOffAtTheNextPass)
{
    // Tuesday's window runs to 23:59; Wednesday's only from 06:00.
    setTimer(3, QStringLiteral("TIME_1_ON"), QStringLiteral("20:00"));
    setTimer(3, QStringLiteral("TIME_1_OFF"), QStringLiteral("23:59"));
    setTimer(4, QStringLiteral("TIME_1_ON"), QStringLiteral("06:00"));
    setTimer(4, QStringLiteral("TIME_1_OFF"), QStringLiteral("22:00"));
    addOutput(10, 21);
    clock.set(at(23, 0));
    IoStation &m = startMaster();
    ASSERT_TRUE(m.board.relayOn(10));

    // The next pass comes after midnight (a pass held past the off time).
    clock.set(DateTime::fromDateAndTime(QDate(2025, 12, 10), QTime(0, 0, 30)));
    m.timers().TimerControl();
    EXPECT_FALSE(m.board.relayOn(10));
    EXPECT_EQ(countEvents(QStringLiteral("Timer:  switched from ON to OFF")), 1);

    // Wednesday's own window switches it on again, once.
    clock.set(DateTime::fromDateAndTime(QDate(2025, 12, 10), QTime(6, 0, 0)));
    m.timers().TimerControl();
    // A second pass at the same instant must not log the switch again.
    m.timers().TimerControl();
    EXPECT_TRUE(m.board.relayOn(10));
    // Two on events: one from the start-up pass at 23:00 and one at 06:00.
    EXPECT_EQ(countEvents(QStringLiteral("Timer:  switched from OFF to ON")), 2);
}

// Tuesday until 23:59 followed by Wednesday from 00:00 keeps the relay on across the date change,
// with the on count still at one from start-up. It goes off only after Wednesday's 02:00.
TEST_F(TimeSwitchesTest, AWindowRunningOnAcrossMidnightStaysOnWithoutNewEvents)
{
    setTimer(3, QStringLiteral("TIME_1_ON"), QStringLiteral("20:00"));
    setTimer(3, QStringLiteral("TIME_1_OFF"), QStringLiteral("23:59"));
    setTimer(4, QStringLiteral("TIME_1_ON"), QStringLiteral("00:00"));
    setTimer(4, QStringLiteral("TIME_1_OFF"), QStringLiteral("02:00"));
    addOutput(10, 21);
    clock.set(at(23, 30));
    IoStation &m = startMaster();
    clock.set(DateTime::fromDateAndTime(QDate(2025, 12, 10), QTime(0, 0, 30)));
    m.timers().TimerControl();
    EXPECT_TRUE(m.board.relayOn(10));
    EXPECT_EQ(countEvents(QStringLiteral("Timer:  switched from OFF to ON")), 1);
    clock.set(DateTime::fromDateAndTime(QDate(2025, 12, 10), QTime(2, 0, 1)));
    m.timers().TimerControl();
    EXPECT_FALSE(m.board.relayOn(10));
}

// An on time later than the off time does not wrap past midnight; this window is never on, at
// 23:00, 03:00 or 12:00.
TEST_F(TimeSwitchesTest, WindowWhoseOnTimeIsAfterItsOffTimeIsNeverOn)
{
    setTimer(3, QStringLiteral("TIME_2_ON"), QStringLiteral("22:00"));
    setTimer(3, QStringLiteral("TIME_2_OFF"), QStringLiteral("06:00"));
    addOutput(11, 22);
    IoStation &m = startMaster();
    for (const DateTime when : {at(23, 0), at(3, 0), at(12, 0)}) {
        clock.set(when);
        m.timers().TimerControl();
        EXPECT_FALSE(m.board.relayOn(11));
    }
}

// Posting an edited timer row re-applies the windows straight away, without a TimerControl pass.
// An edit that keeps the current time inside the window changes nothing and logs nothing.
TEST_F(TimeSwitchesTest, ReloadedWindowSwitchesAtOnceAndNeverLeavesTheOutputStuck)
{
    setTimer(3, QStringLiteral("TIME_1_ON"), QStringLiteral("06:00"));
    setTimer(3, QStringLiteral("TIME_1_OFF"), QStringLiteral("22:00"));
    addOutput(10, 21);
    IoStation &m = startMaster();  // 12:00: on from the start
    ASSERT_TRUE(m.board.relayOn(10));

    // A reload that keeps the window on changes nothing and writes no event.
    Dataset &timers = m.data->TimersTable();
    ASSERT_TRUE(timers.locate(QStringLiteral("Id"), 3));
    timers.edit();
    timers.fieldByName(QStringLiteral("TIME_1_OFF")).setAsString(QStringLiteral("23:00"));
    timers.post();
    EXPECT_TRUE(m.board.relayOn(10));
    EXPECT_EQ(countEvents(QStringLiteral("Timer:  switched from OFF to ON")), 1);

    // The window moved away from now: off at once, with its event.
    ASSERT_TRUE(timers.locate(QStringLiteral("Id"), 3));
    timers.edit();
    // 11:00 puts the current 12:00 past the window, so the post itself switches the relay off and
    // logs it once; the pass after that keeps it off.
    timers.fieldByName(QStringLiteral("TIME_1_OFF")).setAsString(QStringLiteral("11:00"));
    timers.post();
    EXPECT_FALSE(m.board.relayOn(10));
    EXPECT_EQ(countEvents(QStringLiteral("Timer:  switched from ON to OFF")), 1);
    m.timers().TimerControl();
    EXPECT_FALSE(m.board.relayOn(10));
}

// --- the night light ---

TEST_F(TimeSwitchesTest, NightLightStaysOnUntilItsTimeAfterTheLastAccess)
{
    addOutput(7, 29);  // NIGHT 18:00 to 23:59, NIGHTLIGHT 300 s
    clock.set(at(19, 0));
    IoStation &m = startMaster();

    // A keypad access at 19:00, inside the night hours, switches the light on and starts its 300
    // s.
    m.doors().AccessControl(26, DoorAccess::kPlayerKeypad);
    EXPECT_TRUE(m.board.relayOn(7));
    // Timeline: access at 0 s, renewal at 200 s, check at 400 s (200 s since renewal, still on),
    // check at 501 s (301 s since renewal, off). Calling with true renews the time; calling with
    // false only checks whether it has run out.
    clock.advanceSeconds(200);
    m.timers().CheckNightLight(true);  // a key on a door keypad renews it
    clock.advanceSeconds(200);
    m.timers().CheckNightLight(false);
    EXPECT_TRUE(m.board.relayOn(7)) << "300 s run from the renewal";
    clock.advanceSeconds(101);
    m.timers().CheckNightLight(false);
    EXPECT_FALSE(m.board.relayOn(7));
    EXPECT_EQ(countEvents(QStringLiteral("Night light: switched from OFF to ON")), 1);
    EXPECT_EQ(countEvents(QStringLiteral("Night light: switched from ON to OFF")), 1);
}

// The light needs both the night hours and a non-zero NightLight time. At 12:00 a renewal does
// nothing, and with a time of 0 the light stays off and NightLightOn stays false even at 19:00.
TEST_F(TimeSwitchesTest, NightLightOnlyInTheNightHoursAndWithATime)
{
    addOutput(7, 29);
    IoStation &m = startMaster();  // 12:00: outside the night hours
    m.timers().CheckNightLight(true);
    EXPECT_FALSE(m.board.relayOn(7));

    clock.set(at(19, 0));
    // The parameter is changed in memory only; no table edit or reload is involved.
    m.station.parameters.NightLight = 0;
    m.timers().CheckNightLight(true);
    EXPECT_FALSE(m.board.relayOn(7));
    EXPECT_FALSE(m.timers().NightLightOn);
}

}  // namespace
