/*
 * Exercises SessionRequest through the log-on window of LogonFixture: the parsing of typed start
 * times and lengths, the court access list, the tariff period taken from today's booking slots,
 * the credit check, and the pending, changed or extended CourtUsage rows that a request writes.
 * Most tests type into the fake view and press enter. They then check the message shown, the item
 * with focus, flags().ErrorSource, the member's events, the Logbook and the rows in the club
 * database. Direct calls on request() test the checks alone, with flags() set up by hand.
 */
#include "courts/BookingSlots.h"
#include "database/TariffPeriods.h"
#include "platform/Money.h"
#include "terminal/LogonFixture.h"

namespace {

using SessionRequestTest = LogonFixture;

// A time of today as a fractional day count: 16:50 adds 1010/1440 of a day to the date.
DateTime todayAt(const ManualClock &clock, int hours, int minutes)
{
    return DateTime(clock.now().date().days() + (hours * 60 + minutes) / 1440.0);
}

TEST_F(SessionRequestTest, ValidTimeTakesOnlyHoursAndMinutesOfTheDay)
{
    struct Case {
        const char *text;
        bool valid;
        int minuteOfDay;
    };
    // Only two-digit hours and minutes in range pass, with blanks round the text trimmed: " 09:30
    // " is accepted but " 9:30" and "12:3 " are not, and a refusal leaves StartTime at zero days.
    for (const Case &c :
         {Case{"00:00", true, 0}, Case{"23:59", true, 23 * 60 + 59}, Case{" 09:30 ", true, 570},
          Case{"24:00", false, 0}, Case{"12:60", false, 0}, Case{"9:30", false, 0}, Case{" 9:30", false, 0},
          Case{"12:3 ", false, 0}, Case{"  :  ", false, 0}, Case{"1:234", false, 0}, Case{"ab:cd", false, 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(request().ValidTime(QString::fromLatin1(c.text)), c.valid);
        if (c.valid)
            EXPECT_EQ(DateTime::msBetween(todayAt(clock, 0, 0), flags().StartTime), c.minuteOfDay * 60000LL);
        else
            EXPECT_EQ(flags().StartTime.days(), 0.0);
    }
}

TEST_F(SessionRequestTest, StartTimeFromFiveMinutesBeforeNowToAheadMinAfter)
{
    ASSERT_EQ(station.parameters.AheadMin, 30);
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_TRUE(loggedOn());
    struct Case {
        const char *typed;
        QString refusal;  // empty: accepted
    };
    // At 12:00 with AheadMin 30 the accepted starts run from 11:55, five minutes back, to 12:30;
    // one minute outside either end is refused with its own message.
    const std::vector<Case> cases = {
        {"11:55", {}},
        {"12:30", {}},
        {"11:54", SessionRequest::kStartBeforeNow},
        {"12:31", SessionRequest::kStartTooFarAhead},
        {"25:00", SessionRequest::kInvalidStartTime},
        {"12:3 ", SessionRequest::kInvalidStartTime},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Each pass prepares the edits and offers court 1 again before typing the time.
        controller->SetupOtherEdits();
        offerNewSession(1);
        view->retype(QString::fromLatin1(c.typed));
        view->enter();
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(view->focus, LogonItem::DurationEdit);
            EXPECT_FALSE(view->isEnabled(LogonItem::StartTimeEdit));
            EXPECT_TRUE(controller->exitArmed(LogonItem::DurationEdit));
            EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));
        } else {
            EXPECT_EQ(message(), c.refusal);
            EXPECT_EQ(view->focus, LogonItem::StartTimeEdit);
            EXPECT_EQ(view->shownText(LogonItem::StartTimeEdit), QStringLiteral("12:00"));
            // A refused start time is marked with error source 4, and the time panel stays shown.
            EXPECT_EQ(flags().ErrorSource, 4);
            EXPECT_TRUE(view->visible(LogonItem::TimePanel));
            // The refused time is offered again, and typing over it hides the message.
            view->retype(QStringLiteral("12:05"));
            EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));
        }
    }
    // The events log the typed time with a plain reason, not the message shown on screen.
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Start time too far ahead or before: 12:31")));
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Start time invalid: 25:00")));
    EXPECT_FALSE(eventsOf(kAdams).contains(SessionRequest::kStartTooFarAhead));
}

