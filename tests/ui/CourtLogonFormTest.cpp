/*
 * Drives the player logon window as the terminal uses it: keypad keys and card reads go through
 * the rig's helpers, and each test then checks which input holds focus, which panels show, the
 * label and message texts and the events written for a member. The fixture opens the station and
 * starts the form before every test and stops the form before the rig's own teardown, so each test
 * begins with the window hidden. Delayed closes run on the rig's timers, which move only when a
 * test advances them, so a test can check the window just before and just after the delay.
 */
#include "platform/Money.h"
#include "ui/LogonFormRig.h"

#include "courts/MonitoringLoop.h"
#include "courts/StationJobs.h"
#include "devices/CardDetails.h"
#include "devices/KeyRouter.h"
#include "devices/WinKeys.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/TerminalKeyTargets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QWindow>
#include <map>

namespace {

class CourtLogonFormTest : public LogonFormRig {
protected:
    void SetUp() override
    {
        LogonFormRig::SetUp();
        // Stops after a fatal failure in the rig's setup, so the station is not opened and the
        // form not started over a broken rig.
        if (HasFatalFailure())
            return;
        openStation();
        startForm();
    }
    void TearDown() override
    {
        // The form is stopped before the rig tears down what it was started over.
        stopForm();
        LogonFormRig::TearDown();
    }

    // Logs on from the keypad as a member does: one Enter opens the window, then the number and
    // the PIN are each closed by Enter.
    void keypadLogon(const QString &number, const QString &pin)
    {
        press(kEnter);  // the first key only opens the window
        pressDigits(number);
        press(kEnter);
        pressDigits(pin);
        press(kEnter);
    }
    // Logged on needs both a member number above zero in the logon flags and focus on the member
    // option list; a card read that still asks for the PIN fills the number field but is not
    // logged on yet.
    bool loggedOn() const
    {
        return controller->LogonFlags().MemberNo > 0 && form->focusWidget() == form->MemberOptionsList();
    }
};

TEST_F(CourtLogonFormTest, MemberLogsOnWithKeypadKeysThroughTheKeyRing)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Player Logon"));
    EXPECT_EQ(form->size(), QSize(782, 513));
    EXPECT_FALSE(form->isVisible());

    press(14, QStringLiteral("0"));  // opens the window; not typed
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(station.logonFormShowing);
    EXPECT_TRUE(edit(LogonItem::MemberNumberEdit)->text().isEmpty());
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::MemberNumberEdit));
    EXPECT_EQ(labelText(LogonItem::LogonLabel),
              QStringLiteral("Enter member number or scan access device to gain access to system"));
    EXPECT_FALSE(shown(LogonItem::MemberPINEdit));
    EXPECT_FALSE(shown(LogonItem::TestExceptPanel));

    // The leading zeros are kept as typed in the number field.
    pressDigits(QStringLiteral("0010001"));
    EXPECT_EQ(edit(LogonItem::MemberNumberEdit)->text(), QStringLiteral("0010001"));
    press(kEnter);
    ASSERT_EQ(form->focusWidget(), edit(LogonItem::MemberPINEdit));
    EXPECT_TRUE(shown(LogonItem::MemberPINEdit));
    EXPECT_FALSE(edit(LogonItem::MemberNumberEdit)->isEnabled());
    EXPECT_EQ(labelText(LogonItem::LogonLabel), QStringLiteral("Enter PIN code to gain access"));

    pressDigits(QStringLiteral("04711"));
    // The PIN field masks what is typed.
    EXPECT_EQ(edit(LogonItem::MemberPINEdit)->echoMode(), QLineEdit::Password);
    press(kEnter);
    EXPECT_TRUE(loggedOn());
    EXPECT_EQ(controller->LogonFlags().MemberNo, kAdams);
    EXPECT_TRUE(shown(LogonItem::DetailPanel));
    EXPECT_TRUE(shown(LogonItem::OptionsPanel));
    EXPECT_EQ(labelText(LogonItem::NameLabel), QStringLiteral("P Adams"));
    EXPECT_EQ(labelText(LogonItem::LightBalanceLabel), CurrencyText(120.0));
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Logon - using keypad")));

    // Arrow keys of the keypad move in the option list.
    form->MemberOptionsList()->addItems({QStringLiteral("Courts Lights - Centre"), QStringLiteral("Terminate logon")});
    form->MemberOptionsList()->setCurrentRow(0);
    press(10);  // "2": down
    EXPECT_EQ(form->MemberOptionsList()->currentRow(), 1);
    // Each move in the option list is counted in the logon flags.
    EXPECT_EQ(controller->LogonFlags().OptionMoves, 1);
}

