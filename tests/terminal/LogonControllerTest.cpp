/*
 * Tests of the LogonController, driven through LogonFixture's widgetless view, where a person
 * types into the focused input and presses Enter or Esc. Each test starts a log-on by the keypad,
 * a card, the office or the main window, then checks the controller's TLogonFlags, what the view
 * shows and the lines logged for the member. Time is moved only by the fixture's timers, so
 * delayed closes, message lifetimes and the idle timeout are checked to the millisecond. Settings
 * and member records are changed with setup and member and take effect only after reload. The demo
 * members used are kAdams (10001, PIN 4711), kBrown (20001, PIN 5823) and kGreen (70001, PIN
 * 3579).
 */
#include "platform/Money.h"
#include "terminal/LogonFixture.h"

namespace {

using LogonControllerTest = LogonFixture;

// The number step and the PIN step are separate Enter presses; the member is taken on only after a
// right PIN, and both inputs are compared without their leading zeros.
TEST_F(LogonControllerTest, KeypadLogonLooksUpNumberAndPinWithoutLeadingZeros)
{
    controller->KeypadLogon();
    ASSERT_TRUE(view->shown);
    EXPECT_EQ(view->focus, LogonItem::MemberNumberEdit);
    EXPECT_EQ(view->shownText(LogonItem::LogonLabel),
              QStringLiteral("Enter member number or scan access device to gain access to system"));
    EXPECT_FALSE(view->visible(LogonItem::MemberPINEdit));

    // "0010001" loses its leading zeros and becomes 10001, kAdams's number.
    view->type(QStringLiteral("0010001"));
    view->enter();
    ASSERT_EQ(view->focus, LogonItem::MemberPINEdit);
    EXPECT_EQ(view->shownText(LogonItem::LogonLabel), QStringLiteral("Enter PIN code to gain access"));
    EXPECT_FALSE(view->isEnabled(LogonItem::MemberNumberEdit));
    EXPECT_EQ(flags().MemberNo, 0);  // not before the PIN

    // "04711" matches the stored PIN 4711, which is kept as the number 4711.
    view->type(QStringLiteral("04711"));
    view->enter();
    EXPECT_TRUE(loggedOn());
    EXPECT_EQ(flags().MemberNo, kAdams);
    EXPECT_EQ(flags().MemberName, QStringLiteral("P Adams"));
    EXPECT_EQ(flags().MemberPIN, 4711);
    EXPECT_DOUBLE_EQ(flags().LightBalance, 120.0);
    EXPECT_EQ(flags().OptionMode, 0);
    EXPECT_EQ(flags().InvalidCount, 0);
    EXPECT_TRUE(view->visible(LogonItem::DetailPanel));
    EXPECT_TRUE(view->visible(LogonItem::OptionsPanel));
    EXPECT_EQ(view->shownText(LogonItem::NameLabel), QStringLiteral("P Adams"));
    EXPECT_EQ(view->shownText(LogonItem::LightBalanceLabel), CurrencyText(120.0));
    EXPECT_FALSE(view->alerts[LogonItem::LightBalanceLabel]);
    EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));
    // A keypad log-on leaves LogonMethod empty yet is logged as "using keypad".
    EXPECT_TRUE(flags().LogonMethod.isEmpty());
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Logon - using keypad")));
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Exit PIN edit")));

    // Hiding the window ends the log-on and says so once.
    view->hideWindow();
    // Hiding the window clears the member and ends the log-on, and "Logon - complete" is logged
    // exactly once.
    EXPECT_EQ(flags().MemberNo, 0);
    EXPECT_FALSE(flags().logonInProgress());
    EXPECT_EQ(eventsOf(kAdams).count(QStringLiteral("Logon - complete")), 1);
}