TEST_F(SessionRequestTest, LengthFromOneMinuteToMaxPeriod)
{
    ASSERT_EQ(station.parameters.MaxPeriod, 120);
    struct Case {
        const char *text;
        bool valid;
        float kept;
    };
    // With MaxPeriod 120, "1" and " 120 " pass; "121" is refused but its value stays in Duration,
    // while "0", "" and "1.5" leave Duration at 0.
    for (const Case &c : {Case{"1", true, 1}, Case{" 120 ", true, 120}, Case{"121", false, 121}, Case{"0", false, 0},
                          Case{"", false, 0}, Case{"1.5", false, 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(request().ValidDuration(QString::fromLatin1(c.text)), c.valid);
        EXPECT_EQ(flags().Duration, c.kept);
    }

    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    // The same refusals typed in the window clear the length edit, keep focus on it and set error
    // source 6.
    for (const char *refused : {"0", "121", ""}) {
        SCOPED_TRACE(refused);
        controller->SetupOtherEdits();
        offerNewSession(1);
        requestSession(QStringLiteral("12:00"), QString::fromLatin1(refused));
        EXPECT_EQ(message(), SessionRequest::kInvalidDuration);
        EXPECT_EQ(view->focus, LogonItem::DurationEdit);
        EXPECT_TRUE(view->shownText(LogonItem::DurationEdit).isEmpty());
        EXPECT_EQ(flags().ErrorSource, 6);
        view->retype(QStringLiteral("3"));
        EXPECT_FALSE(view->visible(LogonItem::ErrorPanel));
    }
    // None of the refused lengths writes a row.
    EXPECT_EQ(usageRows(), 0);
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Duration invalid: 121")));
}

TEST_F(SessionRequestTest, CourtAccessCountsOnlyTheFirstOccurrence)
{
    struct Case {
        const char *access;
        int court;
        bool allowed;
    };
    // An entry is matched whole: "10" allows court 10 but not 1. "10,1" also refuses court 1,
    // since only the first place "1" appears is looked at. Colon separators work too, and an empty
    // list refuses everything, with error source 3.
    const std::vector<Case> cases = {
        {"1,2", 1, true},
        {"10", 1, false},
        {"10,1", 1, false},
        {"10", 10, true},
        {"1,2", 3, false},
        {"", 1, false},
        {"1:2:3:4:5:6:7:8:9:10:", 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.access) + " court " + std::to_string(c.court));
        member(kAdams, QStringLiteral("Crt_Access"), QString::fromLatin1(c.access));
        reload();
        flags().MemberNo = kAdams;  // the member logged on, whatever the register's cursor
        flags().ErrorSource = 0;
        EXPECT_EQ(request().CourtAccess(c.court), c.allowed);
        EXPECT_EQ(flags().ErrorSource, c.allowed ? 0 : 3);
    }
}

TEST_F(SessionRequestTest, TariffPeriodIsTheSlotBeforeTheFirstMinuteAndDecidesAccess)
{
    // At 16:50, both 17:00 and 16:59 lie within AheadMin of the clock.
    clock.set(todayAt(clock, 16, 50));
    bookingSlot(16 * 60 + 20, 1);  // off peak
    bookingSlot(17 * 60, 2);       // peak: the juniors have no access
    const DateTime five = todayAt(clock, 17, 0);
    // FindPeriod takes the latest slot on that court that starts strictly before the given time:
    // 17:01 finds the 17:00 slot (2), while 17:00 itself finds 16:20 (1). Court 2 gets period 1
    // everywhere, and a time before every slot gives 0.
    EXPECT_EQ(request().FindPeriod(1, five.addMinutes(1)), 2);
    EXPECT_EQ(request().FindPeriod(1, five), 1);  // strictly before the key
    EXPECT_EQ(request().FindPeriod(1, todayAt(clock, 16, 20).addMinutes(1)), 1);
    EXPECT_EQ(request().FindPeriod(2, five.addMinutes(1)), 1);
    EXPECT_EQ(request().FindPeriod(1, todayAt(clock, 6, 0)), 0);  // before every slot
    // Period 0 counts as accessible, and a period number beyond kTariffPeriods does not.
    EXPECT_TRUE(request().PeriodAccess(0));
    EXPECT_FALSE(request().PeriodAccess(kTariffPeriods + 1));

    // Clarke is the junior without peak access.
    keypadLogon(QStringLiteral("30001"), QStringLiteral("6934"));
    ASSERT_TRUE(loggedOn());
    EXPECT_TRUE(request().PeriodAccess(1));
    EXPECT_FALSE(request().PeriodAccess(2));

    offerNewSession(1);
    // The request's first minute is 17:01, so the lookup finds the peak slot, and the refusal
    // writes nothing and returns to the main menu.
    requestSession(QStringLiteral("17:00"), QStringLiteral("30"));
    const QString refusal =
        QStringLiteral("You do NOT have access to Peak period - you cannot use the courts during this period");
    EXPECT_EQ(message(), refusal);
    EXPECT_TRUE(logged(kClarke, refusal));
    EXPECT_EQ(usageRows(), 0);
    EXPECT_EQ(view->focus, LogonItem::MemberOptionsList);  // back to the main menu

    // A minute earlier the session starts in the off-peak slot.
    offerNewSession(1);
    // The lookup at 17:00 finds the 16:20 slot, so the row is written with period 1 although the
    // session runs on into the peak.
    requestSession(QStringLiteral("16:59"), QStringLiteral("30"));
    EXPECT_EQ(usageRows(), 1);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Period\" FROM \"CourtUsage\"")).toInt(), 1);
}

