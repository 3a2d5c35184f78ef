/*
 * Checks the member option menu of the log-on form: what each entry shows and what it writes to
 * the club database. Each test uses the MemberMenuRig helpers. logOn, choose, press and typeEnter
 * act on the form, while entries, mode, message, labelText, usage and slot read back the menu, the
 * labels and the CourtUsage and BOOKFILE rows. Settings and member fields changed with setup and
 * member are followed by reload or a table refresh before the next step relies on them.
 * TerminalPaymentsFormTest attaches a TerminalPayments object to the same controller, with a
 * receipt hook that records each print. Its last test holds the database with ReadBlocker, so
 * every writing action must report a refusal and leave the tables unchanged.
 */
#include "platform/Money.h"
#include "ui/MemberMenuRig.h"

#include "courts/BookingSlots.h"
#include "courts/MonitoringLoop.h"
#include "courts/SessionCharging.h"
#include "platform/RoundDecimal.h"
#include "courts/StationJobs.h"
#include "devices/CardDetails.h"
#include "devices/KeyRouter.h"
#include "devices/WinKeys.h"
#include "terminal/CourtBooking.h"
#include "terminal/MemberOptions.h"
#include "terminal/MemberStatus.h"
#include "terminal/Opponents.h"
#include "terminal/TerminalPayments.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/TerminalKeyTargets.h"
#include "ui/TextFit.h"
#include "support/ReadBlocker.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>
#include <map>

// The member option menu in the real log-on window, driven through the player keypad's key ring.

namespace {

using MemberOptionsFormTest = MemberMenuRig;

}  // namespace

TEST_F(MemberOptionsFormTest, MainMenuEntriesTakeTheirPlacesAsOptionalEntriesComeAndGo)
{
    // Adams logs on with default rights. The expected menu is the court entries followed by six
    // fixed entries, with the cursor on the first row and "None" under the status heading.
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());
    const QStringList expected = kCourtEntries
                                 + QStringList{QStringLiteral("Make or cancel court booking"),
                                               QStringLiteral("View light account transactions"),
                                               QStringLiteral("Display future bookings"),
                                               QStringLiteral("Logon as an opponent"),
                                               QStringLiteral("Change PIN code"),
                                               QStringLiteral("Terminate logon")};
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(form->MemberOptionsList()->currentRow(), 0);
    EXPECT_EQ(lines(form->MemberStatusListBox()), (QStringList{QStringLiteral("  Current status of member on courts"),
                                                               MemberStatus::RuleLine(), QStringLiteral("  None")}));
    // The width of MemberStatus::RuleLine is pinned at 88 characters, so any change to the rule
    // under each status heading shows up here.
    EXPECT_EQ(MemberStatus::RuleLine().size(), 88);

    // The PIN change opens its input, not the opponent list.
    choose(QStringLiteral("Change PIN code"));
    // Choosing the PIN entry moves focus into the new-PIN edit, shows its panel with the first
    // prompt and arms that edit's exit handling.
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::NewPINCodeEdit));
    EXPECT_TRUE(shown(LogonItem::NewPINCodePanel));
    EXPECT_EQ(labelText(LogonItem::NewPINCodeLabel), QStringLiteral("Enter NEW PIN Code:"));
    EXPECT_TRUE(controller->exitArmed(LogonItem::NewPINCodeEdit));
    form->hide();

    // An operator with two bookings to confirm, no opponent log-on and no PIN change.
    member(kAdams, QStringLiteral("Operator"), 1);
    setup(QStringLiteral("LIGHTSENSE"), 0);
    setup(QStringLiteral("UserPin"), 0);
    // reload makes the new member flag and settings take effect for the next log-on.
    reload();
    // Two bookings today, 12:40 on court 1 and 13:20 on court 3, each add a confirm entry named by
    // court and time.
    bookedSlot(0, 12 * 60 + 40, 1, kAdams, QStringLiteral("P Adams"), 0);
    bookedSlot(0, 13 * 60 + 20, 3, kAdams, QStringLiteral("P Adams"), 0);
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());
    const QStringList menu = entries();
    // 11 entries in all: the four court entries at 0 to 3, the two confirm entries at 4 and 5,
    // three entries from 6 to 8 starting with the booking entry, the payment entry at 9 and
    // Terminate logon last at 10.
    ASSERT_EQ(menu.size(), 4 + 2 + 3 + 2);
    EXPECT_EQ(menu.at(4), QStringLiteral("Confirm Booking - Centre at 12:40"));
    EXPECT_EQ(menu.at(5), QStringLiteral("Confirm Booking - East at 13:20"));
    EXPECT_EQ(menu.at(6), QStringLiteral("Make or cancel court booking"));
    EXPECT_EQ(menu.at(9), QStringLiteral("Capture payment from member"));
    EXPECT_EQ(menu.at(10), QStringLiteral("Terminate logon"));
    choose(QStringLiteral("Capture payment from member"));
    // The payment entry moves focus to the payment edit and arms its exit handling, the same way
    // the PIN entry does.
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::PaymentEdit));
    EXPECT_TRUE(controller->exitArmed(LogonItem::PaymentEdit));

    // The monitor gets the penalty entry; the list of courts with a player follows it.
    form->hide();
    logOn(kGreen, QStringLiteral("3579"));
    // Green's rights put the penalty entry at index 7 of his menu.
    EXPECT_EQ(entries().at(7), QStringLiteral("Impose a penalty/block a member"));
    // Brown is set on courts[1] in the station state after log-on, and the sub-menu still lists
    // Glass, and only Glass. So the list is taken from the station's courts when the entry is
    // chosen.
    station.courts[1].MemberNo = kBrown;
    choose(QStringLiteral("Impose a penalty/block a member"));
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("Impose Penalty/Block Member on Glass"), MemberOptions::kBackToMainMenu}));
    choose(QStringLiteral("Impose Penalty/Block Member on Glass"));
    // The rig records each penalty request. Index 0 is the one Glass entry, and the menu returns
    // to mode 0 afterwards.
    EXPECT_EQ(penalties, std::vector<int>{0});
    EXPECT_EQ(mode(), 0);
}

