/*
 * Tests the booking-slot routines on the rig's demo club: the daily check that fills fifteen days
 * of slot rows from the weekly pattern, the copy of one weekday's pattern onto another, and the
 * Recreate and Update rebuilds. Each test arranges the club file with raw SQL, calls one routine
 * on `slots`, and reads back the file, the logbook lines, the dialog texts and the progress
 * panels. The rebuilds need `answerYesAndBackUp` beforehand: it queues the consent answer and
 * installs the backup, close and lock hooks whose calls the tests then check. Write failures are
 * set with refuseWrites and lifted with allowWrites, so one test can show both the failed pass and
 * the next pass that completes.
 */
#include "BookingRig.h"

#include "station/UserLevels.h"

#include <ostream>

namespace {

// Extends the rig with helpers that edit the weekly pattern ("BOOKTIME") and add a past slot row,
// and with the hooks the rebuilds call; `closed` and `locks` record what those hooks were asked to
// do.
class BookingSlotsTest : public BookingRig {
protected:
    // The demo pattern has 24 slots on every weekday: 06:00, 06:40, ... 21:20.
    static constexpr int kSlotsPerDay = 24;

    // Moves one pattern start on every weekday (all ten courts) to another time of day.
    void movePatternStart(int fromHour, int fromMinute, int toHour, int toMinute)
    {
        // Both times become the form stored in the StartTime columns; since they are doubles, the
        // pattern row is found by a tolerance match on StartTime1, not by equality.
        const double from = DateTime::fromMinutes(fromHour * 60 + fromMinute).days();
        const double to = DateTime::fromMinutes(toHour * 60 + toMinute).days();
        QStringList sets;
        // All ten start columns get the same new time, so any per-court offset in the matched rows
        // is lost; 'g' with 17 digits writes the double into the SQL text without rounding, so the
        // stored value matches later tolerance lookups.
        for (int n = 1; n <= 10; ++n)
            sets << QStringLiteral("\"StartTime%1\" = %2").arg(n).arg(to, 0, 'g', 17);
        club->exec(QStringLiteral("UPDATE \"BOOKTIME\" SET ") + sets.join(QStringLiteral(", "))
                       + QStringLiteral(" WHERE ABS(\"StartTime1\" - ?) < 0.00001"),
                   {from});
    }
    // The row is dated before today, which the daily check and the rebuilds never create, so tests
    // use it to show that past rows and their bookings are left alone.
    void addPastSlot(int memberNo, const QString &name)
    {
        // Yesterday 18:00 with a booking the penalty check still has to see.
        const DateTime start = at(-1, 18, 0);
        QStringList columns{QStringLiteral("\"Date\""), QStringLiteral("\"PlayerNo_1\""),
                            QStringLiteral("\"PlayName_1\"")};
        QVariantList values{at(-1, 0, 0).days(), memberNo, name};
        // Every court gets the same start and book code 2; columns and values are appended in
        // step, giving 3 + 2 x 10 = 23 of each.
        for (int n = 1; n <= 10; ++n) {
            columns << QStringLiteral("\"StartTime%1\"").arg(n) << QStringLiteral("\"BookCode%1\"").arg(n);
            values << start.days() << 2;
        }
        // One placeholder per value, so the INSERT has 23 marks for the 23 columns.
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        club->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (") + columns.join(QStringLiteral(", "))
                       + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                   values);
    }
    // Queues exactly one Yes for the rebuild's question; the backup hook records "kind reason"
    // (for example "2 Create Bookings") and returns backupWorks, so passing false makes the
    // rebuild stop before any change.
    void answerYesAndBackUp(QStringList *reasons, bool backupWorks = true)
    {
        dialogs.answers.push_back(Dialogs::Answer::Yes);
        slots->hooks().BackupDataBase = [reasons, backupWorks](int kind, const QString &reason, bool) {
            *reasons << QStringLiteral("%1 %2").arg(kind).arg(reason);
            return backupWorks;
        };
        slots->hooks().CloseProgram = [this] { ++closed; };
        slots->hooks().LockUserInterface = [this](bool lock) { locks << lock; };
    }