// Every minute of a weekday whose slots change period (the demo club's slots of 40 minutes from
// 06:00 as the master makes them: off-peak, peak from the 17:20 slot, off-peak again from the
// 20:40 one), typed at the terminal: the period looked up is that of the slot the minute lies in,
// to the millisecond, and a member without peak access may play exactly outside the peak slots.
TEST_F(SessionRequestTest, EveryMinuteOfTheDayTakesThePeriodOfTheSlotItLiesIn)
{
    // The master's slot pattern is written for today and re-read before Adams loses peak access
    // through Access_2.
    ASSERT_GT(BookingSlots(station, *data, *logbook).CheckBookingData(), 0);
    data->BookFileTable().refreshTable();
    member(kAdams, QStringLiteral("Access_2"), 0);
    reload();
    flags().MemberNo = kAdams;
    QStringList wrong;
    for (int minute = 6 * 60; minute < 22 * 60; ++minute) {
        // A minute of the day as "HH:MM": minute 1040 is "17:20".
        const QString typed = DateTime::fromMinutes(minute).toHHMM();
        ASSERT_TRUE(request().ValidTime(typed));
        // As the length check asks: the slot before the request's first minute.
        const int period = request().FindPeriod(1, flags().StartTime.addMinutes(1));
        const bool peak = minute >= 17 * 60 + 20 && minute < 20 * 60 + 40;
        // A minute is wrong if its period differs from the expected one, or if access is granted
        // in peak or refused off peak. For example, minute 17:20 looks up 17:21, finds the slot
        // that starts at 17:20 and gets 2, while 17:19 looks up 17:20 and still gets the 16:40
        // slot's 1.
        if (period != (peak ? 2 : 1) || request().PeriodAccess(period) == peak)
            wrong << typed + QStringLiteral(": period ") + QString::number(period);
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u' ').toStdString();
}