// The log-on window at its size: the number prompt, and a menu of ten entries or more shown whole.
TEST_F(MemberOptionsFormTest, PicturesOfTheLogonWindowShowEveryEntryWhole)
{
    // Enter on the idle form opens the member number prompt. savePicture returns the texts it
    // finds cut off, and the expectation prints them if there are any.
    press(kEnter);
    QStringList cut = savePicture(form.get(), QStringLiteral("13-terminal-logon"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    typeEnter(QString::number(kGreen));
    typeEnter(QStringLiteral("3579"));
    ASSERT_TRUE(inMenu());
    // The options picture is taken only with at least ten entries, so it covers a long menu.
    ASSERT_GE(entries().size(), 10);
    cut = savePicture(form.get(), QStringLiteral("14-terminal-options"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    choose(QStringLiteral("Terminate logon"));
    // Terminate logon closes the form through a 100 ms timer, which is run before the next member
    // logs on.
    timers.advanceMs(100);

    // A restricted member: the message lies over the prompt, whole, and leaves his name and
    // balances readable.
    member(kHughes, QStringLiteral("Min_Credit"), 5.0);
    // A minimum credit of 5.0 on Hughes puts him under restricted access at log-on, as the next
    // assertion requires.
    reload();
    logOn(kHughes, QStringLiteral("2468"));
    ASSERT_TRUE(controller->LogonFlags().RestrictedAccess);
    cut = savePicture(form.get(), QStringLiteral("15-terminal-restricted"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    QWidget *panel = form->widget(LogonItem::ErrorPanel);
    ASSERT_TRUE(panel->isVisible());
    auto *message = qobject_cast<QLabel *>(form->widget(LogonItem::ErrorLabel));
    // heightForWidth at the label's current width must not exceed its height, so the whole message
    // fits without clipping.
    EXPECT_LE(message->heightForWidth(message->width()), message->height()) << message->text().toStdString();
    for (LogonItem line : {LogonItem::NameLabel, LogonItem::SubsBalanceLabel, LogonItem::LightBalanceLabel}) {
        QWidget *w = form->widget(line);
        // Each label's rectangle is mapped into the form's coordinates before it is tested for
        // overlap with the error panel's geometry.
        const QRect where(w->mapTo(form.get(), QPoint(0, 0)), w->size());
        EXPECT_FALSE(panel->geometry().intersects(where)) << int(line);
    }
}

TEST_F(MemberOptionsFormTest, ChosenCourtLeadsToTheMembersSessionOnItOrToANewSession)
{
    // The session arguments are court, member, name, start offset in minutes from now, length and
    // Active value. With the clock at 12:00, the -10, 40 session runs from 11:50 to 12:30.
    const qint64 active = session(2, kAdams, QStringLiteral("P Adams"), -10, 40, 1);
    session(3, kAdams, QStringLiteral("P Adams"), 20, 40, 0);
    session(4, kAdams, QStringLiteral("P Adams"), 25, 40, 4);
    session(1, kAdams, QStringLiteral("P Adams"), -60, 30, 2);  // complete: not listed
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());
    // mid(2) drops the heading and rule, leaving one line per listed session. The completed
    // session on court 1 has none.
    EXPECT_EQ(lines(form->MemberStatusListBox()).mid(2),
              (QStringList{QStringLiteral("  Active - Glass: 11:50 to 12:30"),
                           QStringLiteral("  Pending - East: 12:20 to 13:00"),
                           QStringLiteral("  Confirmed Booking - West: 12:25 to 13:05")}));

    // kCourtEntries.at(1) is Glass, where Adams is active, so it opens the active-session sub-menu
    // in mode 1.
    choose(kCourtEntries.at(1));
    EXPECT_EQ(message(),
              QStringLiteral("Active Session: You are active on Glass from 11:50 to 12:30. Select an option below"));
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("Terminate current session"), QStringLiteral("Extend current session"),
                           QStringLiteral("Swap to another court"), MemberOptions::kBackToMainMenu}));
    choose(MemberOptions::kBackToMainMenu);
    EXPECT_EQ(mode(), 0);
    ASSERT_TRUE(inMenu());

    // The pending session on East opens mode 2, with cancel as its first entry.
    choose(kCourtEntries.at(2));
    EXPECT_EQ(message(),
              QStringLiteral(
                  "Pending Session: You have a pending session on East from 12:20 to 13:00. Select an option below"));
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(entries().at(0), QStringLiteral("Cancel pending session"));
    press(kClear);  // CLR in a sub-menu: back to the main menu
    ASSERT_TRUE(inMenu());
    EXPECT_EQ(mode(), 0);

    // A confirmed session also uses mode 2, and only its wording differs from a pending one.
    choose(kCourtEntries.at(3));
    EXPECT_EQ(
        message(),
        QStringLiteral(
            "Confirmed Session: You have a confirmed session on West from 12:25 to 13:05. Select an option below"));
    EXPECT_EQ(mode(), 2);
    choose(MemberOptions::kBackToMainMenu);

    // Court entry 0 holds no session of his, so it starts a new one. The time panel replaces the
    // option list, the duration is proposed as 40 and the log-on flags record court 1.
    choose(kCourtEntries.at(0));
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::StartTimeEdit));
    EXPECT_TRUE(shown(LogonItem::TimePanel));
    EXPECT_FALSE(shown(LogonItem::MemberOptionsList));
    EXPECT_EQ(edit(LogonItem::DurationEdit)->text(), QStringLiteral("40"));
    EXPECT_EQ(controller->LogonFlags().Court, 1);
    press(kClear);
    ASSERT_TRUE(inMenu());

    // Ending the running session from its menu.
    choose(kCourtEntries.at(1));
    choose(QStringLiteral("Terminate current session"));
    // Dates are stored as fractional days, so ending the session now makes its End Date equal the
    // clock's current days value exactly.
    EXPECT_DOUBLE_EQ(usage(active, QStringLiteral("End Date")).toDouble(), clock.now().days());
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Session on Glass has been terminated"));
    EXPECT_TRUE(inMenu());
    // The logged event names sub-menu index 0 and mode 1 for the choice.
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Service option: 0 [Terminate current session] Mode: 1")));
}

TEST_F(MemberOptionsFormTest, SwapMovesTheRunningSessionOnlyWhereTheMemberMayPlayAndTheCourtIsFree)
{
    const qint64 mine = session(2, kAdams, QStringLiteral("P Adams"), -20, 60, 1);  // 11:40 to 12:40
    session(4, kBrown, QStringLiteral("S Brown"), -10, 40, 1);
    // Access to all four courts comes first, so the only reason to refuse West is Brown's running
    // session. reload applies the access list.
    member(kAdams, QStringLiteral("Crt_Access"), QStringLiteral("1,2,3,4"));
    reload();
    logOn(kAdams, QStringLiteral("4711"));

    // Onto a court where another session runs: refused, nothing written.
    choose(kCourtEntries.at(1));
    choose(QStringLiteral("Swap to another court"));
    EXPECT_EQ(mode(), 3);
    choose(QStringLiteral("Swap to Court - West"));
    // The refused swap writes no row and sends the menu back to mode 0.
    EXPECT_EQ(message(), MemberOptions::kCourtBusy);
    EXPECT_EQ(usageRows(), 2);
    EXPECT_EQ(mode(), 0);

    // Without access to the court: refused for 2 s.
    member(kAdams, QStringLiteral("Crt_Access"), QStringLiteral("1,2"));
    // refreshTable rereads the club list, so the narrowed access to courts 1 and 2 is seen without
    // a new log-on.
    data->ClublistTable().refreshTable();
    choose(kCourtEntries.at(1));
    choose(QStringLiteral("Swap to another court"));
    choose(QStringLiteral("Swap to Court - East"));
    EXPECT_EQ(message(), QStringLiteral("Court Access Denied: you do not have access to this Court 3 denied"));
    EXPECT_TRUE(logged(kAdams, QStringLiteral("Court Access Denied: you do not have access to this Court 3 denied")));
    // The access refusal message clears after exactly the 2000 ms advanced here, and still no row
    // has been written.
    timers.advanceMs(2000);
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(usageRows(), 2);

    // With access: the old row ends now, a new active row runs on with the minutes left.
    member(kAdams, QStringLiteral("Crt_Access"), QStringLiteral("1,2,3"));
    data->ClublistTable().refreshTable();
    // Advancing 60000 ms moves the clock from 12:00 to 12:01, one minute into the 11:40 to 12:40
    // session.
    clock.advanceMs(60000);  // 12:01
    choose(kCourtEntries.at(1));
    choose(QStringLiteral("Swap to another court"));
    choose(QStringLiteral("Swap to Court - East"));
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Swapped to Court 3 from 12:01 to 12:40"));
    ASSERT_EQ(usageRows(), 3);
    EXPECT_DOUBLE_EQ(usage(mine, QStringLiteral("End Date")).toDouble(), clock.now().days());
    // The moved session is the row with the highest Id in CourtUsage.
    const qint64 moved = club->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"CourtUsage\"")).toLongLong();
    EXPECT_EQ(usage(moved, QStringLiteral("Court")).toInt(), 3);
    EXPECT_EQ(usage(moved, QStringLiteral("Active")).toInt(), 1);
    // Minutes on the new row is the time from now to its end, in minutes: 12:01 to 12:40 gives 39.
    EXPECT_NEAR(usage(moved, QStringLiteral("Minutes")).toDouble(),
                (usage(moved, QStringLiteral("End Date")).toDouble() - clock.now().days()) * 1440.0, 1e-3);
    // The end time does not move: the old start plus 60/1440 of a day, so 11:40 + 60 minutes =
    // 12:40.
    EXPECT_DOUBLE_EQ(usage(moved, QStringLiteral("End Date")).toDouble(),
                     usage(mine, QStringLiteral("Date")).toDouble() + 60 / 1440.0);
    EXPECT_TRUE(inMenu());
    // Right away (before the session check has ended the old row) the status list shows the one
    // session he plays, on its new court.
    const QStringList status = lines(form->MemberStatusListBox());
    // Heading, rule and a single session line. A fourth line would mean the old Glass row was
    // still listed.
    ASSERT_EQ(status.size(), 3) << status.join(u'|').toStdString();
    EXPECT_TRUE(status.at(2).contains(QStringLiteral(" - East: 12:01 to 12:40"))) << status.at(2).toStdString();
}