TEST_F(LogonControllerTest, UnknownNumbersAreRefusedAndRetried)
{
    struct Case {
        QString typed;
        QString looked;
    };
    // "000" strips to an empty string, which is looked up as "-1"; "12" is looked up as typed.
    // Both are refused the same way.
    for (const Case &c :
         {Case{QStringLiteral("000"), QStringLiteral("-1")}, Case{QStringLiteral("12"), QStringLiteral("12")}}) {
        SCOPED_TRACE(c.typed.toStdString());
        controller->KeypadLogon();
        view->type(c.typed);
        view->enter();
        EXPECT_EQ(message(), QStringLiteral("Member number NOT found"));
        EXPECT_EQ(view->focus, LogonItem::MemberNumberEdit);
        EXPECT_TRUE(view->shownText(LogonItem::MemberNumberEdit).isEmpty());
        // ErrorSource 1 marks an error from the number step; a wrong PIN sets 2, as the next test
        // shows.
        EXPECT_EQ(flags().ErrorSource, 1);
        EXPECT_TRUE(events().contains(QStringLiteral("Logon - Undefined member no [") + c.typed + u']'));
        EXPECT_TRUE(events().contains(QStringLiteral("Member no invalid: ") + c.looked));
        // Typing again hides the message.
        view->type(QStringLiteral("2"));
        // The first key typed after the error hides the panel and clears ErrorSource back to 0.
        EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));
        EXPECT_EQ(flags().ErrorSource, 0);
        // Hiding the window ends this attempt, so the next case starts a fresh log-on.
        view->hideWindow();
    }
}

// Wrong numbers and wrong PINs share one count, and the third wrong entry of any mix ends the
// log-on.
TEST_F(LogonControllerTest, ThirdWrongEntryOfEitherKindEndsTheLogonATenthOfASecondLater)
{
    struct Case {
        const char *name;
        std::vector<std::pair<QString, QString>> entries;  // number and PIN typed, in turn
    };
    const QString wrongNo = QStringLiteral("99");
    const QString adams = QStringLiteral("10001");
    // An empty number means the entry is typed at the PIN step, which the previous wrong PIN left
    // focused.
    const std::vector<Case> cases = {
        {"three numbers", {{wrongNo, {}}, {wrongNo, {}}, {wrongNo, {}}}},
        {"two numbers then a PIN", {{wrongNo, {}}, {wrongNo, {}}, {adams, QStringLiteral("1234")}}},
        {"three PINs", {{adams, QStringLiteral("1")}, {{}, QStringLiteral("22")}, {{}, QStringLiteral("333")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->KeypadLogon();
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            // The window must still be open before each entry, so the log-on may not end before
            // the third wrong entry.
            ASSERT_TRUE(view->shown) << "ended after entry " << i;
            const auto &[number, pin] = c.entries[i];
            if (!number.isEmpty()) {
                view->type(number);
                view->enter();
            }
            if (!pin.isEmpty()) {
                view->type(pin);
                view->enter();
            }
        }
        // The window closes 0.1 s later; the log-on has ended at once.
        EXPECT_TRUE(view->shown);
        // Focus moves to DummyEdit and the count is reset at once, though the window stays open
        // until the timer fires.
        EXPECT_EQ(view->focus, LogonItem::DummyEdit);
        EXPECT_EQ(flags().InvalidCount, 0);
        // At 99 ms the window is still open; the 100th millisecond closes it.
        timers.advanceMs(99);
        EXPECT_TRUE(view->shown);
        timers.advanceMs(1);
        EXPECT_FALSE(view->shown);
        EXPECT_EQ(flags().MemberNo, 0);
    }
    // Typed PINs are never logged in the clear.
    const QStringList log = events();
    EXPECT_TRUE(log.contains(QStringLiteral("Logon - Invalid PIN [****]")));
    EXPECT_TRUE(log.contains(QStringLiteral("Logon - Invalid PIN [***]")));
    for (const QString &line : log)
        EXPECT_FALSE(line.contains(QStringLiteral("1234")) || line.contains(QStringLiteral("333")))
            << line.toStdString();
    // These counts are totals over all three cases.
    EXPECT_EQ(log.count(QStringLiteral("Terminate invalid count out")), 1);
    EXPECT_EQ(log.count(QStringLiteral("PIN invalid count out")), 2);
}

TEST_F(LogonControllerTest, RightPinClearsTheCountOfWrongEntries)
{
    // One wrong number and one wrong PIN leave InvalidCount at 2, one short of the limit.
    controller->KeypadLogon();
    view->type(QStringLiteral("99"));
    view->enter();
    view->type(QStringLiteral("20001"));
    view->enter();
    view->type(QStringLiteral("1"));
    view->enter();
    EXPECT_EQ(message(), QStringLiteral("Invalid PIN code"));
    EXPECT_EQ(flags().InvalidCount, 2);
    EXPECT_EQ(flags().ErrorSource, 2);
    view->type(QStringLiteral("5823"));
    EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));  // typing hides the message
    view->enter();
    EXPECT_TRUE(loggedOn());
    // A right PIN resets the count of wrong entries to 0.
    EXPECT_EQ(flags().InvalidCount, 0);
}

