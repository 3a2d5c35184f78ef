#include "platform/Money.h"
#include "ui/MemberMenuRig.h"

#include "courts/BookingSlots.h"
#include "terminal/CourtBooking.h"
#include "terminal/PlayerAccount.h"
#include "terminal/SessionRequest.h"
#include "courts/SessionRecord.h"
#include "database/Dataset.h"
#include "database/TariffPeriods.h"
#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/PlayerAccountForm.h"
#include "terminal/ui/TerminalWindows.h"

#include <QApplication>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <functional>

// The terminal's three windows joined as the program joins them (TerminalWindows), driven through
// the player keypad's key ring: what a member does at the terminal, with the faults found there.

namespace {

class TerminalWindowsTest : public MemberMenuRig {
protected:
    void SetUp() override
    {
        MemberMenuRig::SetUp();
        if (HasFatalFailure())
            return;
        booking = std::make_unique<CourtBooking>(station, *data, *logbook, *charging);
        account = std::make_unique<PlayerAccount>(*data);
        bookingForm = std::make_unique<CourtBookingForm>();
        accountForm = std::make_unique<PlayerAccountForm>();
        windows = std::make_unique<TerminalWindows>(TerminalWindows::Parts{station, *controller, *options, *booking,
                                                                           *account, *form, *bookingForm, *accountForm},
                                                    true, timers.factory());
        jobs->setTargets(&windows->keyTargets());
    }
    void TearDown() override
    {
        if (jobs)
            jobs->setTargets(nullptr);
        windows.reset();
        bookingForm.reset();
        accountForm.reset();
        account.reset();
        booking.reset();
        MemberMenuRig::TearDown();
    }
    // The booking slots of today and the coming days, as the master's daily check makes them.
    void makeBookingSlots()
    {
        BookingSlots slots(station, *data, *logbook);
        ASSERT_GT(slots.CheckBookingData(), 0);
        data->BookFileTable().refreshTable();
    }
    int memberNo() const { return controller->LogonFlags().MemberNo; }

    std::unique_ptr<CourtBooking> booking;
    std::unique_ptr<PlayerAccount> account;
    std::unique_ptr<CourtBookingForm> bookingForm;
    std::unique_ptr<PlayerAccountForm> accountForm;
    std::unique_ptr<TerminalWindows> windows;
};

}  // namespace

TEST_F(TerminalWindowsTest, LogonSurvivesTheBookingAndAccountWindowsAndTheSessionIsHis)
{
    makeBookingSlots();
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());

    choose(QStringLiteral("Make or cancel court booking"));
    ASSERT_TRUE(bookingForm->isVisible());
    EXPECT_EQ(memberNo(), kAdams);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), bookingForm.get());
    press(kClear);  // CLR in the date list closes the booking window
    EXPECT_FALSE(bookingForm->isVisible());
    EXPECT_EQ(memberNo(), kAdams);
    EXPECT_TRUE(inMenu());
    EXPECT_NE(lines(form->MemberStatusListBox()).value(2), QString());

    choose(QStringLiteral("View light account transactions"));
    ASSERT_TRUE(accountForm->isVisible());
    EXPECT_EQ(memberNo(), kAdams);
    EXPECT_GT(accountForm->accountGrid()->model()->rowCount(), 0);
    press(kClear);
    EXPECT_FALSE(accountForm->isVisible());
    ASSERT_TRUE(inMenu());
    EXPECT_EQ(labelText(LogonItem::LightBalanceLabel), CurrencyText(120.0));

    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    ASSERT_EQ(usageRows(), 1);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Mem_No\" FROM \"CourtUsage\"")).toInt(), kAdams);
    EXPECT_FALSE(eventsOf(kAdams).contains(QStringLiteral("Logon - complete")));
}