TEST_F(MemberOptionsFormTest, WalkInCancelledFromTheMenuFreesItsBookingSlot)
{
    // 11 * 20 = 220 minutes puts one slot at 03:40, and the other is at 12:00. The 12:05 walk-in
    // is recorded on the 12:00 slot, not the earlier one.
    bookingSlot(11 * 20, 1);
    bookingSlot(12 * 60, 1);
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1205"));
    typeEnter(QString());  // the proposed 40 minutes
    ASSERT_EQ(usageRows(), 1);
    // The walk-in writes Adams into PlayerNo_1 with AutoCode1 set to 2 on that slot.
    EXPECT_EQ(slot(12 * 60, QStringLiteral("PlayerNo_1")).toInt(), kAdams);
    EXPECT_EQ(slot(12 * 60, QStringLiteral("AutoCode1")).toInt(), 2);
    ASSERT_TRUE(inMenu());

    choose(kCourtEntries.at(0));
    // The new walk-in is pending on court 1, so the same court entry now opens the pending
    // sub-menu.
    EXPECT_EQ(mode(), 2);
    choose(QStringLiteral("Cancel pending session"));
    // Cancelling keeps the CourtUsage row with Active 9 and clears the slot's player, name and
    // code.
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 9);
    EXPECT_EQ(slot(12 * 60, QStringLiteral("PlayerNo_1")).toInt(), 0);
    EXPECT_EQ(slot(12 * 60, QStringLiteral("PlayName_1")).toString(), QString());
    EXPECT_EQ(slot(12 * 60, QStringLiteral("AutoCode1")).toInt(), 0);
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Pending session has been cancelled ..."));
    EXPECT_TRUE(inMenu());
}

TEST_F(MemberOptionsFormTest, ConfirmedBookingIsKeptFromCancelWithinTheLimitAndMovesWithItsSlot)
{
    // CANCELTIME is set to 1.0. The booking starts at 12:05 with the clock at 12:00, which lies
    // inside that limit.
    setup(QStringLiteral("CANCELTIME"), 1.0);
    reload();
    bookedSlot(0, 12 * 60 + 5, 1, kAdams, QStringLiteral("P Adams"), 0);
    logOn(kAdams, QStringLiteral("4711"));
    // Confirming turns the booking into one CourtUsage row with Active 4, sets AutoCode1 to 128
    // and takes the confirm entry out of the menu.
    choose(QStringLiteral("Confirm Booking - Centre at 12:05"));
    ASSERT_EQ(usageRows(), 1);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 4);
    EXPECT_EQ(slot(12 * 60 + 5, QStringLiteral("AutoCode1")).toInt(), 128);
    ASSERT_TRUE(inMenu());
    EXPECT_FALSE(entries().contains(QStringLiteral("Confirm Booking - Centre at 12:05")));

    choose(kCourtEntries.at(0));
    choose(QStringLiteral("Cancel pending session"));
    // The refusal text comes from CourtBooking::MessageText with the same 1.0 limit, and the row
    // keeps Active 4.
    EXPECT_EQ(message(), CourtBooking::MessageText(BookingMessage::TooLateToCancel, QString(), 1.0f));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 4);
    EXPECT_EQ(mode(), 0);

    // The slot on the new court is someone else's: not moved.
    club->exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"PlayerNo_2\" = ?"), {kBrown});
    data->BookFileTable().refreshTable();
    choose(kCourtEntries.at(0));
    choose(QStringLiteral("Swap to another court"));
    // The swap list for a confirmed booking is mode 91, where a running session's swap list is
    // mode 3.
    EXPECT_EQ(mode(), 91);
    choose(QStringLiteral("Swap to Court - Glass"));
    EXPECT_EQ(message(), MemberOptions::kSlotTaken);
    // The refused swap leaves the usage row on court 1.
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Court\" FROM \"CourtUsage\"")).toInt(), 1);

    // A free slot: the booking goes with the session.
    choose(kCourtEntries.at(0));
    choose(QStringLiteral("Swap to another court"));
    // East, court 3, is free. The usage row moves to court 3, and the slot's player and code move
    // from column 1 to column 3 with the code 128 kept.
    choose(QStringLiteral("Swap to Court - East"));
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Swapped to Court 3 from 12:05 to 12:45"));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Court\" FROM \"CourtUsage\"")).toInt(), 3);
    EXPECT_EQ(slot(12 * 60 + 5, QStringLiteral("PlayerNo_3")).toInt(), kAdams);
    EXPECT_EQ(slot(12 * 60 + 5, QStringLiteral("AutoCode3")).toInt(), 128);
    EXPECT_EQ(slot(12 * 60 + 5, QStringLiteral("PlayerNo_1")).toInt(), 0);
    EXPECT_EQ(slot(12 * 60 + 5, QStringLiteral("AutoCode1")).toInt(), 0);
    EXPECT_FALSE(shown(LogonItem::MemberOptionsList));  // the list stays hidden until CLR
    // CLR brings the option list back.
    press(kClear);
    EXPECT_TRUE(inMenu());
}

TEST_F(MemberOptionsFormTest, RestrictedMemberOnlyViewsHisAccountAndLogsOffByName)
{
    member(kHughes, QStringLiteral("Min_Credit"), 5.0);
    reload();
    logOn(kHughes, QStringLiteral("2468"));
    ASSERT_TRUE(controller->LogonFlags().RestrictedAccess);
    // Restricted access blocks a new session: the option label gives kNotAvailable and the time
    // panel stays hidden.
    choose(kCourtEntries.at(0));
    EXPECT_EQ(labelText(LogonItem::OptionLabel), MemberOptions::kNotAvailable);
    EXPECT_TRUE(inMenu());
    EXPECT_FALSE(shown(LogonItem::TimePanel));
    // The opponent entry leaves the menu in mode 0 for a restricted member.
    choose(QStringLiteral("Logon as an opponent"));
    EXPECT_EQ(mode(), 0);
    // Viewing the light account is still allowed: the rig counts one showing and the account table
    // is filtered.
    choose(QStringLiteral("View light account transactions"));
    EXPECT_EQ(accountShown, 1);
    EXPECT_TRUE(data->PlayerLightsAccountTable().filtered());

    // The log-off runs through the 100 ms timer. The event right after Logon - complete names the
    // terminate option.
    choose(QStringLiteral("Terminate logon"));
    timers.advanceMs(100);
    EXPECT_FALSE(form->isVisible());
    const QStringList events = eventsOf(kHughes);
    const qsizetype complete = events.indexOf(QStringLiteral("Logon - complete"));
    ASSERT_GE(complete, 0);
    EXPECT_EQ(events.indexOf(QStringLiteral("Log off via terminate option")), complete + 1);
}

TEST_F(MemberOptionsFormTest, ThreeOpponentPlacesWithOneLeftToAVisitor)
{
    // PARTNER 1 adds the opponent step after the duration, and court 1 is given three opponent
    // places.
    setup(QStringLiteral("PARTNER"), 1);
    reload();
    courtSetting(1, QStringLiteral("No Of Opponents"), 3);
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    // After start and duration the focus moves to the opponent PIN edit, labelled with the place
    // being filled.
    ASSERT_EQ(form->focusWidget(), edit(LogonItem::OpponentPINEdit));
    EXPECT_EQ(labelText(LogonItem::OpponentCountLabel), QStringLiteral("First Opponent"));
    EXPECT_TRUE(shown(LogonItem::OpponentCountLabel));

    typeEnter(QStringLiteral("4711"));  // his own PIN
    EXPECT_EQ(message(), Opponents::kSamePIN);
    typeEnter(QStringLiteral("5823"));  // Brown
    EXPECT_EQ(labelText(LogonItem::OpponentCountLabel), QStringLiteral("Second Opponent"));
    // A PIN already given for an earlier place is refused like his own, and the place does not
    // advance.
    typeEnter(QStringLiteral("5823"));  // Brown again
    EXPECT_EQ(message(), Opponents::kSamePIN);
    EXPECT_EQ(labelText(LogonItem::OpponentCountLabel), QStringLiteral("Second Opponent"));
    typeEnter(QString());  // a visitor
    EXPECT_EQ(labelText(LogonItem::OpponentCountLabel), QStringLiteral("Third Opponent"));
    typeEnter(QStringLiteral("3579"));  // Green
    // Filling the third place writes the session. Visitor, Visitor2 and Visitor3 hold the places
    // in order, with 0 for the visitor.
    ASSERT_EQ(usageRows(), 1);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Visitor\" FROM \"CourtUsage\"")).toInt(), kBrown);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Visitor2\" FROM \"CourtUsage\"")).toInt(), 0);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Visitor3\" FROM \"CourtUsage\"")).toInt(), kGreen);
    EXPECT_TRUE(inMenu());
    // Typed PINs are never written in the clear.
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Opponent[1] PIN valid: ****")));
    // Neither opponent's PIN appears in any logged event.
    for (const QString &line : events())
        EXPECT_FALSE(line.contains(QStringLiteral("5823")) || line.contains(QStringLiteral("3579")))
            << line.toStdString();
}