TEST_F(LogonControllerTest, BlockedOrDeletedMemberIsRefusedAndNotLoggedOn)
{
    struct Case {
        const char *column;
        QVariant value;
        QString message;
    };
    // Each case sets one column on kBrown: Blocked to 1, or DelDate to ten days before today.
    const std::vector<Case> cases = {
        {"Blocked", 1, QStringLiteral("This account has been BLOCKED - please contact the Office")},
        {"DelDate", clock.now().date().days() - 10,
         QStringLiteral("This account has been DELETED - please contact the Office")},
    };
    // Another member's log-on came before, so his options would still be in the list.
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_TRUE(loggedOn());
    view->hideWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        // A member change takes effect only after reload.
        member(kBrown, QString::fromLatin1(c.column), c.value);
        reload();
        keypadLogon(QStringLiteral("20001"), QStringLiteral("5823"));
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(flags().MemberNo, 0);
        // CloseAfterError asks for the window to close when the message's time runs out, not at
        // once.
        EXPECT_TRUE(flags().CloseAfterError);
        EXPECT_FALSE(view->visible(LogonItem::OptionsPanel));
        EXPECT_NE(view->focus, LogonItem::MemberOptionsList);
        EXPECT_TRUE(view->visible(LogonItem::DetailPanel));  // the balances are shown meanwhile
        EXPECT_TRUE(logged(kBrown, c.message));
        // The window closes when the message's time is up.
        timers.advanceSeconds(9.9);
        EXPECT_TRUE(view->shown);
        timers.advanceSeconds(0.1);
        EXPECT_FALSE(view->shown);
        // The column is cleared with a null value so that the next case starts from an
        // unrestricted kBrown.
        member(kBrown, QString::fromLatin1(c.column), QVariant());
    }
    // The refused member was never logged on, so no log-on of his completed.
    EXPECT_FALSE(eventsOf(kBrown).contains(QStringLiteral("Logon - complete")));
    EXPECT_FALSE(eventsOf(kBrown).contains(QStringLiteral("Logon - using keypad")));
}

// kBrown owes 150 on his subs account, and the setup dates B_DATE and E_DATE bound the span in
// which he is only warned.
TEST_F(LogonControllerTest, OutstandingSubscriptionWarnsUntilEndDateAndRestrictsOutsideTheGrace)
{
    const double today = clock.now().date().days();
    struct Case {
        const char *name;
        double bDate;
        double eDate;
        bool postdated;
        bool warning;
        bool restricted;
    };
    // A warning is given only when today lies from B_DATE to E_DATE inclusive; outside that span
    // access is restricted unless the account is postdated.
    const std::vector<Case> cases = {
        {"on E_DATE", today - 30, today, false, true, false},
        {"a day after E_DATE", today - 30, today - 1, false, false, true},
        {"before B_DATE", today + 1, today + 30, false, false, true},
        {"on B_DATE", today, today + 30, false, true, false},
        {"postdated", today - 30, today - 1, true, false, false},
    };
    member(kBrown, QStringLiteral("Amount"), -150.0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setup(QStringLiteral("B_DATE"), c.bDate);
        setup(QStringLiteral("E_DATE"), c.eDate);
        member(kBrown, QStringLiteral("PostDated"), c.postdated ? 1 : 0);
        reload();
        // Log lines are counted before and after, because every case logs kBrown on again.
        const int before = eventsOf(kBrown).count(QStringLiteral("Logon - using keypad"));
        keypadLogon(QStringLiteral("20001"), QStringLiteral("5823"));
        EXPECT_TRUE(loggedOn());
        EXPECT_EQ(flags().SubsWarning, c.warning);
        EXPECT_EQ(flags().RestrictedAccess, c.restricted);
        // The subs balance is flagged in every case except the postdated one, even when there is
        // neither a warning nor a restriction.
        EXPECT_EQ(view->alerts[LogonItem::SubsBalanceLabel], !c.postdated);
        if (c.warning) {
            const QString warning = QStringLiteral("WARNING: You have an outstanding balance on your subs account if "
                                                   "this account is not settled by ")
                                    + DateTime(c.eDate).toShortDate() + QStringLiteral(" you will be excluded.");
            EXPECT_EQ(message(), warning);
            EXPECT_TRUE(logged(kBrown, warning));
        }
        if (c.restricted) {
            // A restriction shows its own message and sets the status label to "RESTRICTED
            // ACCESS".
            EXPECT_TRUE(message().startsWith(QStringLiteral("RESTRICTED ACCESS: You have an outstanding balance")));
            EXPECT_EQ(view->shownText(LogonItem::StatusLabel), QStringLiteral("RESTRICTED ACCESS"));
        }
        // Only a log-on without warning or restriction is logged as such.
        const int after = eventsOf(kBrown).count(QStringLiteral("Logon - using keypad"));
        EXPECT_EQ(after - before, c.warning || c.restricted ? 0 : 1);
        view->hideWindow();
    }
}