namespace {

// The terminal's windows with a keyboard, as the window system (a real X server without a window
// manager, or the offscreen platform) hands its keys on: a key's press goes to the window that has
// the keyboard, its release to the window that has it when the key comes up, and neither to any
// window while none has it.
class TerminalKeyboardTest : public TerminalWindowsTest {
protected:
    // Lets the window system catch up until `done` (a bound on turns, not on time).
    static bool settleUntil(const std::function<bool()> &done)
    {
        for (int turn = 0; turn < 20000; ++turn) {
            QCoreApplication::processEvents();
            if (done())
                return true;
            QThread::usleep(500);
        }
        return done();
    }
    static void keyboard(Qt::Key key)
    {
        if (QWindow *down = QGuiApplication::focusWindow())
            QTest::keyPress(down, key);
        settle();
        if (QWindow *up = QGuiApplication::focusWindow())
            QTest::keyRelease(up, key);
        settle();
    }
    bool logonHasTheKeyboard() const
    {
        return QGuiApplication::focusWindow() == form->windowHandle() && form->isActiveWindow();
    }
};

}  // namespace

// Whichever terminal window closes (the booking window with Esc in its date list, the account
// window with Esc, each also with the keypad's CLR), only that window closes, the member is back
// at his main menu, and the keyboard is the log-on window's again: Down moves the option list, no
// click needed. The key that closed the window does not reach the log-on window.
TEST_F(TerminalKeyboardTest, TheKeyboardGoesBackToTheLogonWhenATerminalWindowClosesAndItsKeyGoesNoFurther)
{
    makeBookingSlots();
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());
    ASSERT_TRUE(settleUntil([this] { return logonHasTheKeyboard(); }));
    QListWidget *list = form->MemberOptionsList();
    const struct {
        const char *entry;
        QWidget *window;
        bool keypad;
    } cases[] = {
        {"Make or cancel court booking", bookingForm.get(), false},
        {"View light account transactions", accountForm.get(), false},
        {"Make or cancel court booking", bookingForm.get(), true},
        {"View light account transactions", accountForm.get(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.keypad ? " closed with CLR" : " closed with Esc"));
        choose(QString::fromLatin1(c.entry));
        ASSERT_TRUE(c.window->isVisible());
        ASSERT_TRUE(settleUntil([&] { return QGuiApplication::focusWindow() == c.window->windowHandle(); }));
        if (c.keypad)
            press(kClear);
        else
            keyboard(Qt::Key_Escape);
        EXPECT_FALSE(c.window->isVisible());
        EXPECT_EQ(memberNo(), kAdams);
        EXPECT_TRUE(form->isVisible());
        ASSERT_TRUE(inMenu());
        EXPECT_EQ(mode(), 0);
        EXPECT_TRUE(entries().contains(QStringLiteral("Terminate logon")));
        EXPECT_FALSE(eventsOf(kAdams).contains(QStringLiteral("Logon - complete")));

        ASSERT_TRUE(settleUntil([this] { return logonHasTheKeyboard(); }));
        EXPECT_EQ(QApplication::focusWidget(), list);
        const int row = list->currentRow();
        keyboard(Qt::Key_Down);
        EXPECT_EQ(list->currentRow(), row + 1);
        keyboard(Qt::Key_Up);
        EXPECT_EQ(list->currentRow(), row);
    }
}

TEST_F(TerminalWindowsTest, NoSessionIsWrittenForNobody)
{
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    // The log-on has ended behind the inputs (as a reset would end it).
    controller->LogonReset(true);
    typeEnter(QStringLiteral("30"));
    EXPECT_EQ(usageRows(), 0);
}

namespace {

// Another station's session check starts or ends a session while the member's menu is open.
class SessionChangedMeanwhileTest : public TerminalWindowsTest {
protected:
    void SetUp() override
    {
        TerminalWindowsTest::SetUp();
        if (HasFatalFailure())
            return;
        member(kAdams, QStringLiteral("Crt_Access"), QStringLiteral("1,2,3,4"));
        reload();
    }
    void masterSets(qint64 id, int active)
    {
        club->exec(QStringLiteral("UPDATE \"CourtUsage\" SET \"Active\" = ? WHERE \"Id\" = ?"), {active, id});
    }
};

}  // namespace