TEST_F(MemberOptionsFormTest, OpponentPinIsCheckedAgainstTheStoredPinsAndCountsAsAWrongEntry)
{
    setup(QStringLiteral("PARTNER"), 1);
    reload();
    // Green is blocked, so his PIN is refused as invalid instead of being taken as an opponent.
    member(kGreen, QStringLiteral("Blocked"), 1);
    logOn(kAdams, QStringLiteral("4711"));
    // His PIN changed since he logged on: the new one is still his own.
    member(kAdams, QStringLiteral("S_Code"), 1234);
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    typeEnter(QStringLiteral("1234"));
    EXPECT_EQ(message(), Opponents::kSamePIN);
    EXPECT_TRUE(form->isVisible());

    typeEnter(QStringLiteral("3579"));  // blocked Green
    EXPECT_EQ(message(), Opponents::kInvalidPIN);
    typeEnter(QStringLiteral("999999"));
    EXPECT_EQ(message(), Opponents::kInvalidPIN);
    EXPECT_TRUE(form->isVisible());
    // The invalid answers add up as wrong entries. After this one the log-on ends through the 100
    // ms timer with no session written, and the logged line masks each digit typed.
    typeEnter(QStringLiteral("888888"));
    timers.advanceMs(100);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(usageRows(), 0);
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("OpponentPIN invalid: ******")));
}

TEST_F(MemberOptionsFormTest, VisitorRestrictedPeriodNeedsAMemberAndNoSlotIsNotRestricted)
{
    setup(QStringLiteral("PARTNER"), 1);
    reload();
    // ApplyVisitors1 is set on Adams. The first walk-in, with no slot today, still takes a
    // visitor, and it is the 12:00 slot added below that makes the visitor refused.
    member(kAdams, QStringLiteral("ApplyVisitors1"), 1);
    reload();
    // No slot today: period 0, a visitor may play.
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    typeEnter(QString());
    EXPECT_EQ(usageRows(), 1);
    form->hide();

    // The second walk-in, on court 2 at 12:00, starts inside this slot.
    bookingSlot(12 * 60, 1);
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(1));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    typeEnter(QString());
    // The visitor is refused but the opponent prompt keeps focus, so a member's PIN can still
    // complete the session, as Brown's does next.
    EXPECT_EQ(message(), Opponents::kVisitorNotAllowed);
    EXPECT_EQ(form->focusWidget(), edit(LogonItem::OpponentPINEdit));
    EXPECT_EQ(usageRows(), 1);
    typeEnter(QStringLiteral("5823"));
    EXPECT_EQ(usageRows(), 2);
}

// Walk-ins asked on either side of the slot boundaries of a weekday whose slots change period
// (the demo club's slots of 40 minutes from 06:00: off-peak, peak from the 17:20 slot, off-peak
// again from the 20:40 one), by a member without access to peak time: each is checked against,
// quoted at and written with the period of the slot the session starts in, to the millisecond,
// however the slots' starts were rounded when the master made them. (Every minute of the day is
// looked up in SessionRequestTest.)
TEST_F(MemberOptionsFormTest, WalkInsOnEitherSideOfASlotBoundaryTakeThePeriodOfTheSlotTheyStartIn)
{
    // CheckBookingData builds the day's slots and must report some. The BOOKFILE view is then
    // reread to see them.
    ASSERT_GT(BookingSlots(station, *data, *logbook).CheckBookingData(), 0);
    data->BookFileTable().refreshTable();
    // Access_2 set to 0 takes away the period named by periods.at(2), which the refusal text
    // quotes.
    member(kAdams, QStringLiteral("Access_2"), 0);
    reload();
    const QString refusal = QStringLiteral("You do NOT have access to ") + station.periods.at(2).Descript
                            + QStringLiteral(" period - you cannot use the courts during this period");
    // The expected fee is 40 minutes on court 1 in the given period as the charging object
    // computes it, shown as the sum of its first two costs.
    const auto quote = [&](int period) {
        const SessionCharging::TCosts costs = charging->CalculateCosts(kAdams, 1, 40, period, 0, false, false, 0, 0);
        return QStringLiteral("   Total Cost: ") + CurrencyText(costs[0] + costs[1]);
    };
    const DateTime day = clock.now().date();
    // Log on at 08:30, before any of the times asked for.
    clock.set(day.addMinutes(8 * 60 + 30));
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());
    // Each pair straddles a slot boundary. Slots of 40 minutes from 06:00 start at 08:40 after 4
    // slots, 17:20 after 17 and 20:40 after 22.
    for (const int minute : {8 * 60 + 39, 8 * 60 + 40, 17 * 60 + 19, 17 * 60 + 20, 20 * 60 + 39, 20 * 60 + 40}) {
        const QString typed = DateTime::fromMinutes(minute).toHHMM();
        SCOPED_TRACE(typed.toStdString());
        // The member asks for the minute that has just begun.
        clock.set(day.addMinutes(minute).addSeconds(20));
        // Peak runs from the 17:20 slot up to, but not including, the 20:40 one.
        const bool peak = minute >= 17 * 60 + 20 && minute < 20 * 60 + 40;
        choose(kCourtEntries.at(0));
        typeEnter(QString(typed).remove(u':'));
        typeEnter(QStringLiteral("40"));
        ASSERT_TRUE(inMenu());
        if (peak) {
            EXPECT_EQ(message(), refusal);
            EXPECT_EQ(usageRows(), 0);
        } else {
            // Each allowed start, on either side of 08:40 and 20:40, is written and quoted at
            // period 1.
            EXPECT_EQ(club->value(QStringLiteral("SELECT \"Period\" FROM \"CourtUsage\"")).toInt(), 1);
            EXPECT_EQ(labelText(LogonItem::TotalFeeLabel), quote(1));
        }
        // The next request finds the court free again.
        club->exec(QStringLiteral("DELETE FROM \"CourtUsage\""));
        // The slots holding a player on court 1 are reset and both views reread, so every
        // iteration starts from the same state.
        club->exec(
            QStringLiteral("UPDATE \"BOOKFILE\" SET \"PlayerNo_1\" = 0, \"PlayName_1\" = NULL, \"AutoCode1\" = 0 "
                           "WHERE \"PlayerNo_1\" <> 0"));
        data->UsageTable().refreshTable();
        data->BookFileTable().refreshTable();
    }
}