TEST_F(LogonControllerTest, LightBalanceBelowMinimumCreditRestricts)
{
    struct Case {
        double minimum;
        double balance;
        bool restricted;
    };
    // Whole cents as the ledger counts them: a half cent that the double holds a hair below
    // (2.675, 17.325) is the cent above, so it reaches a minimum of that cent.
    for (const Case &c : {Case{30.0, 30.0, false}, Case{30.0, 29.99, true}, Case{2.68, 2.675, false},
                          Case{17.33, 17.325, false}, Case{2.68, 2.6749, true}}) {
        // For example, 29.99 is one cent under 30 and restricts, while 2.6749 counts as 2.67,
        // which is under 2.68.
        SCOPED_TRACE(c.balance);
        // The minimum and the warning limit are set to the same value, so only the minimum
        // decides.
        member(kBrown, QStringLiteral("Min_Credit"), c.minimum);
        member(kBrown, QStringLiteral("War_Credit"), c.minimum);
        member(kBrown, QStringLiteral("S_Credit"), c.balance);
        reload();
        keypadLogon(QStringLiteral("20001"), QStringLiteral("5823"));
        EXPECT_TRUE(loggedOn());
        EXPECT_EQ(flags().RestrictedAccess, c.restricted);
        // The light balance label is flagged exactly when access is restricted.
        EXPECT_EQ(view->alerts[LogonItem::LightBalanceLabel], c.restricted);
        if (c.restricted) {
            EXPECT_EQ(message(),
                      QStringLiteral("RESTRICTED ACCESS: The balance on your light account is less than your "
                                     "Minimum Credit limit - your access will be limited until you increase "
                                     "your balance"));
            EXPECT_EQ(view->shownText(LogonItem::StatusLabel), QStringLiteral("RESTRICTED ACCESS"));
        } else {
            EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));
        }
        view->hideWindow();
    }
}