    // Counts CloseProgram calls; a finished rebuild closes the program once.
    int closed = 0;
    // Each LockUserInterface call in order; a rebuild is expected to lock and then unlock, giving
    // {true, false}.
    QList<bool> locks;
};

// --- the daily check ---

TEST_F(BookingSlotsTest, FillsFifteenDaysFromThePatternWithRestrictedSlot)
{
    // Tuesdays at 18:00: court 2 may not be booked.
    club->exec(QStringLiteral("UPDATE \"BOOKTIME\" SET \"CourtCode2\" = 0 WHERE \"Day Of Week\" = 3 "
                              "AND ABS(\"StartTime1\" - ?) < 0.00001"),
               {DateTime::fromMinutes(18 * 60).days()});

    // The returned count is the number of rows added: days 0 to 14 inclusive are 15 dates, 15 x 24
    // = 360 rows.
    EXPECT_EQ(slots->CheckBookingData(), 15 * kSlotsPerDay);

    EXPECT_EQ(count(QString()), 15 * kSlotsPerDay);
    for (int day = 0; day <= 14; ++day)
        EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" = ?"), {at(day, 0, 0).days()}), kSlotsPerDay) << day;
    // Nothing is made before today or after today + 14.
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" < ? OR \"Date\" > ?"), {today().days(), at(14, 0, 0).days()}), 0);

    // Today (a Tuesday) and the Tuesday a week on: the restricted slot.
    for (int day : {0, 7}) {
        // slotRow matches on StartTime1, so this finds the 18:00 row of that date through court
        // 1's start.
        const qint64 id = slotRow(at(day, 18, 0));
        ASSERT_GT(id, 0);
        EXPECT_EQ(slotValue(id, QStringLiteral("BookCode2")).toInt(), 0);
        EXPECT_EQ(slotValue(id, QStringLiteral("PlayerNo_2")).toInt(), BookingSlots::kRestrictedMember);
        EXPECT_EQ(slotValue(id, QStringLiteral("PlayName_2")).toString(), QStringLiteral("RESTRICTED"));
        // The other courts of the row are free, in the evening's period.
        EXPECT_EQ(slotValue(id, QStringLiteral("BookCode1")).toInt(), 2);
        EXPECT_EQ(slotValue(id, QStringLiteral("PlayerNo_1")).toInt(), 0);
        EXPECT_EQ(slotValue(id, QStringLiteral("AutoCode1")).toInt(), 0);
        // One start time for every court.
        EXPECT_NEAR(slotValue(id, QStringLiteral("StartTime3")).toDouble(), at(day, 18, 0).days(), 1e-9);
    }
    // Wednesday at 18:00 is an ordinary slot.
    EXPECT_EQ(slotValue(slotRow(at(1, 18, 0)), QStringLiteral("PlayerNo_2")).toInt(), 0);

    // One check line per run but one add line per date, dates written day/month/year; the progress
    // window is closed at the end and the modified-date hook is stamped once for the whole run,
    // not once per date.
    EXPECT_EQ(logLines(QStringLiteral("Check booking information")).size(), 1);
    const QStringList added = logLines(QStringLiteral("Add booking information for date: "));
    ASSERT_EQ(added.size(), 15);
    EXPECT_EQ(added.first(), QStringLiteral("Add booking information for date: 10/03/2026"));
    EXPECT_EQ(added.last(), QStringLiteral("Add booking information for date: 24/03/2026"));
    EXPECT_EQ(progress.texts.first(), QStringLiteral("Checking booking table information ......"));
    EXPECT_TRUE(progress.texts.contains(QStringLiteral("Adding booking table info: 11/03/2026")));
    EXPECT_FALSE(progress.shown);
    EXPECT_EQ(stamps, QList<int>{BookingSlots::kBookFileStampId});

    // A second check finds every date there.
    log.clear();
    // The second run adds nothing and returns 0, so the return value counts new rows, not rows
    // present.
    EXPECT_EQ(slots->CheckBookingData(), 0);
    EXPECT_EQ(count(QString()), 15 * kSlotsPerDay);
    EXPECT_TRUE(logLines(QStringLiteral("Add booking information")).isEmpty());
}