// A period the club has not defined prices nothing and allows nothing: a request that starts in a
// slot at one, or whose credit check must price a session at one, is refused, told and logged,
// and nothing is written.
TEST_F(SessionRequestTest, AnUndefinedTariffPeriodRefusesTheRequest)
{
    // The number kTariffPeriods + 2 lies beyond every defined period.
    const int undefined = kTariffPeriods + 2;
    clock.set(todayAt(clock, 16, 50));
    bookingSlot(16 * 60 + 20, 1);
    bookingSlot(17 * 60, undefined);
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_TRUE(loggedOn());
    int refusals = 0;
    // Checks one refusal: the message shown and the event for Adams, a new staff line in the
    // Logbook, the expected row count, and focus back on the main menu.
    const auto expectRefused = [&](const QString &what, int rows) {
        const QString told = what + QStringLiteral(" - undefined period type for session, please see the office");
        EXPECT_EQ(message(), told);
        EXPECT_TRUE(logged(kAdams, told));
        // One line for the staff with each refusal.
        const QString line = QStringLiteral("Terminal write refused for member 10001: ") + what
                             + QStringLiteral(" [Undefined tariff period %1 (the periods are 1 to %2)]")
                                   .arg(undefined)
                                   .arg(kTariffPeriods);
        const QStringList lines =
            club->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" WHERE "
                                         "\"Description\" LIKE '%Terminal write refused%' ORDER BY \"Id\""));
        // Each refusal must add exactly one Logbook line, so the count rises to 1 and then to 2.
        ASSERT_EQ(lines.size(), ++refusals);
        // The line is compared by its end because the Logbook description carries a prefix before
        // it.
        EXPECT_TRUE(lines.last().endsWith(line)) << lines.last().toStdString();
        EXPECT_EQ(usageRows(), rows);
        EXPECT_EQ(view->focus, LogonItem::MemberOptionsList);
    };

    {
        SCOPED_TRACE("a start in the slot");
        offerNewSession(1);
        requestSession(QStringLiteral("17:00"), QStringLiteral("30"));
        expectRefused(QStringLiteral("The session could not be added"), 0);
    }

    // His session running on court 2 (started in such a slot) is not charged yet.
    club->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Minutes\", \"Mem_No\", \"Court\", "
                              "\"Active\", \"Period\", \"Name\") VALUES (?, ?, 30, ?, 2, 1, ?, 'P Adams')"),
               {todayAt(clock, 16, 40).days(), todayAt(clock, 17, 10).days(), kAdams, undefined});
    data->UsageTable().refreshTable();
    ASSERT_TRUE(data->UsageTable().locate(QStringLiteral("Mem_No"), kAdams));
    const Dataset::Bookmark running = data->UsageTable().bookmark();
    {
        SCOPED_TRACE("a start off peak, with the running session to count against the credit");
        offerNewSession(1);
        requestSession(QStringLiteral("16:50"), QStringLiteral("30"));
        // This start lies in the off-peak slot, but the request is still refused; the one row is
        // the running session inserted above.
        expectRefused(QStringLiteral("The session could not be added"), 1);
    }
    // Extra time is not priced at the terminal: it is given (the session's end says what its
    // period allows).
    offerExtraTime(2, running);
    view->retype(QStringLiteral("15"));
    view->enter();
    // The 30-minute running session becomes 45 minutes even though its period is undefined.
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Minutes\" FROM \"CourtUsage\"")).toDouble(), 45.0);
}

TEST_F(SessionRequestTest, ValidRequestBecomesAPendingSessionThatTheSessionCheckStarts)
{
    station.isMaster = true;
    // Today's usage is queried, and the station acts as the master when the session check runs
    // below.
    data->SetUsageQueryDay(clock.now().dayNumber());
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    offerNewSession(1);
    requestSession(QStringLiteral("12:00"), QStringLiteral("30"));

    ASSERT_EQ(usageRows(), 1);
    // Each column is read by a query without a WHERE clause, which works because exactly one row
    // has just been asserted.
    const QVariantList row = [this] {
        QVariantList out;
        for (const char *column : {"Court", "Mem_No", "Minutes", "Active", "Name", "Period"})
            out << club->value(QStringLiteral("SELECT \"%1\" FROM \"CourtUsage\"").arg(QString::fromLatin1(column)));
        return out;
    }();
    EXPECT_EQ(row[0].toInt(), 1);
    EXPECT_EQ(row[1].toInt(), kAdams);
    EXPECT_EQ(row[2].toDouble(), 30.0);
    EXPECT_EQ(row[3].toInt(), 0);  // pending
    EXPECT_EQ(row[4].toString(), QStringLiteral("P Adams"));
    EXPECT_EQ(row[5].toInt(), 1);
    // Thirty minutes at 0.10 per minute off peak give 3.00 for the member and nothing for
    // visitors.
    EXPECT_EQ(view->shownText(LogonItem::MemberFeeLabel), QStringLiteral("  Member Cost: ") + CurrencyText(3.0));
    EXPECT_EQ(view->shownText(LogonItem::VisitorFeeLabel), QStringLiteral(" Visitor Cost: ") + CurrencyText(0.0));
    EXPECT_EQ(view->shownText(LogonItem::TotalFeeLabel), QStringLiteral("   Total Cost: ") + CurrencyText(3.0));
    EXPECT_EQ(view->shownText(LogonItem::OptionLabel), QStringLiteral("Centre from 12:00 to 12:30"));
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Validate end of logon: add session")));
    // The request is cleared; the member stays logged on at the main menu.
    EXPECT_EQ(flags().Court, 0);
    EXPECT_EQ(flags().MemberNo, kAdams);
    EXPECT_EQ(view->focus, LogonItem::MemberOptionsList);
    EXPECT_FALSE(view->visible(LogonItem::TimePanel));

    // One second later the check finds the pending 12:00 session due and marks it active.
    timers.advanceMs(1000);
    check->CheckSessions();
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\"")).toInt(), 1);
}