// An unknown number, then a wrong PIN, then a second wrong PIN: the first two leave a message and
// a cleared field, and the third hides the message and closes the window only after 100 ms.
TEST_F(CourtLogonFormTest, ThirdWrongEntryClosesTheWindowATenthOfASecondLater)
{
    press(kEnter);
    pressDigits(QStringLiteral("99"));
    press(kEnter);
    EXPECT_EQ(message(), QStringLiteral("Member number NOT found"));
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::MemberNumberEdit));
    pressDigits(QStringLiteral("20001"));
    // Typing hides the message panel.
    EXPECT_FALSE(shown(LogonItem::ErrorPanel));  // typing hides the message
    press(kEnter);
    pressDigits(QStringLiteral("1111"));
    press(kEnter);
    EXPECT_EQ(message(), QStringLiteral("Invalid PIN code"));
    EXPECT_TRUE(edit(LogonItem::MemberPINEdit)->text().isEmpty());
    pressDigits(QStringLiteral("2222"));
    press(kEnter);

    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(shown(LogonItem::ErrorPanel));
    // At 99 ms the window is still open; the 100th ms closes it.
    timers.advanceMs(99);
    EXPECT_TRUE(form->isVisible());
    timers.advanceMs(1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(station.logonFormShowing);
    // Each wrong PIN is written with one star per digit, so 1111 and 2222 both appear as four
    // stars.
    EXPECT_EQ(eventsOf(kBrown).count(QStringLiteral("Logon - Invalid PIN [****]")), 2);
}

// With ScanPCode set, a card fills in the number and still asks for the PIN; after the setup is
// set to 0 and reloaded, a card logs the member on at once.
TEST_F(CourtLogonFormTest, CardStandsForTheNumberAndTheSetupDecidesOnThePin)
{
    ASSERT_TRUE(station.parameters.ScanPCode);
    card(QStringLiteral("20001"));
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(edit(LogonItem::MemberNumberEdit)->text(), QStringLiteral("20001"));
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::MemberPINEdit));
    EXPECT_FALSE(loggedOn());
    pressDigits(QStringLiteral("5823"));
    press(kEnter);
    EXPECT_TRUE(loggedOn());
    EXPECT_EQ(controller->LogonFlags().MemberNo, kBrown);
    // Hiding the form clears the logged-on member from the flags.
    form->hide();
    EXPECT_EQ(controller->LogonFlags().MemberNo, 0);

    setup(QStringLiteral("SCANPCODE"), 0);
    reload();
    card(QStringLiteral("70001"));
    EXPECT_TRUE(loggedOn());
    EXPECT_EQ(controller->LogonFlags().MemberNo, kGreen);
    EXPECT_TRUE(eventsOf(kGreen).contains(QStringLiteral("Logon - using reader")));
    EXPECT_FALSE(events().contains(QStringLiteral("Member number NOT found")));
}