TEST_F(SessionChangedMeanwhileTest, StartedSessionIsNeitherCancelledNorRetimedNorMovedAsPending)
{
    logOn(kAdams, QStringLiteral("4711"));
    struct Step {
        const char *entry;
        std::function<void()> then;  // what the member does after the session started
    };
    const Step steps[] = {
        {"Cancel pending session", [] {}},
        {"Change starting time and duration",
         [this] {
             typeEnter(QStringLiteral("1230"));
             typeEnter(QStringLiteral("30"));
         }},
        {"Swap to another court", [this] { choose(QStringLiteral("Swap to Court - West")); }},
    };
    int court = 1;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.entry);
        const qint64 id = session(court, kAdams, QStringLiteral("P Adams"), 20, 40, 0);
        const double start = usage(id, QStringLiteral("Date")).toDouble();
        choose(kCourtEntries.at(court - 1));
        ASSERT_EQ(mode(), 2);
        if (QLatin1String(step.entry) == QLatin1String("Cancel pending session")) {
            masterSets(id, 1);
            choose(QString::fromLatin1(step.entry));
        } else {
            choose(QString::fromLatin1(step.entry));
            masterSets(id, 1);
            step.then();
        }
        EXPECT_EQ(message(), SessionRequest::kSessionStarted);
        EXPECT_EQ(usage(id, QStringLiteral("Active")).toInt(), 1);
        EXPECT_EQ(usage(id, QStringLiteral("Court")).toInt(), court);
        EXPECT_DOUBLE_EQ(usage(id, QStringLiteral("Date")).toDouble(), start);
        EXPECT_EQ(usage(id, QStringLiteral("Minutes")).toDouble(), 40.0);
        EXPECT_TRUE(inMenu());
        EXPECT_EQ(mode(), 0);
        ++court;
    }
}

TEST_F(SessionChangedMeanwhileTest, EndedSessionIsNotMovedToAnotherCourt)
{
    const qint64 id = session(2, kAdams, QStringLiteral("P Adams"), -20, 40, 1);
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(1));
    ASSERT_EQ(mode(), 1);
    choose(QStringLiteral("Swap to another court"));
    const double end = usage(id, QStringLiteral("End Date")).toDouble();
    masterSets(id, 2);
    choose(QStringLiteral("Swap to Court - East"));
    EXPECT_EQ(message(), SessionRequest::kSessionNotRunning);
    EXPECT_EQ(usageRows(), 1);
    EXPECT_DOUBLE_EQ(usage(id, QStringLiteral("End Date")).toDouble(), end);
    EXPECT_TRUE(inMenu());
}

TEST_F(TerminalWindowsTest, CancellingABookingInTheWindowCancelsItsAutomaticSession)
{
    setup(QStringLiteral("CANCELTIME"), 0.5);
    reload();
    // 13:00 on Centre, automatic lights wanted and already handled: its session waits.
    bookedSlot(0, 13 * 60, 1, kAdams, QStringLiteral("P Adams"), 1 + 4);
    const qint64 automatic = session(1, kAdams, QStringLiteral("P Adams"), 60, 40, 3);
    logOn(kAdams, QStringLiteral("4711"));
    choose(QStringLiteral("Make or cancel court booking"));
    ASSERT_TRUE(bookingForm->isVisible());
    if (bookingForm->bookingDatePanel()->isVisible())
        press(kEnter);  // today
    ASSERT_EQ(bookingForm->focusWidget(), bookingForm->bookingGrid());
    press(kEnter);
    EXPECT_TRUE(bookingForm->bookingLabel()->text().startsWith(QStringLiteral("Cancellation Complete")));
    EXPECT_EQ(slot(13 * 60, QStringLiteral("PlayerNo_1")).toInt(), 0);
    EXPECT_EQ(usage(automatic, QStringLiteral("Active")).toInt(), 9);
}