TEST_F(SessionRequestTest, WholeSessionMustFitTheBalanceLessMinimumCreditAsItStandsAtTheCheck)
{
    // Evans has 15.00; half an hour off peak costs 3.00.
    struct Case {
        const char *name;
        double minCredit;
        double balanceAtCheck;
        bool accepted;
    };
    // The cost must not exceed the balance less Min_Credit: 15.00 − 12.00 = 3.00 just covers it,
    // while 15.00 − 12.01 = 2.99 and 14.99 − 12.00 = 2.99 do not. The last case shows that the
    // balance is read again at the check rather than kept from the log-on.
    const std::vector<Case> cases = {
        {"cost equal to the balance less the minimum", 12.00, 15.00, true},
        {"one cent more than that", 12.01, 15.00, false},
        {"balance lowered since the log-on", 12.00, 14.99, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        member(kEvans, QStringLiteral("S_Credit"), 15.00);
        member(kEvans, QStringLiteral("Min_Credit"), c.minCredit);
        reload();
        keypadLogon(QStringLiteral("50001"), QStringLiteral("8157"));
        ASSERT_TRUE(loggedOn());
        member(kEvans, QStringLiteral("S_Credit"), c.balanceAtCheck);  // another station charged him
        const int rows = usageRows();
        offerNewSession(2);
        requestSession(QStringLiteral("12:00"), QStringLiteral("30"));
        EXPECT_EQ(usageRows() - rows, c.accepted ? 1 : 0);
        // The cost is shown whether or not the request is accepted.
        EXPECT_EQ(view->shownText(LogonItem::TotalFeeLabel), QStringLiteral("   Total Cost: ") + CurrencyText(3.0));
        if (!c.accepted) {
            EXPECT_EQ(message(), SessionRequest::kInsufficientCredit);
            EXPECT_TRUE(logged(kEvans, SessionRequest::kInsufficientCredit));
        }
        EXPECT_EQ(view->focus, LogonItem::MemberOptionsList);
        // The window is hidden so that the next case logs on afresh.
        view->hideWindow();
    }
}

TEST_F(SessionRequestTest, OpponentsAreAskedAfterTheLengthUnlessTheTimeOfAPendingSessionChanges)
{
    // With PARTNER set to 1, a new request asks for opponents before anything is written.
    setup(QStringLiteral("PARTNER"), 1);
    reload();
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    offerNewSession(1);
    requestSession(QStringLiteral("12:00"), QStringLiteral("30"));
    EXPECT_EQ(view->focus, LogonItem::OpponentPINEdit);
    EXPECT_TRUE(view->visible(LogonItem::OpponentPINPanel));
    EXPECT_TRUE(controller->exitArmed(LogonItem::OpponentPINEdit));
    EXPECT_FALSE(view->visible(LogonItem::MemberOptionsList));
    EXPECT_EQ(usageRows(), 0);

    // Changing the time and length of his pending session rewrites the row without opponents.
    club->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Minutes\", \"Mem_No\", \"Court\", "
                              "\"Active\", \"Period\", \"Name\") VALUES (?, ?, 40, ?, 1, 0, 1, 'P Adams')"),
               {todayAt(clock, 12, 20).days(), todayAt(clock, 13, 0).days(), kAdams});
    data->UsageTable().refreshTable();
    ASSERT_TRUE(data->UsageTable().locate(QStringLiteral("Mem_No"), kAdams));
    controller->RefreshMainMenu(true);
    offerNewSession(1);
    // The change-time mode and the bookmark of the pending row make the request rewrite that row
    // instead of adding one.
    flags().OptionMode = SessionRequest::kChangeTimeMode;
    flags().UsageBookmark = data->UsageTable().bookmark();
    requestSession(QStringLiteral("12:10"), QStringLiteral("50"));
    EXPECT_EQ(usageRows(), 1);
    EXPECT_EQ(DateTime::msBetween(todayAt(clock, 12, 10),
                                  DateTime(
                                      club->value(QStringLiteral("SELECT \"Date\" FROM \"CourtUsage\"")).toDouble())),
              0);
    // The end is the new start plus the new length: 12:10 + 50 minutes = 13:00.
    EXPECT_EQ(DateTime::msBetween(
                  todayAt(clock, 13, 0),
                  DateTime(club->value(QStringLiteral("SELECT \"End Date\" FROM \"CourtUsage\"")).toDouble())),
              0);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Minutes\" FROM \"CourtUsage\"")).toDouble(), 50.0);
    EXPECT_EQ(view->shownText(LogonItem::OptionLabel), QStringLiteral("Time on Centre changed 12:10 to 13:00"));
}