TEST_F(LogonControllerTest, IdleTerminalEndsTheLogonAfterMoreThanSixtySeconds)
{
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_TRUE(loggedOn());
    // After exactly kIdleTimeoutMs the log-on must still be alive; one more second ends it.
    timers.advanceMs(LogonController::kIdleTimeoutMs);
    controller->CheckLogonTimeout();
    EXPECT_TRUE(view->shown);
    timers.advanceMs(1000);
    controller->CheckLogonTimeout();
    EXPECT_FALSE(view->shown);
    EXPECT_FALSE(flags().logonInProgress());
    const QStringList log = eventsOf(kAdams);
    // A timeout logs "timed out" and then "complete", each once.
    EXPECT_EQ(log.count(QStringLiteral("Logon - timed out")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Logon - complete")), 1);
    // Without a log-on the check does nothing.
    controller->CheckLogonTimeout();
    EXPECT_EQ(eventsOf(kAdams).count(QStringLiteral("Logon - timed out")), 1);
}

TEST_F(LogonControllerTest, TypingKeepsTheLogonAlive)
{
    // 100 s pass in all, but only 50 s since the key, so the typing restarts the idle span.
    controller->KeypadLogon();
    timers.advanceMs(50000);
    view->type(QStringLiteral("1"));
    timers.advanceMs(50000);
    controller->CheckLogonTimeout();
    EXPECT_TRUE(view->shown);
}

TEST_F(LogonControllerTest, CardLogsOnWithOrWithoutThePinStep)
{
    // With SCANPCODE 1 a card still asks for the PIN; with 0 the card alone logs the member on.
    for (bool askPin : {true, false}) {
        SCOPED_TRACE(askPin);
        setup(QStringLiteral("SCANPCODE"), askPin ? 1 : 0);
        reload();
        // The card's leading zeros are stripped, as typed numbers are, giving 20001.
        controller->PlayerCardRead(QStringLiteral("0020001"));
        ASSERT_TRUE(view->shown);
        EXPECT_EQ(view->shownText(LogonItem::MemberNumberEdit), QStringLiteral("20001"));
        EXPECT_TRUE(view->visible(LogonItem::MemberPINEdit));
        if (askPin) {
            EXPECT_EQ(view->focus, LogonItem::MemberPINEdit);
            EXPECT_EQ(flags().FocusControl, LogonItem::MemberPINEdit);
            EXPECT_EQ(flags().MemberNo, 0);
            EXPECT_EQ(view->shownText(LogonItem::LogonLabel), QStringLiteral("Enter PIN code to gain access"));
            view->type(QStringLiteral("5823"));
            view->enter();
        }
        EXPECT_TRUE(loggedOn());
        EXPECT_EQ(flags().MemberNo, kBrown);
        view->hideWindow();
    }
    // The number was never checked as typed; each card log-on was logged with its method.
    EXPECT_FALSE(events().contains(QStringLiteral("Member number NOT found")));
    EXPECT_EQ(eventsOf(kBrown).count(QStringLiteral("Logon - using reader")), 2);
}

TEST_F(LogonControllerTest, CardCountsOnlyForKnownMembersAndOnlyAtTheNumberStep)
{
    // An unknown card opens no window, yet the log-on counts as in progress because the reader was
    // used.
    controller->PlayerCardRead(QStringLiteral("424242"));
    EXPECT_FALSE(view->shown);
    EXPECT_TRUE(flags().logonInProgress());  // the reader was used: terminal activity

    // A number half typed is not checked when a card takes its place.
    setup(QStringLiteral("SCANPCODE"), 1);
    reload();
    controller->KeypadLogon();
    view->type(QStringLiteral("77"));
    // The card replaces the half-typed "77" with no error and no wrong entry counted, and moves on
    // to the PIN.
    controller->PlayerCardRead(QStringLiteral("10001"));
    EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));
    EXPECT_EQ(flags().InvalidCount, 0);
    EXPECT_EQ(view->focus, LogonItem::MemberPINEdit);
    // Past the number step a card does not restart the log-on.
    controller->PlayerCardRead(QStringLiteral("20001"));
    EXPECT_EQ(view->shownText(LogonItem::MemberNumberEdit), QStringLiteral("10001"));
    EXPECT_EQ(view->focus, LogonItem::MemberPINEdit);
}

TEST_F(LogonControllerTest, AccessNumberCardsAreMatchedOnTheAccessNumber)
{
    // kGreen gets access number 987654 and the setting makes Access Number the key used to match
    // cards.
    member(kGreen, QStringLiteral("Access Number"), 987654);
    setup(QStringLiteral("Use Access Number"), 1);
    setup(QStringLiteral("SCANPCODE"), 0);
    reload();
    ASSERT_EQ(station.parameters.MemberKeyField, QStringLiteral("Access Number"));
    // kGreen's member number no longer matches as a card, while his access number logs him on.
    controller->PlayerCardRead(QStringLiteral("70001"));
    EXPECT_FALSE(view->shown);
    controller->PlayerCardRead(QStringLiteral("987654"));
    EXPECT_TRUE(loggedOn());
    EXPECT_EQ(flags().MemberNo, kGreen);
}