TEST_F(TerminalWindowsTest, ConfirmedBookingIsCancelledBeforeItStartsUnderTheBookingRules)
{
    setup(QStringLiteral("CANCELTIME"), 0.5);
    reload();
    club->exec(QStringLiteral("UPDATE \"COURTS\" SET \"CANCEL1\" = 0.75"));
    data->CourtsTable().refreshTable();
    loader->SetupCourts();
    bookedSlot(0, 12 * 60 + 20, 1, kAdams, QStringLiteral("P Adams"), 0);
    bookedSlot(0, 13 * 60, 2, kAdams, QStringLiteral("P Adams"), 0);
    logOn(kAdams, QStringLiteral("4711"));
    choose(QStringLiteral("Confirm Booking - Centre at 12:20"));
    choose(QStringLiteral("Confirm Booking - Glass at 13:00"));
    ASSERT_EQ(usageRows(), 2);
    const double balance =
        club->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kAdams}).toDouble();

    // Within CANCELTIME of its start: refused as the booking window refuses it.
    choose(kCourtEntries.at(0));
    ASSERT_EQ(mode(), 2);
    choose(QStringLiteral("Cancel pending session"));
    EXPECT_EQ(message(), CourtBooking::MessageText(BookingMessage::TooLateToCancel, QString(), 0.5f));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Court\" = 1")).toInt(), 4);

    // Later: cancelled, the slot is free again and the cancellation fee is charged.
    choose(kCourtEntries.at(1));
    choose(QStringLiteral("Cancel pending session"));
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Pending session has been cancelled ..."));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Court\" = 2")).toInt(), 9);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"PlayerNo_2\" FROM \"BOOKFILE\" WHERE \"PlayerNo_2\" <> 0")),
              QVariant());
    EXPECT_NEAR(
        club->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kAdams}).toDouble(),
        balance - 0.75, 0.001);
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Booking cancelled: Court 2 ")
                                          + DateTimeText(clock.now().date().addMinutes(13 * 60))));
    EXPECT_TRUE(inMenu());
}

// A confirmed booking whose slot has since been given a period the club has not defined keeps its
// booking: its cancellation fee is not known. The member is told, the staff find the line.
TEST_F(TerminalWindowsTest, ConfirmedBookingAtAnUndefinedPeriodIsNotCancelled)
{
    setup(QStringLiteral("CANCELTIME"), 0.5);
    reload();
    bookedSlot(0, 13 * 60, 2, kAdams, QStringLiteral("P Adams"), 0);
    logOn(kAdams, QStringLiteral("4711"));
    choose(QStringLiteral("Confirm Booking - Glass at 13:00"));
    ASSERT_EQ(usageRows(), 1);
    club->exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"BookCode2\" = ? WHERE \"PlayerNo_2\" = ?"),
               {kTariffPeriods + 1, kAdams});
    data->BookFileTable().refreshTable();
    const QVariant balance =
        club->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kAdams});

    choose(kCourtEntries.at(1));
    choose(QStringLiteral("Cancel pending session"));
    EXPECT_EQ(message(), QStringLiteral("The session could not be cancelled - undefined period type for session, "
                                        "please see the office"));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Court\" = 2")).toInt(), 4);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"PlayerNo_2\" FROM \"BOOKFILE\" WHERE \"PlayerNo_2\" <> 0")).toInt(),
              kAdams);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kAdams}),
              balance);
    EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Description\" LIKE ?"),
                          {QStringLiteral(
                              "%Terminal write refused for member 10001: The session could not be cancelled "
                              "[Undefined tariff period %")})
                  .toInt(),
              1);
    EXPECT_TRUE(inMenu());
}

// A new session must be covered by the credit together with the member's sessions not yet
// charged; extra minutes are not held against it: the session is charged for all its minutes
// when it ends.
TEST_F(TerminalWindowsTest, CreditCountsSessionsNotYetChargedAndExtraTimeIsChargedAtTheEnd)
{
    setup(QStringLiteral("MAXPERIOD"), 180);
    reload();
    member(kEvans, QStringLiteral("Crt_Access"), QStringLiteral("1,2,3,4"));
    data->ClublistTable().refreshTable();
    logOn(kEvans, QStringLiteral("8157"));  // 15.00, 0.10 a minute
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("100"));  // 10.00
    ASSERT_EQ(usageRows(), 1);
    choose(kCourtEntries.at(1));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("60"));  // 6.00 more than the 5.00 left
    EXPECT_EQ(message(), SessionRequest::kInsufficientCredit);
    EXPECT_EQ(usageRows(), 1);
    ASSERT_TRUE(inMenu());

    // The first session runs; an hour more (6.00, with 5.00 left) is given.
    check->CheckSessions();
    ASSERT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 1);
    choose(kCourtEntries.at(0));
    ASSERT_EQ(mode(), 1);
    choose(QStringLiteral("Extend current session"));
    typeEnter(QStringLiteral("60"));
    EXPECT_NE(message(), SessionRequest::kInsufficientCredit);
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Session on Centre extended to 14:40"));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Minutes\" FROM \"CourtUsage\"")).toDouble(), 160.0);
    ASSERT_TRUE(inMenu());
    form->hide();

    // At its end it is charged for its 160 minutes, and the balance goes below nothing.
    clock.advanceMs(160 * 60000 + 1000);
    check->CheckSessions();
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 2);
    EXPECT_EQ(club->column(QStringLiteral("SELECT \"Amount\" FROM \"LightsAccount\" WHERE \"Mem_No\" = ? "
                                          "AND \"Type\" = 1"),
                           {kEvans}),
              QVariantList{-16.0});
    EXPECT_DOUBLE_EQ(
        club->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kEvans}).toDouble(),
        -1.0);
}