// 10 March is a Tuesday, so the Sundays among days 0 to 14 are day 5 (15 March) and day 12 (22
// March); 15 - 2 = 13 dates are filled.
TEST_F(BookingSlotsTest, AWeekdayWithoutSlotsIsPassedOverAtEveryCheck)
{
    // The club has no slots on Sundays (the 15th and the 22nd of the fifteen days).
    club->exec(QStringLiteral("DELETE FROM \"BOOKTIME\" WHERE \"Day Of Week\" = 1"));
    // 13 dates x 24 slots = 312 rows.
    EXPECT_EQ(slots->CheckBookingData(), 13 * kSlotsPerDay);
    const QStringList added = logLines(QStringLiteral("Add booking information for date: "));
    EXPECT_EQ(added.size(), 13);
    EXPECT_FALSE(added.contains(QStringLiteral("Add booking information for date: 15/03/2026")));

    // Nothing to add the next time either, and nothing said about the Sundays.
    log.clear();
    // A weekday with no pattern rows stays empty and is not reported as added, even though the
    // date still has no rows.
    EXPECT_EQ(slots->CheckBookingData(), 0);
    EXPECT_TRUE(logLines(QStringLiteral("Add booking information")).isEmpty());
    // Day 5 is 15 March, the first Sunday.
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" = ?"), {at(5, 0, 0).days()}), 0);
}

// Day 3 gets a single row beforehand, day 5 is refused, and yesterday has a row: the check must
// skip any date that already has a row, stop at the failure, and on the next run fill only the
// missing dates.
TEST_F(BookingSlotsTest, DateWithARowIsNotCompletedAndAFailedDateIsNotHalfMade)
{
    addPastSlot(0, QString());
    // Any date that already has a row is treated as done, so this one row keeps day 3 from ever
    // being filled.
    club->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"BookCode1\") VALUES (?, ?, 1)"),
               {at(3, 0, 0).days(), at(3, 6, 0).days()});
    // The sixth date cannot be written.
    club->refuseWrites(QStringLiteral("refuse"), QStringLiteral("INSERT"), QStringLiteral("BOOKFILE"),
                       QStringLiteral("disk full"),
                       QStringLiteral("NEW.\"Date\" = %1").arg(at(5, 0, 0).days(), 0, 'g', 17));

    // The check throws at day 5 rather than skipping it; days 0 to 4 have been handled by then.
    EXPECT_ANY_THROW(slots->CheckBookingData());
    // The dates before the failure stay; the failed date has nothing, not a part.
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" = ?"), {at(4, 0, 0).days()}), kSlotsPerDay);
    // Zero rather than a partial set, so each date's rows go in as one unit.
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" = ?"), {at(5, 0, 0).days()}), 0);

    club->allowWrites(QStringLiteral("refuse"), QStringLiteral("BOOKFILE"));
    // With writes allowed again, only the missing dates are filled.
    slots->CheckBookingData();
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" = ?"), {at(5, 0, 0).days()}), kSlotsPerDay);
    // The date that had one row keeps its one row; yesterday is never made.
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" = ?"), {at(3, 0, 0).days()}), 1);
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" = ?"), {at(-1, 0, 0).days()}), 1);
    // 1 row for yesterday + 1 for day 3 + the 14 other dates x 24 = 338.
    EXPECT_EQ(count(QString()), 1 + 1 + 14 * kSlotsPerDay);
}