TEST_F(CourtLogonFormTest, BlockedMemberSeesWhyAndTheNextKeyClosesTheWindow)
{
    member(kGreen, QStringLiteral("Blocked"), 1);
    reload();
    keypadLogon(QStringLiteral("70001"), QStringLiteral("3579"));
    EXPECT_EQ(message(), QStringLiteral("This account has been BLOCKED - please contact the Office"));
    EXPECT_FALSE(shown(LogonItem::OptionsPanel));
    EXPECT_TRUE(form->isVisible());
    // Any key after the blocked message closes the window at once, without the timer delay that
    // follows wrong entries.
    press(14, QStringLiteral("0"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(eventsOf(kGreen).contains(QStringLiteral("Logon - complete")));
}

TEST_F(CourtLogonFormTest, EscapeEndsTheLogonAndClearOnTheKeypadToo)
{
    press(kEnter);
    pressDigits(QStringLiteral("10001"));
    press(kEnter);
    pressDigits(QStringLiteral("12"));
    QWidget *pin = form->focusWidget();
    ASSERT_EQ(pin, edit(LogonItem::MemberPINEdit));
    // Escape is posted to the PIN field as a press and release pair and delivered by processing
    // events, as a keyboard would send it.
    QCoreApplication::postEvent(pin, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(pin, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    // Escape moves focus to the dummy input and closes the window after the same 100 ms delay,
    // without logging the two typed digits as a wrong PIN.
    EXPECT_EQ(form->focusWidget(), form->widget(LogonItem::DummyEdit));
    timers.advanceMs(100);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(events().contains(QStringLiteral("Logon - Invalid PIN [**]")));

    press(kEnter);
    pressDigits(QStringLiteral("10001"));
    // The keypad's clear key closes the window at once and does not check the half-typed number.
    press(kClear);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(events().contains(QStringLiteral("Member number NOT found")));
}

// Opened from the keypad (no click) while another window of the program is the active one, the
// window takes the keyboard once it is on the screen: what is typed on a keyboard goes into its
// member number field.
TEST_F(CourtLogonFormTest, TheWindowTakesTheKeyboardWhenItOpensWithoutAClick)
{
    // Another top-level window is made active first, so the logon window opens while it lacks
    // focus.
    QWidget courts;
    courts.resize(400, 300);
    courts.show();
    courts.activateWindow();
    // Activation arrives through the window system, so events are processed for up to 200 rounds
    // until it takes effect.
    for (int turn = 0; turn < 200 && !courts.isActiveWindow(); ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(courts.isActiveWindow());

    press(14, QStringLiteral("0"));  // opens the window
    ASSERT_TRUE(form->isVisible());
    // The window must be both exposed and active before its focus can be checked.
    for (int turn = 0; turn < 200 && !(form->windowHandle()->isExposed() && form->isActiveWindow()); ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(form->isActiveWindow());
    ASSERT_EQ(QApplication::focusWidget(), edit(LogonItem::MemberNumberEdit));
    // Keys go to whichever widget has focus, which must be the number field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10001"));
    EXPECT_EQ(edit(LogonItem::MemberNumberEdit)->text(), QStringLiteral("10001"));
}

TEST_F(CourtLogonFormTest, IdleWindowClosesAfterMoreThanSixtySeconds)
{
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_TRUE(loggedOn());
    ASSERT_TRUE(form->isActiveWindow());
    // Idleness is checked by the session loop: after 60 s the window stays, and after 61 s, more
    // than sixty, it closes with one timed-out and one logon-complete event.
    timers.advanceMs(60000);
    loop->SessionLoop();
    EXPECT_TRUE(form->isVisible());
    timers.advanceMs(1000);
    loop->SessionLoop();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Logon - timed out")));
    EXPECT_EQ(eventsOf(kAdams).count(QStringLiteral("Logon - complete")), 1);
}

TEST_F(CourtLogonFormTest, RequestTypedOnTheKeypadBecomesASessionThatStarts)
{
    // The test runs as the master station, with the usage query day set to today.
    station.isMaster = true;
    data->SetUsageQueryDay(clock.now().dayNumber());
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_TRUE(loggedOn());

    // What the option menu does for a court without a session of his: it asks for the time.
    TLogonFlags &flags = controller->LogonFlags();
    flags.MenuLevel = station.parameters.NoOfCourts;
    flags.Court = 1;
    controller->setText(LogonItem::OptionLabel, QStringLiteral("Centre"));
    controller->setVisible(LogonItem::TimePanel, true);
    controller->setText(LogonItem::DurationEdit, QStringLiteral("40"));
    // Offers the start time input and arms its exit check; closing the option list then hands
    // focus to it once events are processed.
    controller->Offer(LogonItem::StartTimeEdit);
    controller->ArmExit(LogonItem::StartTimeEdit);
    controller->CloseMemberOptions();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->focusWidget(), edit(LogonItem::StartTimeEdit));
    EXPECT_EQ(controller->text(LogonItem::StartTimeEdit), LogonController::kEmptyStartTime);

    // Four digits are shown as hours and minutes: 1200 becomes 12:00.
    pressDigits(QStringLiteral("1200"));
    EXPECT_EQ(edit(LogonItem::StartTimeEdit)->text(), QStringLiteral("12:00"));
    press(kEnter);
    ASSERT_EQ(form->focusWidget(), edit(LogonItem::DurationEdit));
    pressDigits(QStringLiteral("30"));  // types over the proposed length
    EXPECT_EQ(edit(LogonItem::DurationEdit)->text(), QStringLiteral("30"));
    press(kEnter);

    // Enter on the length writes one usage row, not yet active, of 30 minutes; the end in the
    // option label is the start plus those 30 minutes, 12:00 to 12:30.
    ASSERT_EQ(usageRows(), 1);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 0);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Minutes\" FROM \"CourtUsage\"")).toDouble(), 30.0);
    EXPECT_EQ(labelText(LogonItem::TotalFeeLabel), QStringLiteral("   Total Cost: ") + CurrencyText(3.0));
    EXPECT_TRUE(shown(LogonItem::TotalFeeLabel));
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Centre from 12:00 to 12:30"));
    EXPECT_TRUE(loggedOn());

    // A second later the session check marks the row active.
    timers.advanceMs(1000);
    check->CheckSessions();
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 1);
}