TEST_F(TerminalWindowsTest, PinAndAccessAreTheLoggedOnMembersWhateverTheRegisterCursorDoes)
{
    // Another member's card at the PIN step does not make his PIN the one asked.
    press(kEnter);
    typeEnter(QStringLiteral("10001"));
    card(QStringLiteral("20001"));
    typeEnter(QStringLiteral("5823"));  // Brown's PIN
    EXPECT_EQ(message(), QStringLiteral("Invalid PIN code"));
    EXPECT_EQ(memberNo(), 0);
    typeEnter(QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());
    EXPECT_EQ(memberNo(), kAdams);
    EXPECT_EQ(labelText(LogonItem::NameLabel), QStringLiteral("P Adams"));
    form->hide();

    // The office's register grid on this station stands on Green, who may play everywhere at any
    // time; Adams may not play in period 1 nor on court 2, and the grid is not moved.
    member(kAdams, QStringLiteral("Access_1"), 0);
    member(kAdams, QStringLiteral("Crt_Access"), QStringLiteral("1"));
    member(kGreen, QStringLiteral("Crt_Access"), QStringLiteral("1,2,3,4"));
    reload();
    bookingSlot(12 * 60, 1);
    logOn(kAdams, QStringLiteral("4711"));
    Dataset &grid = data->ClublistTable();
    ASSERT_TRUE(grid.locate(QStringLiteral("Mem_No"), kGreen));
    choose(kCourtEntries.at(1));
    EXPECT_EQ(message(), QStringLiteral("Court Access Denied: you do not have access to this Court 2 denied"));
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    EXPECT_TRUE(message().startsWith(QStringLiteral("You do NOT have access to ")));
    EXPECT_EQ(usageRows(), 0);
    EXPECT_EQ(grid.fieldByName(QStringLiteral("Mem_No")).asInt(), kGreen);
}

TEST_F(TerminalWindowsTest, IdleTimeOutEndsTheLogonWhicheverWindowIsActiveOnce)
{
    makeBookingSlots();
    logOn(kAdams, QStringLiteral("4711"));
    choose(QStringLiteral("Make or cancel court booking"));
    ASSERT_EQ(QApplication::activeWindow(), bookingForm.get());
    for (int pass = 0; pass < 5; ++pass) {
        timers.advanceMs(61000);
        loop->SessionLoop();
        settle();
    }
    EXPECT_FALSE(bookingForm->isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(memberNo(), 0);
    EXPECT_EQ(eventsOf(kAdams).count(QStringLiteral("Logon - timed out")), 1);
    EXPECT_EQ(eventsOf(kAdams).count(QStringLiteral("Logon - complete")), 1);

    // The next key finds a new log-on, not his menu.
    press(14, QStringLiteral("0"));
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::MemberNumberEdit));
    EXPECT_FALSE(shown(LogonItem::OptionsPanel));
}