// Shows that MultiSOT decides whether each court takes its own pattern start or every court takes
// StartTime1.
TEST_F(BookingSlotsTest, PerCourtStartTimes)
{
    // Court 2 starts 20 minutes later in the 18:00 row of every weekday.
    club->exec(QStringLiteral("UPDATE \"BOOKTIME\" SET \"StartTime2\" = ? WHERE ABS(\"StartTime1\" - ?) < 0.00001"),
               {DateTime::fromMinutes(18 * 60 + 20).days(), DateTime::fromMinutes(18 * 60).days()});
    station.parameters.OfficeBook = 0;
    // The rows are deleted before each pass so the check rebuilds today with the current MultiSOT
    // setting.
    for (bool multiSOT : {false, true}) {
        club->exec(QStringLiteral("DELETE FROM \"BOOKFILE\""));
        station.parameters.MultiSOT = multiSOT;
        slots->CheckBookingData();
        const qint64 id = slotRow(at(0, 18, 0));
        EXPECT_NEAR(slotValue(id, QStringLiteral("StartTime2")).toDouble(),
                    (multiSOT ? at(0, 18, 20) : at(0, 18, 0)).days(), 1e-9)
            << multiSOT;
    }
}

// --- the weekday copy ---

TEST_F(BookingSlotsTest, CopyReplacesTheTargetWeekday)
{
    // Counts the filter refreshes; a completed copy refreshes the booking filter once.
    int filterCalls = 0;
    slots->hooks().UpdateBookingFilter = [&filterCalls] { ++filterCalls; };
    // Monday: two slots, one entered with the editor's date part.
    club->exec(QStringLiteral("DELETE FROM \"BOOKTIME\" WHERE \"Day Of Week\" = 2"));
    // The 19:00 start has 1.0 added, a date part on top of the time; after the copy Tuesday's
    // value is the bare 19:00, so the copy keeps only the time of day.
    club->exec(QStringLiteral(
                   "INSERT INTO \"BOOKTIME\" (\"Day Of Week\", \"StartTime1\", \"CourtCode1\", \"CourtCode2\") "
                   "VALUES (2, ?, 1, 0), (2, ?, 2, 5)"),
               {DateTime::fromMinutes(9 * 60).days(), 1.0 + DateTime::fromMinutes(19 * 60).days()});

    // One Yes answers the confirmation; the completion message that follows needs no answer.
    dialogs.answers = {Dialogs::Answer::Yes};
    EXPECT_TRUE(slots->CopyBookingsBtnClick(2, 3));

    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Are you sure you wish to copy from Monday to Tuesday?"),
                                            QStringLiteral("Copy from Monday to Tuesday has been completed!")}));
    const QVariantList starts = club->column(
        QStringLiteral("SELECT \"StartTime1\" FROM \"BOOKTIME\" WHERE \"Day Of Week\" = 3 ORDER BY \"StartTime1\""));
    // Tuesday's 24 pattern rows are replaced, not merged: only Monday's two slots remain.
    ASSERT_EQ(starts.size(), 2);
    EXPECT_NEAR(starts[0].toDouble(), DateTime::fromMinutes(9 * 60).days(), 1e-9);
    EXPECT_NEAR(starts[1].toDouble(), DateTime::fromMinutes(19 * 60).days(), 1e-9);
    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"CourtCode2\" FROM \"BOOKTIME\" WHERE \"Day Of Week\" = 3 "
                                           "ORDER BY \"StartTime1\"")),
              (QStringList{QStringLiteral("0"), QStringLiteral("5")}));
    // The source day keeps its rows and the other weekdays are untouched (Wednesday still has 24).
    EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKTIME\" WHERE \"Day Of Week\" = 2")).toInt(), 2);
    EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKTIME\" WHERE \"Day Of Week\" = 4")).toInt(),
              kSlotsPerDay);
    EXPECT_EQ(filterCalls, 1);
    // The copying flag is cleared once the copy ends.
    EXPECT_FALSE(station.copyingBookings);
}