TEST_F(LogonControllerTest, EscapeEndsTheLogonWithoutCheckingTheInputItLeaves)
{
    // An empty PIN leaves the log-on waiting at its PIN step.
    keypadLogon(QStringLiteral("10001"), QString());
    ASSERT_EQ(view->focus, LogonItem::MemberPINEdit);
    view->type(QStringLiteral("1"));
    // Esc at the PIN step discards the typed "1" unchecked: no invalid PIN is logged or counted.
    view->escape();
    EXPECT_TRUE(controller->LogonCancelled);
    EXPECT_FALSE(events().contains(QStringLiteral("Logon - Invalid PIN [*]")));
    EXPECT_EQ(flags().InvalidCount, 0);
    // The window closes 100 ms after Esc.
    timers.advanceMs(100);
    EXPECT_FALSE(view->shown);

    // A new log-on starts afresh.
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    EXPECT_TRUE(loggedOn());
    // Starting a new log-on clears LogonCancelled.
    EXPECT_FALSE(controller->LogonCancelled);
}

TEST_F(LogonControllerTest, EscapeInASubMenuGoesBackToTheMainMenu)
{
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_TRUE(loggedOn());
    // MenuLevel 4 stands for the sub-menu reached after a court was picked in the main menu.
    flags().MenuLevel = 4;  // a court was chosen in the main menu
    controller->setVisible(LogonItem::TimePanel, true);
    controller->Offer(LogonItem::StartTimeEdit);
    // Esc in a sub-menu goes back to the main menu, menu level 0 and option mode 0, and keeps the
    // member logged on.
    view->escape();
    EXPECT_TRUE(view->shown);
    EXPECT_EQ(flags().MenuLevel, 0);
    EXPECT_EQ(flags().OptionMode, 0);
    EXPECT_FALSE(view->visible(LogonItem::TimePanel));
    EXPECT_EQ(view->focus, LogonItem::MemberOptionsList);
    EXPECT_EQ(flags().MemberNo, kAdams);
}

TEST_F(LogonControllerTest, MessageShownWhileTheWindowClosesNeitherKeepsItOpenNorIsCutShort)
{
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    // The window is set to close after 0.1 s; the message shown afterwards must not delay that
    // close.
    controller->TerminateLogon(true, 0.1f);
    controller->showMessage(QStringLiteral("Opponent[1] has insufficient funds to share costs - costs will be charged "
                                           "to member"),
                            false);
    timers.advanceMs(100);
    EXPECT_FALSE(view->shown);

    // A message of the next log-on keeps its 10 s.
    controller->KeypadLogon();
    // An unknown number shows the error panel for a full 10 s, and the error does not close the
    // window.
    view->type(QStringLiteral("99"));
    view->enter();
    ASSERT_TRUE(view->visible(LogonItem::ErrorPanel));
    timers.advanceSeconds(9.9);
    EXPECT_TRUE(view->visible(LogonItem::ErrorPanel));
    timers.advanceSeconds(0.1);
    EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));
    EXPECT_TRUE(view->shown);
}