TEST_F(TerminalWindowsTest, TheDailyCloseClosesTheTerminalWindowsAndEndsTheLogon)
{
    makeBookingSlots();
    logOn(kAdams, QStringLiteral("4711"));
    choose(QStringLiteral("Make or cancel court booking"));
    ASSERT_TRUE(bookingForm->isVisible());

    windows->CloseSubForms();
    settle();
    EXPECT_FALSE(bookingForm->isVisible());
    EXPECT_FALSE(accountForm->isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(memberNo(), 0);
    EXPECT_EQ(eventsOf(kAdams).count(QStringLiteral("Logon - complete")), 1);

    windows->CloseSubForms();  // nothing shown: nothing happens
    EXPECT_EQ(eventsOf(kAdams).count(QStringLiteral("Logon - complete")), 1);
}

TEST_F(TerminalWindowsTest, MemberWithoutBookingDaysOpensNoSheet)
{
    makeBookingSlots();
    member(kAdams, QStringLiteral("DaysBook") + QString::number(clock.now().dayOfWeek()), 0);
    reload();
    logOn(kAdams, QStringLiteral("4711"));
    choose(QStringLiteral("Make or cancel court booking"));
    ASSERT_TRUE(bookingForm->isVisible());
    EXPECT_EQ(bookingForm->bookingDateList()->count(), 0);
    press(kEnter);
    press(kEnter);
    EXPECT_FALSE(booking->sheetOpen());
    EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 9")).toInt(), 0);
    EXPECT_EQ(
        club->value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"PlayerNo_1\" = ?"), {kAdams}).toInt(), 0);
}

TEST_F(TerminalWindowsTest, OpponentPlacesAreThreeAtMostWhateverTheCourtsRowHolds)
{
    setup(QStringLiteral("PARTNER"), 1);
    reload();
    courtSetting(1, QStringLiteral("No Of Opponents"), 5);  // stored before the rule held it
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    typeEnter(QStringLiteral("5823"));  // Brown
    typeEnter(QStringLiteral("3579"));  // Green
    EXPECT_EQ(labelText(LogonItem::OpponentCountLabel), QStringLiteral("Third Opponent"));
    typeEnter(QStringLiteral("8157"));  // Evans: the last place
    ASSERT_EQ(usageRows(), 1);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Visitor\" FROM \"CourtUsage\"")).toInt(), kBrown);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Visitor2\" FROM \"CourtUsage\"")).toInt(), kGreen);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Visitor3\" FROM \"CourtUsage\"")).toInt(), kEvans);
}

// After each request the window shows where the member stands: the menu's prompt, his balance as
// it is now, and information in its own style, apart from the errors.
TEST_F(TerminalWindowsTest, PromptBalanceAndMessagesFollowWhatJustHappened)
{
    member(kEvans, QStringLiteral("Crt_Access"), QStringLiteral("1,2,3,4"));
    data->ClublistTable().refreshTable();
    logOn(kEvans, QStringLiteral("8157"));  // 15.00
    ASSERT_TRUE(inMenu());
    EXPECT_EQ(labelText(LogonItem::LogonLabel), QStringLiteral("Select an option below"));
    QLabel *messageLabel = form->label(LogonItem::ErrorLabel);
    auto messageColour = [messageLabel] { return messageLabel->palette().color(QPalette::WindowText); };

    // The office takes a payment while the member asks for a court.
    club->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Credit\" = 40 WHERE \"Mem_No\" = ?"), {kEvans});
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    ASSERT_EQ(usageRows(), 1);
    ASSERT_TRUE(inMenu());
    EXPECT_EQ(labelText(LogonItem::LogonLabel), QStringLiteral("Select an option below"));
    EXPECT_EQ(labelText(LogonItem::LightBalanceLabel), CurrencyText(40.0));

    // His pending session is information; a refusal is an error.
    choose(kCourtEntries.at(0));
    EXPECT_TRUE(message().startsWith(QStringLiteral("Pending Session: You have a pending session on ")));
    EXPECT_EQ(messageColour(), QColor(Qt::blue));
    press(kClear);
    member(kEvans, QStringLiteral("Crt_Access"), QStringLiteral("2"));
    data->ClublistTable().refreshTable();
    choose(kCourtEntries.at(0));
    EXPECT_TRUE(message().startsWith(QStringLiteral("Court Access Denied"))) << message().toStdString();
    EXPECT_EQ(messageColour(), QColor(Qt::red));
}