TEST_F(BookingSlotsTest, CopyRefusalsAndAFailedCopyLeaveTheTargetAlone)
{
    const auto tuesdays = [this] {
        return club->value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKTIME\" WHERE \"Day Of Week\" = 3")).toInt();
    };
    // Same source and target day and target 0 (none selected) are refused with a message before
    // anything is asked.
    EXPECT_FALSE(slots->CopyBookingsBtnClick(2, 2));
    EXPECT_FALSE(slots->CopyBookingsBtnClick(2, 0));
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("Cannot copy to and from the same day of the week"),
                           QStringLiteral(
                               "The day of the week to which the copy is to be performed has not been selected!")}));
    // Only Yes copies.
    EXPECT_FALSE(slots->CopyBookingsBtnClick(1, 3));
    EXPECT_EQ(tuesdays(), kSlotsPerDay);

    // Sunday has a slot that cannot be written: the copy fails whole.
    club->exec(QStringLiteral("UPDATE \"BOOKTIME\" SET \"CourtCode4\" = 77 WHERE \"Day Of Week\" = 1 "
                              "AND ABS(\"StartTime1\" - ?) < 0.00001"),
               {DateTime::fromMinutes(21 * 60 + 20).days()});
    club->refuseWrites(QStringLiteral("refuse"), QStringLiteral("INSERT"), QStringLiteral("BOOKTIME"),
                       QStringLiteral("locked"), QStringLiteral("NEW.\"CourtCode4\" = 77"));
    dialogs.answers = {Dialogs::Answer::Yes};
    // The failure escapes as an exception, and Tuesday still has its own 24 rows: the deletion of
    // the old target rows and the rows already copied are undone together.
    EXPECT_ANY_THROW(slots->CopyBookingsBtnClick(1, 3));
    EXPECT_EQ(tuesdays(), kSlotsPerDay);
    EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKTIME\" WHERE \"Day Of Week\" = 3 "
                                         "AND \"CourtCode1\" = 3"))
                  .toInt(),
              0);  // no Sunday slot got in
    // The copying flag is cleared even when the copy throws.
    EXPECT_FALSE(station.copyingBookings);
}

// --- Recreate ---

TEST_F(BookingSlotsTest, RecreateDeletesEverySlotAndBuildsTheComingDays)
{
    slots->CheckBookingData();
    addPastSlot(10001, QStringLiteral("P Adams"));
    book(slotRow(at(2, 9, 20)), 1, 20001, QStringLiteral("S Brown"), 1);
    QStringList backups;
    answerYesAndBackUp(&backups);

    // The past row and the booking two days on are both gone afterwards; Recreate does not keep
    // bookings.
    EXPECT_TRUE(slots->RecreateBookingTable1Click());

    EXPECT_EQ(backups, QStringList{QStringLiteral("2 Create Bookings")});
    EXPECT_EQ(count(QString()), 15 * kSlotsPerDay);
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" < ?"), {today().days()}), 0);
    EXPECT_EQ(count(QStringLiteral("WHERE \"PlayerNo_1\" > 0")), 0);
    EXPECT_EQ(busy.texts.first(), QStringLiteral("Busy deleting existing bookings....please wait"));
    // The busy panel counts 15 x 24 + 1 = 361 steps and reaches the last one.
    EXPECT_EQ(busy.maximum, 15 * kSlotsPerDay + 1);
    EXPECT_EQ(busy.position, busy.maximum);
    // The daily check runs inside the rebuild, between its Start and End logbook lines.
    const int start = log.indexOf(QStringLiteral("Create bookings: Start"));
    const int check = log.lastIndexOf(QStringLiteral("Check booking information"));
    const int end = log.indexOf(QStringLiteral("Create bookings: End"));
    EXPECT_TRUE(start >= 0 && start < check && check < end) << log.join(u'\n').toStdString();
    // The Start line is logged with category 2.
    EXPECT_EQ(categories.at(start), 2);
    EXPECT_EQ(dialogs.texts().last(), BookingSlots::kRecreateCompleteMessage);
    // The program closes without asking, after the menus were given back.
    EXPECT_EQ(station.CurrentUser.Level, UserLevels::kCloseWithoutQuestions);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(locks, (QList<bool>{true, false}));
}