TEST_F(SessionRequestTest, ExtraTimeExtendsTheRunningSession)
{
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    club->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Minutes\", \"Mem_No\", \"Court\", "
                              "\"Active\", \"Period\", \"Name\") VALUES (?, ?, 30, ?, 1, 1, 1, 'P Adams')"),
               {todayAt(clock, 11, 50).days(), todayAt(clock, 12, 20).days(), kAdams});
    data->UsageTable().refreshTable();
    ASSERT_TRUE(data->UsageTable().locate(QStringLiteral("Mem_No"), kAdams));
    const Dataset::Bookmark running = data->UsageTable().bookmark();

    offerExtraTime(1, running);
    view->retype(QStringLiteral("0"));
    view->enter();
    // An extra time of 0 is refused and, like a bad length, marked with error source 6.
    EXPECT_EQ(message(), SessionRequest::kInvalidExtraTime);
    EXPECT_EQ(view->focus, LogonItem::ExtraTimeEdit);
    EXPECT_EQ(flags().ErrorSource, 6);

    view->retype(QStringLiteral("15"));
    view->enter();
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Minutes\" FROM \"CourtUsage\"")).toDouble(), 45.0);
    // Fifteen extra minutes move the end from 12:20 to 12:35 and raise Minutes from 30 to 45.
    EXPECT_EQ(DateTime::msBetween(
                  todayAt(clock, 12, 35),
                  DateTime(club->value(QStringLiteral("SELECT \"End Date\" FROM \"CourtUsage\"")).toDouble())),
              0);
    EXPECT_EQ(view->shownText(LogonItem::OptionLabel), QStringLiteral("Session on Centre extended to 12:35"));
    EXPECT_EQ(view->focus, LogonItem::MemberOptionsList);
    EXPECT_TRUE(eventsOf(kAdams).contains(QStringLiteral("Extra time valid: 15")));

    // A session that has gone since is left alone.
    club->exec(QStringLiteral("DELETE FROM \"CourtUsage\""));
    data->UsageTable().refreshTable();
    // The bookmark now points at a deleted row, so no row is written and the label is left without
    // an end time.
    offerExtraTime(1, running);
    view->retype(QStringLiteral("10"));
    view->enter();
    EXPECT_EQ(usageRows(), 0);
    EXPECT_EQ(view->shownText(LogonItem::OptionLabel), QStringLiteral("Session on Centre extended to "));
}

TEST_F(SessionRequestTest, BookingDatesFromTheMembersDaysOrTheClubsOrTheOffices)
{
    QStringList shown;
    int height = 0;
    // The hook records the list of dates and the panel height that UpdateBookingList shows.
    controller->hooks().ShowBookingDates = [&](const QStringList &dates, int panelHeight) {
        shown = dates;
        height = panelHeight;
    };
    keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
    ASSERT_EQ(clock.now().dayOfWeek(), 3);  // Tuesday: "DaysBook3", "DAYSBOOK3"
    struct Case {
        QVariant memberDays;
        int days;
        int height;
    };
    // The member's DaysBook3 gives the number of dates directly; -1 gives 7, and 0 gives no dates
    // with the smallest panel.
    for (const Case &c : {Case{30, 30, 474}, Case{10, 10, 270}, Case{-1, 7, 219}, Case{0, 0, 100}}) {
        SCOPED_TRACE(c.memberDays.toInt());
        member(kAdams, QStringLiteral("DaysBook3"), c.memberDays);
        data->ClublistTable().refreshTable();
        EXPECT_EQ(request().UpdateBookingList(), c.days);
        EXPECT_EQ(shown.size(), c.days);
        EXPECT_EQ(height, c.height);
    }
    member(kAdams, QStringLiteral("DaysBook3"), 2);
    data->ClublistTable().refreshTable();
    request().UpdateBookingList();
    // The dates start today, formatted as "weekday - dd/mm/yyyy".
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Tuesday - 09/12/2025"), QStringLiteral("Wednesday - 10/12/2025")}));

    station.parameters.OfficeLogon = true;
    // At an office log-on the count is the station's OfficeBook, whatever the member's column
    // holds.
    EXPECT_EQ(request().UpdateBookingList(), station.parameters.OfficeBook);
}

}  // namespace