TEST_F(CourtLogonFormTest, ClickingIntoAnotherInputChecksTheOneLeft)
{
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_TRUE(loggedOn());
    controller->LogonFlags().Court = 1;
    controller->setVisible(LogonItem::TimePanel, true);
    controller->Offer(LogonItem::StartTimeEdit);
    controller->ArmExit(LogonItem::StartTimeEdit);
    controller->CloseMemberOptions();
    pressDigits(QStringLiteral("0930"));

    // Leaving the start time input by a click runs its exit check; 09:30 is refused, focus goes
    // back to the start time and the field is reset to 12:00.
    QTest::mouseClick(edit(LogonItem::DurationEdit), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(message(), QStringLiteral("Starting time is less than current time - re enter start time"));
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::StartTimeEdit));
    EXPECT_EQ(edit(LogonItem::StartTimeEdit)->text(), QStringLiteral("12:00"));
    // Clicking again into the refused input checks nothing.
    QTest::mouseClick(edit(LogonItem::StartTimeEdit), Qt::LeftButton);
    // Only the first exit is logged; clicking again into the refused input adds no event.
    EXPECT_EQ(eventsOf(kAdams).count(QStringLiteral("Exit start time edit")), 1);
}

TEST_F(CourtLogonFormTest, OperatorsSeeTheExceptionTestPanel)
{
    // Level 1 with a double click on the logon panel shows the test panel, and that panel's own
    // double click calls the hook set here.
    station.CurrentUser.Level = 1;
    ASSERT_TRUE(controller->LogonPanelDblClick(true));
    EXPECT_TRUE(shown(LogonItem::TestExceptPanel));
    bool requested = false;
    controller->hooks().RequestTestException = [&] { requested = true; };
    controller->TestExceptPanelDblClick();
    EXPECT_TRUE(requested);
}

}  // namespace

TEST_F(CourtLogonFormTest, TestPanelShowsToTheSuperuserLevelsOnly)
{
    // Levels 0 and 1 see the test panel on opening; levels 2 and 4 and the negative levels do not.
    for (const auto &[level, visible] : {std::pair{0, true}, std::pair{1, true}, std::pair{2, false},
                                         std::pair{4, false}, std::pair{-1, false}, std::pair{-10, false}}) {
        SCOPED_TRACE(level);
        station.CurrentUser.Level = level;
        press(kEnter);
        ASSERT_TRUE(form->isVisible());
        EXPECT_EQ(shown(LogonItem::TestExceptPanel), visible);
        // Each round closes the window and advances 100 ms, so the next round opens a fresh
        // window.
        press(kClear);
        timers.advanceMs(100);
        ASSERT_FALSE(form->isVisible());
    }
}