// Both rebuilds must stop before any row changes when the answer is not Yes, and also when the
// backup fails.
TEST_F(BookingSlotsTest, RebuildsStopBeforeAnyChangeWithoutConsentOrBackup)
{
    slots->CheckBookingData();
    const int rows = count(QString());
    const int level = station.CurrentUser.Level;
    QStringList backups;

    // No: nothing, not even a backup.
    slots->hooks().BackupDataBase = [&backups](int, const QString &reason, bool) {
        backups << reason;
        return true;
    };
    // No answer is queued, so both return false before the backup hook is reached.
    EXPECT_FALSE(slots->RecreateBookingTable1Click());
    EXPECT_FALSE(slots->UpdateBookingInformation1Click());
    EXPECT_TRUE(backups.isEmpty());

    // With Yes and a failing backup each rebuild locks the interface, tries the backup, unlocks
    // and returns false.
    for (bool recreate : {true, false}) {
        answerYesAndBackUp(&backups, false);
        locks.clear();
        EXPECT_FALSE(recreate ? slots->RecreateBookingTable1Click() : slots->UpdateBookingInformation1Click());
        EXPECT_EQ(locks, (QList<bool>{true, false}));
    }
    // The backup reason tells which rebuild asked for it.
    EXPECT_EQ(backups, (QStringList{QStringLiteral("2 Create Bookings"), QStringLiteral("2 Update Bookings")}));
    EXPECT_EQ(count(QString()), rows);
    EXPECT_TRUE(logLines(QStringLiteral("Create bookings")).isEmpty());
    EXPECT_TRUE(logLines(QStringLiteral("Update bookings")).isEmpty());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(station.CurrentUser.Level, level);
}

// --- Update ---

struct MovedStartCase {
    // With 40, the window is 17:59 to 18:39 and 18:30 lies in it, so the booked row is moved; with
    // 30 it ends at 18:29 and the row is deleted and a new one added.
    int gameTime;
    bool keepsBooking;  // 18:30 lies within [17:59, 17:59 + GAMETIME)
};

// Names each parameter in the test output by its game time and expected result.
void PrintTo(const MovedStartCase &c, std::ostream *os)
{
    *os << "game time " << c.gameTime << (c.keepsBooking ? ", keeps the booking" : ", drops the booking");
}

class UpdateMovedStartTest : public BookingSlotsTest, public ::testing::WithParamInterface<MovedStartCase> {};