TEST_F(MemberOptionsFormTest, CostsAreSharedByChoiceOrAutomatically)
{
    // With PARTNER and SPLITCOSTS on, a member opponent leads to a sharing choice in mode 4.
    setup(QStringLiteral("PARTNER"), 1);
    setup(QStringLiteral("SPLITCOSTS"), 1);
    reload();
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(0));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    typeEnter(QStringLiteral("5823"));
    ASSERT_EQ(mode(), 4);
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("Share costs for with opponent"),
                           QStringLiteral("DO NOT share costs with opponent"), MemberOptions::kBackToMainMenu}));
    // Sharing sets Split on the row, the fee line ends with Shared and the member cost shows 1.5.
    choose(QStringLiteral("Share costs for with opponent"));
    ASSERT_EQ(usageRows(), 1);
    EXPECT_TRUE(club->value(QStringLiteral("SELECT \"Split\" FROM \"CourtUsage\"")).toBool());
    EXPECT_TRUE(labelText(LogonItem::OptionLabel).endsWith(QStringLiteral(" Shared ")));
    EXPECT_EQ(labelText(LogonItem::MemberFeeLabel), QStringLiteral("  Member Cost: ") + CurrencyText(1.5));

    // Every place left to visitors: no sharing choice.
    choose(kCourtEntries.at(1));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    // With a visitor in the only place no sharing choice is offered: the row is written at once
    // and the menu returns to mode 0.
    typeEnter(QString());
    EXPECT_EQ(usageRows(), 2);
    EXPECT_EQ(mode(), 0);
    form->hide();

    // Auto Share Costs splits without asking, so the court 3 row is written straight after the
    // opponent PIN.
    setup(QStringLiteral("Auto Share Costs"), 1);
    reload();
    logOn(kAdams, QStringLiteral("4711"));
    choose(kCourtEntries.at(2));
    typeEnter(QStringLiteral("1200"));
    typeEnter(QStringLiteral("30"));
    typeEnter(QStringLiteral("5823"));
    ASSERT_EQ(usageRows(), 3);
    EXPECT_EQ(mode(), 0);
    EXPECT_TRUE(club->value(QStringLiteral("SELECT \"Split\" FROM \"CourtUsage\" WHERE \"Court\" = 3")).toBool());
    EXPECT_TRUE(labelText(LogonItem::OptionLabel).contains(QStringLiteral(" Auto Shared")));
}

TEST_F(MemberOptionsFormTest, MembersJoinARunningSessionOnceEachAndShareItsCost)
{
    // Court 2 takes two opponents. Each of the other three sessions is left out for the reason its
    // comment gives.
    courtSetting(2, QStringLiteral("No Of Opponents"), 2);
    const qint64 brown = session(2, kBrown, QStringLiteral("S Brown"), -10, 40, 1);
    session(1, kEvans, QStringLiteral("M Evans"), -13 * 60, 40, 1);      // 13 hours ago
    session(3, kClarke, QStringLiteral("J Clarke"), -21, 40, 1);         // half its length is gone
    session(4, kHughes, QStringLiteral("C Hughes"), -5, 40, 1, kGreen);  // its one place is taken

    logOn(kAdams, QStringLiteral("4711"));
    choose(QStringLiteral("Logon as an opponent"));
    EXPECT_EQ(message(), QStringLiteral("Select a session below to logon as an opponent..."));
    ASSERT_EQ(entries(),
              (QStringList{QStringLiteral("Glass  S Brown from 11:50 to 12:30"), MemberOptions::kBackToMainMenu}));
    choose(QStringLiteral("Glass  S Brown from 11:50 to 12:30"));
    EXPECT_EQ(message(), QStringLiteral("OPPONENT 1\nLogged as opponent - Glass  S Brown from 11:50 to 12:30"));
    // Joining writes Adams into Visitor and sets Split on Brown's row.
    EXPECT_EQ(usage(brown, QStringLiteral("Visitor")).toInt(), kAdams);
    EXPECT_TRUE(usage(brown, QStringLiteral("Split")).toBool());
    EXPECT_EQ(mode(), 0);

    // Not twice.
    choose(QStringLiteral("Logon as an opponent"));
    // Adams already holds a place, so nothing is offered to him again.
    EXPECT_EQ(message(), QStringLiteral("There are no active sessions waiting for an opponent ..."));
    EXPECT_EQ(mode(), 0);
    form->hide();

    logOn(kGreen, QStringLiteral("3579"));
    choose(QStringLiteral("Logon as an opponent"));
    choose(QStringLiteral("Glass  S Brown from 11:50 to 12:30"));
    // Green takes Visitor2, which fills the two places the court allows.
    EXPECT_EQ(usage(brown, QStringLiteral("Visitor2")).toInt(), kGreen);
    form->hide();

    // The session is full: nobody else is offered it.
    logOn(kEvans, QStringLiteral("8157"));
    choose(QStringLiteral("Logon as an opponent"));
    EXPECT_EQ(message(), QStringLiteral("There are no active sessions waiting for an opponent ..."));
    form->hide();

    // At its end the two opponents pay a third each.
    clock.set(DateTime(clock.now().days() + 31 / 1440.0));
    // 31 minutes past 12:00 is after Brown's 12:30 end. The session check closes the row with
    // Active 2 and posts the charges.
    check->CheckSessions();
    ASSERT_EQ(usage(brown, QStringLiteral("Active")).toInt(), 2);
    const auto charged = [this](int memberNo) {
        return club
            ->value(QStringLiteral("SELECT SUM(\"Amount\") FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND \"Type\" "
                                   "IN (1, 3)"),
                    {memberNo})
            .toDouble();
    };
    const double minutes = usage(brown, QStringLiteral("Minutes")).toDouble();
    // Each opponent pays a third of the minutes at 0.10, rounded to two places and posted as a
    // negative sum of types 1 and 3. For 40 minutes, 40 * 0.10 / 3 = 1.333, giving -1.33.
    EXPECT_NEAR(charged(kAdams), -RoundDecimal(minutes * 0.10 / 3, 2), 0.001);
    EXPECT_NEAR(charged(kGreen), charged(kAdams), 0.001);
    // Brown, whose session it was, is charged as well.
    EXPECT_LT(charged(kBrown), 0.0);
}

TEST_F(MemberOptionsFormTest, StatusListsShowConfirmableAndFutureBookings)
{
    // 09:00 slot, DEADTIME 10: still confirmable at 09:09:59, no longer at 09:10.
    clock.set(DateTime(clock.now().date().days() + (9 * 60 + 9) / 1440.0 + 59 / 86400.0));
    bookedSlot(0, 9 * 60, 1, kAdams, QStringLiteral("P Adams"), 0);
    bookedSlot(0, 9 * 60 + 40, 2, kAdams, QStringLiteral("P Adams"), 1);       // automatic lights
    bookedSlot(1, 10 * 60, 3, kAdams, QStringLiteral("P Adams"), 1 + 128, 2);  // tomorrow
    bookedSlot(8, 10 * 60, 4, kAdams, QStringLiteral("P Adams"), 0, 0);        // 8 days ahead
    bookedSlot(7, 11 * 60, 4, kAdams, QStringLiteral("P Adams"), 0, 0);        // 7 days ahead
    // DaysBook2 7 limits the future list to seven days: the 7-day booking is listed and the 8-day
    // one is not.
    member(kAdams, QStringLiteral("DaysBook2"), 7);
    reload();
    logOn(kAdams, QStringLiteral("4711"));
    // Only the 09:00 booking on Centre, still inside its ten minutes, gets a confirm entry. The
    // 09:40 one on Glass does not.
    EXPECT_TRUE(entries().contains(QStringLiteral("Confirm Booking - Centre at 09:00")));
    EXPECT_FALSE(entries().contains(QStringLiteral("Confirm Booking - Glass at 09:40")));

    choose(QStringLiteral("Display future bookings"));
    EXPECT_TRUE(inMenu());
    EXPECT_FALSE(shown(LogonItem::RichEdit));
    const DateTime today = clock.now().date();
    const QStringList future = lines(form->FutureStatusListBox());
    const QString periodName = station.periods[2].Descript;
    // Today's 09:00 booking is absent from the list. The first bracket holds each booking's
    // period, [Unknown] for the 0 given to the 7-day booking, and tags for its code follow.
    EXPECT_EQ(future,
              (QStringList{QStringLiteral("  List of bookings for next 7 days"), MemberStatus::RuleLine(),
                           QStringLiteral("  ") + MemberStatus::ShortDateTimeToStr(today.addMinutes(9 * 60 + 40))
                               + QStringLiteral("  Tue   Glass  [") + station.periods[1].Descript
                               + QStringLiteral("][Auto lights]"),
                           QStringLiteral("  ") + MemberStatus::ShortDateTimeToStr(today.addDays(1).addMinutes(10 * 60))
                               + QStringLiteral("  Wed   East  [") + periodName
                               + QStringLiteral("][Auto lights][Confirmed]"),
                           QStringLiteral("  ") + MemberStatus::ShortDateTimeToStr(today.addDays(7).addMinutes(11 * 60))
                               + QStringLiteral("  Tue   West  [Unknown]")}));
    // ShortDateTimeToStr is the short date followed by HH:MM.
    EXPECT_EQ(MemberStatus::ShortDateTimeToStr(today.addMinutes(9 * 60 + 40)),
              today.toShortDate() + QStringLiteral(" 09:40"));
    form->hide();

    clock.advanceMs(1000);  // 09:10:00
    logOn(kAdams, QStringLiteral("4711"));
    // At exactly 09:10:00 the 09:00 booking can no longer be confirmed.
    EXPECT_FALSE(entries().contains(QStringLiteral("Confirm Booking - Centre at 09:00")));
}