TEST_F(LogonControllerTest, OfficeLogsTheRegistersMemberOnUnlessALogonIsInProgress)
{
    // Locating kGreen in the club list selects the register's member whom the office button logs
    // on.
    ASSERT_TRUE(data->ClublistTable().locate(QStringLiteral("Mem_No"), kGreen));
    controller->CourtsButtonClick();
    EXPECT_TRUE(loggedOn());
    EXPECT_EQ(flags().MemberNo, kGreen);
    // OfficeLogon marks a log-on made by the office.
    EXPECT_TRUE(station.parameters.OfficeLogon);
    EXPECT_TRUE(eventsOf(kGreen).contains(QStringLiteral("Logon - by operator")));
    // The number filled in for him is not checked as if typed.
    EXPECT_FALSE(eventsOf(kGreen).contains(QStringLiteral("Member no valid: 70001")));
    view->hideWindow();

    // A keypad log-on at its PIN step is left as it is.
    keypadLogon(QStringLiteral("10001"), QString());
    ASSERT_TRUE(data->ClublistTable().locate(QStringLiteral("Mem_No"), kGreen));
    // With a keypad log-on waiting at its PIN step, the button neither logs kGreen on nor sets
    // OfficeLogon.
    controller->CourtsButtonClick(true);
    EXPECT_EQ(view->focus, LogonItem::MemberPINEdit);
    EXPECT_EQ(flags().MemberNo, 0);
    EXPECT_FALSE(station.parameters.OfficeLogon);  // it keeps the terminal's booking days
    EXPECT_FALSE(eventsOf(kGreen).contains(QStringLiteral("Logon - by Operator")));
    view->hideWindow();

    // A member whose PIN is 0 (or none) is logged on by the office all the same.
    for (const QVariant &pin : {QVariant(0), QVariant()}) {
        member(kGreen, QStringLiteral("S_Code"), pin);
        // The table is refreshed so that locate finds the changed S_Code.
        data->ClublistTable().refreshTable();
        ASSERT_TRUE(data->ClublistTable().locate(QStringLiteral("Mem_No"), kGreen));
        controller->CourtsButtonClick(true);
        EXPECT_TRUE(loggedOn());
        EXPECT_EQ(flags().MemberNo, kGreen);
        view->hideWindow();
    }
}

TEST_F(LogonControllerTest, MainWindowEntriesOpenOnlyFromTheCourtsPage)
{
    // The argument is false off the courts page, where nothing opens; true opens the window and
    // records a mouse log-on.
    EXPECT_FALSE(controller->LogonPanelDblClick(false));
    EXPECT_FALSE(view->shown);
    EXPECT_TRUE(controller->LogonPanelDblClick(true));
    EXPECT_EQ(flags().LogonMethod, LogonController::kMethodMouse);
    // A second entry is refused while the window is already showing.
    EXPECT_FALSE(controller->LogonBtnKeyUp(true));  // already showing
    view->hideWindow();

    // Level 2 is refused and level 3 is accepted, which records a keyboard log-on.
    station.CurrentUser.Level = 2;  // a supervisor at the office
    EXPECT_FALSE(controller->LogonBtnKeyUp(true));
    station.CurrentUser.Level = 3;
    EXPECT_TRUE(controller->LogonBtnKeyUp(true));
    EXPECT_EQ(flags().LogonMethod, LogonController::kMethodKeyboard);
    keypadLogon(QStringLiteral("70001"), QStringLiteral("3579"));
    // The keyboard method is logged as "using keyboard".
    EXPECT_TRUE(eventsOf(kGreen).contains(QStringLiteral("Logon - using keyboard")));
}

TEST_F(LogonControllerTest, ShownWindowTakesThePlayerInformationOnActivation)
{
    setup(QStringLiteral("Player Information"), QStringLiteral("Courts close at 22:00"));
    setup(QStringLiteral("Player Information Color"), 255);
    setup(QStringLiteral("Player Information Font"), QStringLiteral("Serif,23,-1,5,700,0,0,0,0,0"));
    controller->KeypadLogon();
    // FormActivate copies the Player Information text, colour and font from the setup into the
    // shown window.
    controller->FormActivate();
    EXPECT_EQ(view->information, QStringLiteral("Courts close at 22:00"));
    EXPECT_EQ(view->informationColor, 255);
    EXPECT_EQ(view->informationFont, QStringLiteral("Serif,23,-1,5,700,0,0,0,0,0"));
    // The test panel stays hidden for the terminal's user.
    EXPECT_FALSE(view->visible(LogonItem::TestExceptPanel));  // terminal user
    EXPECT_EQ(view->errorLeft, 10);
    EXPECT_EQ(view->errorTop, 116);
    EXPECT_EQ(view->errorHeight, LogonController::kErrorPanelHeight);
}

TEST_F(LogonControllerTest, StripLeadingZeros)
{
    EXPECT_EQ(LogonController::StripLeadingZeros(QStringLiteral("007")), QStringLiteral("7"));
    // A string made only of zeros becomes empty, while zeros after the first other digit are kept.
    EXPECT_EQ(LogonController::StripLeadingZeros(QStringLiteral("000")), QString());
    EXPECT_EQ(LogonController::StripLeadingZeros(QStringLiteral("1020")), QStringLiteral("1020"));
}

}  // namespace