TEST_P(UpdateMovedStartTest, MovedStartKeepsOrDropsTheBooking)
{
    const MovedStartCase c = GetParam();
    // Game time is set before the check so the rows are built under the same setting the update
    // uses.
    station.parameters.GameTime = c.gameTime;
    slots->CheckBookingData();
    addPastSlot(10001, QStringLiteral("P Adams"));
    const qint64 booked = slotRow(at(0, 18, 0));
    book(booked, 1, 20001, QStringLiteral("S Brown"), 1);
    const int rowsBefore = count(QString());
    // Only the pattern moves; today's row still starts at 18:00 until the update runs.
    movePatternStart(18, 0, 18, 30);
    QStringList backups;
    answerYesAndBackUp(&backups);

    EXPECT_TRUE(slots->UpdateBookingInformation1Click());

    EXPECT_EQ(backups, QStringList{QStringLiteral("2 Update Bookings")});
    // Yesterday's slot and its booking stay as they were.
    const qint64 past = slotRow(at(-1, 18, 0));
    ASSERT_GT(past, 0);
    EXPECT_EQ(slotValue(past, QStringLiteral("PlayerNo_1")).toInt(), 10001);
    EXPECT_TRUE(events(10001).isEmpty());

    // A start at 18:00 past its row's date is now found only on yesterday's row; the update does
    // not change rows before today.
    EXPECT_EQ(count(QStringLiteral("WHERE ABS(\"StartTime1\" - \"Date\" - ?) < 0.00001"),
                    {DateTime::fromMinutes(18 * 60).days()}),
              1);  // only yesterday's
    // From today on, each of the 15 dates has exactly one row at 18:30.
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" >= ? AND ABS(\"StartTime1\" - \"Date\" - ?) < 0.00001"),
                    {today().days(), DateTime::fromMinutes(18 * 60 + 30).days()}),
              15);
    // Kept: the same Id now has every court's start at 18:30, its booking is unchanged and nothing
    // is logged as deleted or added.
    if (c.keepsBooking) {
        EXPECT_EQ(count(QString()), rowsBefore);
        EXPECT_NEAR(slotValue(booked, QStringLiteral("StartTime1")).toDouble(), at(0, 18, 30).days(), 1e-9);
        EXPECT_NEAR(slotValue(booked, QStringLiteral("StartTime4")).toDouble(), at(0, 18, 30).days(), 1e-9);
        EXPECT_EQ(slotValue(booked, QStringLiteral("PlayerNo_1")).toInt(), 20001);
        EXPECT_EQ(slotValue(booked, QStringLiteral("PlayName_1")).toString(), QStringLiteral("S Brown"));
        EXPECT_EQ(slotValue(booked, QStringLiteral("AutoCode1")).toInt(), 1);
        EXPECT_NEAR(slotValue(booked, QStringLiteral("BookMade")).toDouble(), today().days(), 1e-9);
        EXPECT_TRUE(logLines(QStringLiteral("Update bookings: delete")).isEmpty());
        EXPECT_TRUE(logLines(QStringLiteral("Update bookings: add")).isEmpty());
        EXPECT_TRUE(events(20001).isEmpty());
    } else {
        // Dropped: 15 rows are deleted and 15 added, so the total is the same, but the booked
        // row's Id no longer exists.
        EXPECT_EQ(count(QString()), rowsBefore);  // 15 rows out, 15 in
        EXPECT_FALSE(slotValue(booked, QStringLiteral("Id")).isValid());
        EXPECT_EQ(count(QStringLiteral("WHERE \"PlayerNo_1\" = 20001")), 0);
        const QStringList deleted = logLines(QStringLiteral("Update bookings: delete booking for "));
        ASSERT_EQ(deleted.size(), 15);
        EXPECT_EQ(deleted.first(), QStringLiteral("Update bookings: delete booking for 10/03/2026 18:00:00"));
        const QStringList added = logLines(QStringLiteral("Update bookings: add booking for "));
        ASSERT_EQ(added.size(), 15);
        EXPECT_TRUE(added.contains(QStringLiteral("Update bookings: add booking for 10/03/2026 18:30:00")));
        EXPECT_TRUE(added.contains(QStringLiteral("Update bookings: add booking for 24/03/2026 18:30:00")));
        // The member learns that his booking is gone.
        EXPECT_EQ(events(20001),
                  QStringList{QStringLiteral("[OFFICE1] Booking cancelled: Court 1 10/03/2026 18:00:00")});
    }
    EXPECT_EQ(logLines(QStringLiteral("Update bookings: Start")).size(), 1);
    EXPECT_EQ(logLines(QStringLiteral("Update bookings: End")).size(), 1);
    EXPECT_TRUE(busy.texts.contains(QStringLiteral("Busy updating existing bookings....")));
    EXPECT_TRUE(busy.texts.contains(QStringLiteral("Busy adding new bookings ....")));
    // Update also ends with its completion message and closes the program without a question.
    EXPECT_EQ(dialogs.texts().last(), BookingSlots::kUpdateCompleteMessage);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(station.CurrentUser.Level, UserLevels::kCloseWithoutQuestions);
}