TEST_F(MemberOptionsFormTest, SessionsAreExtendedAndRetimedAndTheBookingWindowOpensFromTheMenu)
{
    member(kAdams, QStringLiteral("Crt_Access"), QStringLiteral("1,2,3"));
    reload();
    // One session runs on Glass from 11:50 to 12:30, and one is pending on East from 12:20.
    const qint64 running = session(2, kAdams, QStringLiteral("P Adams"), -10, 40, 1);
    const qint64 pending = session(3, kAdams, QStringLiteral("P Adams"), 20, 40, 0);
    logOn(kAdams, QStringLiteral("4711"));

    // A court without access, from the main menu: refused for 10 s.
    choose(kCourtEntries.at(3));
    // Court 4 is outside his access. The message stays for 9999 ms and clears at 10000 ms.
    EXPECT_EQ(message(), QStringLiteral("Court Access Denied: you do not have access to this Court 4 denied"));
    EXPECT_EQ(mode(), 0);
    timers.advanceMs(9999);
    EXPECT_FALSE(message().isEmpty());
    timers.advanceMs(1);
    EXPECT_TRUE(message().isEmpty());

    choose(kCourtEntries.at(1));
    choose(QStringLiteral("Extend current session"));
    ASSERT_EQ(form->focusWidget(), edit(LogonItem::ExtraTimeEdit));
    // 15 extra minutes give 40 + 15 = 55 minutes, ending at 11:50 + 55 = 12:45.
    typeEnter(QStringLiteral("15"));
    EXPECT_EQ(usage(running, QStringLiteral("Minutes")).toDouble(), 55.0);
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Session on Glass extended to 12:45"));
    ASSERT_TRUE(inMenu());

    choose(kCourtEntries.at(2));
    choose(QStringLiteral("Change starting time and duration"));
    // Retiming the pending session uses mode 90, with the start and duration edits filled from the
    // row.
    EXPECT_EQ(mode(), 90);
    ASSERT_EQ(form->focusWidget(), edit(LogonItem::StartTimeEdit));
    EXPECT_EQ(edit(LogonItem::StartTimeEdit)->text(), QStringLiteral("12:20"));
    typeEnter(QStringLiteral("1230"));
    EXPECT_EQ(edit(LogonItem::DurationEdit)->text(), QStringLiteral("40"));
    typeEnter(QStringLiteral("30"));
    // 12:30 is 12.5/24 of a day after midnight. The row is updated in place, so there are still
    // two rows.
    EXPECT_DOUBLE_EQ(usage(pending, QStringLiteral("Date")).toDouble(), clock.now().date().days() + 12.5 / 24);
    EXPECT_EQ(usage(pending, QStringLiteral("Minutes")).toDouble(), 30.0);
    EXPECT_EQ(labelText(LogonItem::OptionLabel), QStringLiteral("Time on East changed 12:30 to 13:00"));
    EXPECT_EQ(usageRows(), 2);
    ASSERT_TRUE(inMenu());

    choose(QStringLiteral("Make or cancel court booking"));
    // The booking window is opened once through the rig's hook, with false as its argument.
    EXPECT_EQ(bookingShown, std::vector<bool>{false});
    choose(QStringLiteral("Display future bookings"));
    // With no future bookings, the third line of the list says so.
    EXPECT_EQ(lines(form->FutureStatusListBox()).value(2), QStringLiteral("  No bookings found"));
    EXPECT_TRUE(inMenu());
}

// The payment, penalty and PIN change entries, wired as the program wires them.
namespace {

// One PrintReceipt call, held as the hook receives it.
struct Receipt {
    int memberNo;
    QString what, operatorName, receiptId;
    double amount;
    DateTime date;
};

// Fixture that attaches TerminalPayments to the rig's controller, options, station, data and
// charging, and records receipts instead of printing them.
class TerminalPaymentsFormTest : public MemberOptionsFormTest {
protected:
    void SetUp() override
    {
        MemberOptionsFormTest::SetUp();
        // No TerminalPayments is built if the base set-up has already failed.
        if (HasFatalFailure())
            return;
        payments = std::make_unique<TerminalPayments>(*controller, *options, station, *data, *charging);
        payments->attach();
        // The hook records each receipt and returns printerError. When it is empty the
        // confirmation stands alone; otherwise its text is added to the confirmation message.
        payments->hooks().PrintReceipt = [this](int memberNo, const QString &what, const QString &op, double amount,
                                                const QString &id, DateTime date) {
            receipts.push_back({memberNo, what, op, id, amount, date});
            return printerError;
        };
    }
    void TearDown() override
    {
        // payments is destroyed before the rig tears down the objects it was built on.
        payments.reset();
        MemberOptionsFormTest::TearDown();
    }
    // Reads one column of a LightsAccount type with rows ordered newest first, by descending Id.
    QVariant lights(const QString &column, int type)
    {
        return club->value(
            QStringLiteral("SELECT \"%1\" FROM \"LightsAccount\" WHERE \"Type\" = ? ORDER BY \"Id\" DESC").arg(column),
            {type});
    }
    int lightsRows(int type)
    {
        return club->value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = ?"), {type}).toInt();
    }
    // Adams, who may capture payments, logged on at the payment entry of his menu; receipts on.
    void atPaymentEntry()
    {
        member(kAdams, QStringLiteral("Operator"), 1);
        setup(QStringLiteral("RECEIPTS"), 1);
        reload();
        logOn(kAdams, QStringLiteral("4711"));
        ASSERT_TRUE(inMenu());
        choose(QStringLiteral("Capture payment from member"));
    }
    QVariant memberField(int memberNo, const QString &column)
    {
        return club->value(QStringLiteral("SELECT \"%1\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?").arg(column),
                           {memberNo});
    }

    std::unique_ptr<TerminalPayments> payments;
    std::vector<Receipt> receipts;
    // Returned by the receipt hook; it stays empty until a test sets it.
    QString printerError;
};

}  // namespace

TEST_F(TerminalPaymentsFormTest, PaymentIsPostedOnceConfirmedWithItsReceiptAndRefusedWhenNotAnAmount)
{
    // atPaymentEntry asserts inside, so ASSERT_NO_FATAL_FAILURE stops this test if any of those
    // asserts failed.
    ASSERT_NO_FATAL_FAILURE(atPaymentEntry());
    ASSERT_EQ(form->focusWidget(), edit(LogonItem::PaymentEdit));
    // 50 is posted at once: the balance goes from 120 to 170, both on the new row and in S_Credit.
    typeEnter(QStringLiteral("50"));

    ASSERT_EQ(lightsRows(TerminalPayments::kTerminalPayment), 1);
    EXPECT_DOUBLE_EQ(lights(QStringLiteral("Amount"), 5).toDouble(), 50);
    EXPECT_DOUBLE_EQ(lights(QStringLiteral("Balance"), 5).toDouble(), 170);
    EXPECT_EQ(lights(QStringLiteral("User"), 5).toString(), QStringLiteral("P Adams"));
    EXPECT_DOUBLE_EQ(memberField(kAdams, QStringLiteral("S_Credit")).toDouble(), 170);
    EXPECT_EQ(message(), QStringLiteral("The payment of 50 has been captured!"));
    EXPECT_TRUE(logged(kAdams, QStringLiteral("The payment of 50 has been captured!")));
    EXPECT_EQ(labelText(LogonItem::LightBalanceLabel), CurrencyText(170));
    ASSERT_EQ(receipts.size(), 1u);
    // The receipt id is L followed by the LightsAccount row's Id, and the receipt's date is the
    // row's date.
    EXPECT_EQ(receipts[0].receiptId, QStringLiteral("L") + lights(QStringLiteral("Id"), 5).toString());
    EXPECT_EQ(receipts[0].what, QStringLiteral("Light Account [Remote]"));
    EXPECT_DOUBLE_EQ(receipts[0].amount, 50);
    EXPECT_DOUBLE_EQ(receipts[0].date.days(), lights(QStringLiteral("Date"), 5).toDouble());
    EXPECT_TRUE(inMenu());

    // A missing printer is reported with the confirmation: the money is in, no second payment.
    printerError = QStringLiteral("no printer found");
    choose(QStringLiteral("Capture payment from member"));
    // The second payment is posted even though the receipt fails, making two rows, and the
    // printer's error follows the confirmation on a new line.
    typeEnter(QStringLiteral("20"));
    EXPECT_EQ(lightsRows(5), 2);
    EXPECT_EQ(message(), QStringLiteral("The payment of 20 has been captured!\nThe receipt could not be printed: "
                                        "no printer found"));
    EXPECT_TRUE(inMenu());

    // Zero is refused with a word and the menu again; an empty entry only rebuilds the menu.
    for (const QString &typed : {QStringLiteral("0"), QStringLiteral("000")}) {
        choose(QStringLiteral("Capture payment from member"));
        typeEnter(typed);
        EXPECT_EQ(message(), QStringLiteral("The payment must be a whole amount from 1 to 999999"));
        EXPECT_TRUE(inMenu());
    }
    // An empty entry posts nothing: still two rows, and S_Credit stays at 170 + 20 = 190.
    choose(QStringLiteral("Capture payment from member"));
    typeEnter(QString());
    EXPECT_TRUE(inMenu());
    EXPECT_EQ(lightsRows(5), 2);
    EXPECT_DOUBLE_EQ(memberField(kAdams, QStringLiteral("S_Credit")).toDouble(), 190);
}