// Each case runs the whole test once.
INSTANTIATE_TEST_SUITE_P(GameTime, UpdateMovedStartTest,
                         ::testing::Values(MovedStartCase{40, true}, MovedStartCase{30, false}));

// Update removes a duplicate start, applies restrictions changed in the pattern in both
// directions, and fills a date that has lost its rows.
TEST_F(BookingSlotsTest, UpdateDropsDuplicatesFollowsRestrictionsAndFillsEmptyDates)
{
    slots->CheckBookingData();
    // A second row with today's 06:00 start, holding a booking.
    const qint64 first = slotRow(at(0, 6, 0));
    // The duplicate is inserted after the check, so it has a higher Id than the row found by
    // slotRow.
    club->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"BookCode1\", \"PlayerNo_1\", "
                              "\"PlayName_1\") VALUES (?, ?, 1, 30001, 'J Clarke')"),
               {today().days(), at(0, 6, 0).days()});
    // Today's 06:40 slot of court 2 becomes restricted; the 07:20 slot of court 3 was restricted
    // and can be booked again.
    const qint64 nowRestricted = slotRow(at(0, 6, 40));
    const qint64 wasRestricted = slotRow(at(0, 7, 20));
    // Marks court 3 of the 07:20 row the way the check marks a restricted slot, although the
    // pattern now allows it.
    setSlot(wasRestricted, QStringLiteral("BookCode3"), 0);
    book(wasRestricted, 3, BookingSlots::kRestrictedMember, QStringLiteral("RESTRICTED"), 0);
    club->exec(QStringLiteral("UPDATE \"BOOKTIME\" SET \"CourtCode2\" = 0 WHERE \"Day Of Week\" = 3 "
                              "AND ABS(\"StartTime1\" - ?) < 0.00001"),
               {DateTime::fromMinutes(6 * 60 + 40).days()});
    // The date four days on has lost all its rows.
    club->exec(QStringLiteral("DELETE FROM \"BOOKFILE\" WHERE \"Date\" = ?"), {at(4, 0, 0).days()});
    QStringList backups;
    answerYesAndBackUp(&backups);

    EXPECT_TRUE(slots->UpdateBookingInformation1Click());

    // One 06:00 row remains and it is the first one; the later duplicate and its booking are
    // dropped, with a cancellation event for that member.
    EXPECT_EQ(count(QStringLiteral("WHERE ABS(\"StartTime1\" - ?) < 0.00001"), {at(0, 6, 0).days()}), 1);
    EXPECT_TRUE(slotValue(first, QStringLiteral("Id")).isValid());
    EXPECT_EQ(events(30001), QStringList{QStringLiteral("[OFFICE1] Booking cancelled: Court 1 10/03/2026 06:00:00")});

    // The newly restricted slot gets book code 0 and the restricted member and name.
    EXPECT_EQ(slotValue(nowRestricted, QStringLiteral("BookCode2")).toInt(), 0);
    EXPECT_EQ(slotValue(nowRestricted, QStringLiteral("PlayerNo_2")).toInt(), BookingSlots::kRestrictedMember);
    EXPECT_EQ(slotValue(nowRestricted, QStringLiteral("PlayName_2")).toString(), QStringLiteral("RESTRICTED"));
    // The formerly restricted slot is freed and takes the pattern's code 1 again.
    EXPECT_EQ(slotValue(wasRestricted, QStringLiteral("BookCode3")).toInt(), 1);
    EXPECT_EQ(slotValue(wasRestricted, QStringLiteral("PlayerNo_3")).toInt(), 0);
    EXPECT_TRUE(slotValue(wasRestricted, QStringLiteral("PlayName_3")).toString().isEmpty());

    // Day 4 is filled again with 24 rows, so the total is back to 15 x 24 = 360.
    EXPECT_EQ(count(QStringLiteral("WHERE \"Date\" = ?"), {at(4, 0, 0).days()}), kSlotsPerDay);
    EXPECT_EQ(count(QString()), 15 * kSlotsPerDay);
}

}  // namespace