// Another station takes the database right after the payment's commit: the member is told it is
// captured and gets his receipt, and nothing asks for the money again.
TEST_F(TerminalPaymentsFormTest, APaymentSavedWhileTheViewsCannotBeReadIsCaptured)
{
    // The blocker holds the courts file after the next read of the three views and lets go only
    // when the logbook line about the failed reread appears.
    ASSERT_NO_FATAL_FAILURE(atPaymentEntry());
    // The other station lets go once the views have failed to be read.
    ReadBlocker other(folder.courtsFile());
    other.holdAfterNextRead({&data->ClublistTable(), &data->LightsAccountTable(), &data->PlayerLightsAccountTable()});
    other.releaseOnLogbookLine(station, QStringLiteral("Saved, but the display could not be read again - "));
    // The failed reread must not throw out of the key handling.
    EXPECT_NO_THROW(typeEnter(QStringLiteral("50")));
    other.release();
    EXPECT_TRUE(other.noticed());

    // One payment row, a balance of 170 and one receipt: the saved payment is reported as captured
    // even though the reread failed.
    EXPECT_EQ(lightsRows(TerminalPayments::kTerminalPayment), 1);
    EXPECT_DOUBLE_EQ(memberField(kAdams, QStringLiteral("S_Credit")).toDouble(), 170);
    EXPECT_EQ(message(), QStringLiteral("The payment of 50 has been captured!"));
    EXPECT_EQ(labelText(LogonItem::LightBalanceLabel), CurrencyText(170));
    EXPECT_EQ(receipts.size(), 1u);
    EXPECT_TRUE(inMenu());
}

TEST_F(TerminalPaymentsFormTest, PinChangeIsRefusedWithItsReasonsAndStoredOnlyWhenUnique)
{
    // CODELENGTH 4 sets the shortest PIN that is accepted.
    setup(QStringLiteral("CODELENGTH"), 4);
    reload();
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());
    struct Case {
        QString first, second, message;
    };
    // Each case gives the first entry, the confirmation if the first entry passes, and the
    // expected refusal.
    const std::vector<Case> refused = {
        {QStringLiteral("123"), {}, QStringLiteral("The PIN code must be at least 4digits long")},
        {QStringLiteral("0123"), {}, QStringLiteral("The PIN code may not start with 0")},
        {QStringLiteral("1234"), QStringLiteral("1235"), TerminalPayments::kPinMismatch},
    };
    for (const Case &c : refused) {
        choose(QStringLiteral("Change PIN code"));
        typeEnter(c.first);
        // Only a PIN that passes the first checks asks for confirmation, which is typed into the
        // same edit under the confirm prompt.
        if (!c.second.isEmpty()) {
            EXPECT_EQ(labelText(LogonItem::NewPINCodeLabel), TerminalPayments::kPinConfirm);
            EXPECT_EQ(form->focusWidget(), edit(LogonItem::NewPINCodeEdit));
            typeEnter(c.second);
        }
        EXPECT_EQ(message(), c.message) << c.first.toStdString();
        EXPECT_TRUE(inMenu());
        EXPECT_FALSE(shown(LogonItem::NewPINCodePanel));
        // After a refusal the panel is hidden and the prompt is back to its first text.
        EXPECT_EQ(labelText(LogonItem::NewPINCodeLabel), TerminalPayments::kPinPrompt);
    }
    // None of the refusals changed the stored PIN.
    EXPECT_DOUBLE_EQ(memberField(kAdams, QStringLiteral("S_Code")).toDouble(), 4711);

    choose(QStringLiteral("Change PIN code"));
    typeEnter(QStringLiteral("9876"));
    typeEnter(QStringLiteral("9876"));
    EXPECT_EQ(message(), TerminalPayments::kPinChanged);
    EXPECT_DOUBLE_EQ(memberField(kAdams, QStringLiteral("S_Code")).toDouble(), 9876);
    EXPECT_TRUE(inMenu());
    // The new PIN appears in none of his events.
    for (const QString &line : eventsOf(kAdams))
        EXPECT_FALSE(line.contains(QStringLiteral("9876"))) << line.toStdString();

    // Another member's PIN (or his own) is refused, and such answers count as wrong entries.
    const int before = controller->LogonFlags().InvalidCount;
    // The loop runs from the current InvalidCount up to kMaxInvalidEntries. The last pass is the
    // wrong entry that ends the log-on, so its message is not checked.
    for (int i = before; i < LogonController::kMaxInvalidEntries; ++i) {
        ASSERT_TRUE(inMenu());
        choose(QStringLiteral("Change PIN code"));
        typeEnter(QStringLiteral("5823"));
        typeEnter(QStringLiteral("5823"));
        if (i + 1 < LogonController::kMaxInvalidEntries) {
            EXPECT_EQ(message(), TerminalPayments::kPinExists);
        }
    }
    EXPECT_TRUE(logged(kAdams, TerminalPayments::kPinExists));
    // The refused PIN is never stored.
    EXPECT_DOUBLE_EQ(memberField(kAdams, QStringLiteral("S_Code")).toDouble(), 9876);
    EXPECT_FALSE(inMenu()) << "the third wrong entry ends the log-on";
}

TEST_F(TerminalPaymentsFormTest, PenaltyHitsThePlayerOfTheChosenSessionOnceAndNobodyWhenItHasEnded)
{
    // Monitor gives Adams the penalty entry, and MONCHARGE 7.5 is the amount charged.
    member(kAdams, QStringLiteral("Monitor"), 1);
    setup(QStringLiteral("MONCHARGE"), 7.5);
    reload();
    session(1, kBrown, QStringLiteral("B Brown"), -10, 40, 1);
    const qint64 clarke = session(3, kClarke, QStringLiteral("C Clarke"), -10, 40, 1);
    const qint64 evans = session(4, kEvans, QStringLiteral("E Evans"), -10, 40, 1);
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());
    choose(QStringLiteral("Impose a penalty/block a member"));
    // Courts 1, 3 and 4 have running sessions and are listed by name. Glass has none and is not
    // listed.
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("Impose Penalty/Block Member on Centre"),
                           QStringLiteral("Impose Penalty/Block Member on East"),
                           QStringLiteral("Impose Penalty/Block Member on West"), MemberOptions::kBackToMainMenu}));
    choose(QStringLiteral("Impose Penalty/Block Member on East"));
    // East is court 3, Clarke's. He is blocked and charged -7.5 on a kMonitorPenalty row naming
    // court 3, his credit drops from 40 to 32.5 and his session ends now.
    EXPECT_TRUE(memberField(kClarke, QStringLiteral("Blocked")).toBool());
    EXPECT_FALSE(memberField(kBrown, QStringLiteral("Blocked")).toBool());
    EXPECT_EQ(lightsRows(TerminalPayments::kMonitorPenalty), 1);
    EXPECT_DOUBLE_EQ(lights(QStringLiteral("Amount"), 4).toDouble(), -7.5);
    EXPECT_EQ(lights(QStringLiteral("Mem_No"), 4).toInt(), kClarke);
    EXPECT_EQ(lights(QStringLiteral("Court"), 4).toInt(), 3);
    EXPECT_DOUBLE_EQ(memberField(kClarke, QStringLiteral("S_Credit")).toDouble(), 40 - 7.5);
    EXPECT_DOUBLE_EQ(usage(clarke, QStringLiteral("End Date")).toDouble(), clock.now().days());
    EXPECT_TRUE(inMenu());

    // The list shows West; its session ends before the choice: nobody is hit.
    choose(QStringLiteral("Impose a penalty/block a member"));
    // Evans's row is set to Active 2 after the list was shown, so the choice finds no session to
    // penalise.
    club->exec(QStringLiteral("UPDATE \"CourtUsage\" SET \"Active\" = 2 WHERE \"Id\" = ?"), {evans});
    choose(QStringLiteral("Impose Penalty/Block Member on West"));
    EXPECT_FALSE(memberField(kEvans, QStringLiteral("Blocked")).toBool());
    EXPECT_EQ(lightsRows(4), 1);
    EXPECT_TRUE(inMenu());
}

// Another program holds the club database through the commit of each terminal action that writes:
// the member is told in the action's own words that it could not be done, never that it was, the
// logbook keeps one line for it, and nothing of it is kept.
TEST_F(TerminalPaymentsFormTest, EveryActionThatWritesSaysSoWhenTheDatabaseRefusesIt)
{
    // Operator and Monitor add the payment and penalty entries, and access to all four courts lets
    // every swap reach its write.
    for (const char *flag : {"Operator", "Monitor"})
        member(kAdams, QString::fromLatin1(flag), 1);
    member(kAdams, QStringLiteral("Crt_Access"), QStringLiteral("1,2,3,4"));
    reload();
    station.parameters.LogProgress = false;                     // no progress events waiting on the held database
    session(2, kAdams, QStringLiteral("P Adams"), -20, 60, 1);  // running on Glass until 12:40
    session(3, kAdams, QStringLiteral("P Adams"), 20, 40, 0);   // pending on East at 12:20
    session(1, kBrown, QStringLiteral("S Brown"), -10, 40, 1);  // on Centre, a place free
    bookingSlot(11 * 20, 1);                                    // a slot before the morning's
    bookedSlot(0, 12 * 60 + 5, 1, kAdams, QStringLiteral("P Adams"), 0);   // to confirm
    bookedSlot(0, 12 * 60 + 20, 3, kAdams, QStringLiteral("P Adams"), 2);  // the pending session's mark
    logOn(kAdams, QStringLiteral("4711"));
    ASSERT_TRUE(inMenu());

    // Every row of the four tables as text, compared before and after each refused action.
    const auto clubState = [this] {
        QStringList rows;
        for (const char *table : {"CourtUsage", "BOOKFILE", "CLUBLIST", "LightsAccount"}) {
            QSqlQuery q(club->db());
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"Id\"").arg(QLatin1String(table))));
            while (q.next()) {
                QStringList values{QString::fromLatin1(table)};
                for (int i = 0; i < q.record().count(); ++i)
                    values << q.value(i).toString();
                rows << values.join(u'|');
            }
        }
        return rows;
    };
    // what is the text that comes before " - please try again" in the message and is quoted in the
    // logbook line.
    struct Case {
        std::function<void()> reach;  // up to the last key, with the database free
        std::function<void()> act;    // the key that writes
        QString what;
    };
    // pick, steps and type build deferred actions, so each case can be listed here and run later.
    const auto pick = [this](const QString &entry) { return [this, entry] { choose(entry); }; };
    const auto steps = [](std::vector<std::function<void()>> each) {
        return [each] {
            for (const auto &step : each)
                step();
        };
    };
    const auto type = [this](const QString &digits) { return [this, digits] { typeEnter(digits); }; };
    // Twelve cases, one per writing action. Each refused write leaves the tables as they were, so
    // later cases still find the sessions, bookings and slots that earlier ones tried to change.
    const std::vector<Case> cases = {
        {steps({pick(kCourtEntries.at(1)), pick(QStringLiteral("Swap to another court"))}),
         pick(QStringLiteral("Swap to Court - East")), QStringLiteral("The session could not be swapped to Court 3")},
        {steps({pick(kCourtEntries.at(1)), pick(QStringLiteral("Extend current session"))}), type(QStringLiteral("15")),
         QStringLiteral("The session could not be extended")},
        {pick(kCourtEntries.at(1)), pick(QStringLiteral("Terminate current session")),
         QStringLiteral("The session could not be terminated")},
        {steps({pick(kCourtEntries.at(2)), pick(QStringLiteral("Swap to another court"))}),
         pick(QStringLiteral("Swap to Court - West")), QStringLiteral("The session could not be swapped to Court 4")},
        {steps({pick(kCourtEntries.at(2)), pick(QStringLiteral("Change starting time and duration")),
                type(QStringLiteral("1230"))}),
         type(QStringLiteral("30")), QStringLiteral("The session time could not be changed")},
        {pick(kCourtEntries.at(2)), pick(QStringLiteral("Cancel pending session")),
         QStringLiteral("The session could not be cancelled")},
        {steps({pick(kCourtEntries.at(3)), type(QStringLiteral("1205"))}), type(QString()),
         QStringLiteral("The session could not be added")},
        {[] {}, pick(QStringLiteral("Confirm Booking - Centre at 12:05")),
         QStringLiteral("The booking could not be confirmed")},
        {pick(QStringLiteral("Logon as an opponent")), pick(QStringLiteral("Centre  S Brown from 11:50 to 12:30")),
         QStringLiteral("The session could not be joined")},
        {pick(QStringLiteral("Capture payment from member")), type(QStringLiteral("50")),
         QStringLiteral("The payment could not be captured")},
        {steps({pick(QStringLiteral("Change PIN code")), type(QStringLiteral("9876"))}), type(QStringLiteral("9876")),
         QStringLiteral("Your PIN code could not be changed")},
        {pick(QStringLiteral("Impose a penalty/block a member")),
         pick(QStringLiteral("Impose Penalty/Block Member on Centre")),
         QStringLiteral("The penalty could not be imposed")},
    };
    // Phrases from the success messages; none may appear after a refused write.
    const QStringList done = {QStringLiteral("Swapped to Court"),    QStringLiteral(" extended to "),
                              QStringLiteral("has been terminated"), QStringLiteral("Time on "),
                              QStringLiteral("has been cancelled"),  QStringLiteral("has been captured"),
                              QStringLiteral("has been changed"),    QStringLiteral("Logged as opponent")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        ASSERT_TRUE(inMenu());
        ASSERT_NO_FATAL_FAILURE(c.reach());
        // The snapshot is taken after reach, so only the final key's write is compared.
        const QStringList before = clubState();
        ReadBlocker other(folder.courtsFile());
        // holdWrites keeps the database from accepting writes, and the blocker lets go once the
        // refusal line reaches the logbook.
        other.holdWrites();
        other.releaseOnLogbookLine(station, QStringLiteral("Terminal write refused for member "));
        ASSERT_NO_FATAL_FAILURE(c.act());
        other.release();

        EXPECT_TRUE(other.noticed());
        EXPECT_EQ(message(), c.what + QStringLiteral(" - please try again"));
        for (const QString &text : done) {
            EXPECT_FALSE(labelText(LogonItem::OptionLabel).contains(text))
                << labelText(LogonItem::OptionLabel).toStdString();
            EXPECT_FALSE(message().contains(text));
        }
        // Exactly one logbook line names member 10001 and the action's text, followed by a
        // bracket.
        const QString line = QStringLiteral("Terminal write refused for member 10001: ") + c.what
                             + QStringLiteral(" [");
        EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Description\" LIKE ?"),
                              {QStringLiteral("%") + line + QStringLiteral("%")})
                      .toInt(),
                  1);
        // No row of the four tables differs, and the menu is back for the next case.
        EXPECT_EQ(clubState(), before);
        EXPECT_TRUE(inMenu());
    }
}
