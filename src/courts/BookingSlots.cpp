/*
 * Builds and rewrites the day-by-day slot rows of BOOKFILE from the weekly BOOKTIME pattern.
 * ReadBookingPattern is the common source: the daily check passes it to appendSlotRow for each
 * missing date inside one WriteTransaction per date, and the update rebuild matches existing rows
 * against it. After any write, changedSlots stamps BOOKFILE for the other stations and refreshes
 * this station's views. Both rebuilds run the same sequence: a question, RoutineAtWork, the
 * interface lock, a local backup, rewriteSlots with the busy panel, and then finishRebuild, which
 * unlocks and closes the program. Station parameters MultiSOT, OfficeBook and GameTime shape every
 * row written.
 */
#include "courts/BookingSlots.h"

#include "courts/SessionRecord.h"
#include "courts/SessionRows.h"
#include "database/BackupKind.h"
#include "database/Dataset.h"
#include "station/DayNames.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "database/WriteTransaction.h"
#include "station/UserInterfaceLock.h"
#include "station/UserLevels.h"
#include "platform/ProgressDisplay.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>
#include <optional>
#include <set>

// Goes into a restricted court's PlayName_ column together with member kRestrictedMember, both
// when a row is appended and when the update turns a free slot into a restricted one.
const QString BookingSlots::kRestricted = QStringLiteral("RESTRICTED");
const QString BookingSlots::kCopySameDayMessage = QStringLiteral("Cannot copy to and from the same day of the week");
const QString BookingSlots::kCopyNoTargetMessage =
    QStringLiteral("The day of the week to which the copy is to be performed has not been selected!");
const QString BookingSlots::kRecreateQuestion = QStringLiteral(
    "Are you sure you want to delete the existing booking information and recreate the new bookings from the "
    "Booking Time settings?");
const QString BookingSlots::kRecreateCompleteMessage =
    QStringLiteral("COMPLETE: Create bookings completed - the application will be terminated - please restart ....");
const QString BookingSlots::kUpdateQuestion = QStringLiteral(
    "Are you sure you want to update the existing booking information from the Booking Time settings? The current "
    "bookings will be checked against the current settings and adjustments made according to these settings.");
const QString BookingSlots::kUpdateCompleteMessage =
    QStringLiteral("COMPLETE: Update bookings completed - the application will be terminated - please restart ....");

namespace {

// The logbook category that every AddLogbookEntry in these routines is written with.
constexpr int kCategoryMaintenance = 2;
constexpr int kCourts = BookFileRow::kCourts;

QString numbered(const char *prefix, int n)
{
    return QLatin1String(prefix) + QString::number(n);
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

int wholeNumber(const QVariant &v)
{
    // Rounds to the nearest whole number, so a day or code stored as a floating value still
    // compares exactly: 2.6 gives 3, and -2.5 gives -3 because llround rounds halves away from
    // zero.
    return v.isNull() ? 0 : int(std::llround(v.toDouble()));
}

// The time-of-day part of a stored time (a pattern time may carry the editor's date).
double timeOfDay(const QVariant &v)
{
    // Null gives midnight. A stored 45000.75 keeps only 0.75 of a day, which is 18:00, so the
    // editor's date never reaches a slot row.
    return v.isNull() ? 0.0 : DateTime(v.toDouble()).timeOfDay().days();
}

QVariant nullText()
{
    // A null of string type, so the column is written as SQL NULL instead of an empty string.
    return QVariant(QMetaType::fromType<QString>());
}

// "Busy updating existing bookings for 10/03/2026 18:00:00"
QString startText(DateTime start)
{
    return DateTimeText(start);
}

// The BOOKTIME columns of one row in a fixed order: day, ten starts, ten codes.
QStringList bookTimeColumns()
{
    // Query positions follow this list: value(0) is the weekday, value(n) is court n's start and
    // value(kCourts + n) is court n's code. ReadBookingPattern and the weekday copy read by these
    // positions.
    QStringList names{QStringLiteral("Day Of Week")};
    for (int n = 1; n <= kCourts; ++n)
        names << numbered("StartTime", n);
    for (int n = 1; n <= kCourts; ++n)
        names << numbered("CourtCode", n);
    return names;
}

QString columnList(const QStringList &names)
{
    QStringList out;
    // Each name is quoted because some BOOKTIME columns contain spaces ("Day Of Week").
    for (const QString &name : names)
        out << quoted(name);
    return out.join(QStringLiteral(", "));
}

QString placeholders(int count)
{
    // One "?" per bound value; callers pass the size of the value list they bind, so the counts
    // always agree.
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// The members' automatic-lights and confirmed sessions of a slot row that goes, not started yet,
// go with it.
void cancelSlotSessions(const QSqlDatabase &db, const BookFileRow &row, bool multiSOT)
{
    // Only courts with a positive member are cancelled, which leaves out free courts (0) and
    // restricted ones (-9). The start used is the court's own start when MultiSOT is set.
    for (int c = 1; c <= BookFileRow::kCourts; ++c)
        if (row.PlayerNo[c] > 0)
            CancelBookedSlotSessions(db, c, row.PlayerNo[c], row.StartOn(c, multiSOT));
}

}  // namespace

BookingSlots::BookingSlots(Station &station, SData &data, Logbook &logbook)
    : m_station(station), m_data(data), m_logbook(logbook)
{
}

ProgressDisplay &BookingSlots::progressWindow() const
{
    // One shared do-nothing display, so callers can open, update and close without checking
    // whether the hook was set.
    static NullProgressDisplay none;
    return m_hooks.ProgressWindow ? *m_hooks.ProgressWindow : none;
}

ProgressDisplay &BookingSlots::busyPanel() const
{
    static NullProgressDisplay none;
    return m_hooks.BusyPanel ? *m_hooks.BusyPanel : none;
}

void BookingSlots::processMessages()
{
    // Waiting zero milliseconds lets pending window messages through. Nothing happens when no
    // waiter is set.
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(0);
}

// --- the pattern ---

BookingSlots::TBookingPattern BookingSlots::ReadBookingPattern() const
{
    TBookingPattern pattern;
    QSqlQuery q(m_data.ADOConnection());
    // Ordering by weekday, then StartTime1, then Id keeps each weekday's vector in start order.
    // The update relies on this, because it takes the first pattern slot that falls inside a row's
    // window.
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT ") + columnList(bookTimeColumns())
                               + QStringLiteral(" FROM \"BOOKTIME\" ORDER BY \"Day Of Week\", \"StartTime1\", \"Id\""));
    while (q.next()) {
        const int day = wholeNumber(q.value(0));
        // Rows outside 1..7 are dropped, and index 0 of the pattern stays empty.
        if (day < 1 || day > 7)
            continue;
        TBookingTime entry;
        for (int n = 1; n <= kCourts; ++n) {
            entry.Start[n] = timeOfDay(q.value(n));
            entry.Code[n] = wholeNumber(q.value(kCourts + n));
        }
        // Uses court 1's start only. A start of 0.75 days gives 64,800,000 ms, and the update
        // compares these values against each row's window.
        entry.FirstMs = DateTime::daysToMs(entry.Start[1]);
        pattern[std::size_t(day)].push_back(entry);
    }
    return pattern;
}

DateTime BookingSlots::appendSlotRow(DateTime date, const TBookingTime &entry)
{
    // With per-court start times each court gets its own start; otherwise every court is given
    // court 1's start.
    const bool multiSOT = m_station.parameters.MultiSOT;
    QStringList names{QStringLiteral("Date")};
    QVariantList values{date.days()};
    for (int n = 1; n <= kCourts; ++n) {
        names << numbered("StartTime", n);
        values << date.addDays(multiSOT ? entry.Start[n] : entry.Start[1]).days();
    }
    for (int n = 1; n <= kCourts; ++n) {
        // Code 0 marks the court as restricted (member -9, name RESTRICTED); any other code leaves
        // the court free, with member 0 and a NULL name. AutoCode always starts at 0.
        const bool restricted = entry.Code[n] == 0;
        names << numbered("BookCode", n) << numbered("PlayerNo_", n) << numbered("PlayName_", n)
              << numbered("AutoCode", n);
        values << entry.Code[n] << (restricted ? kRestrictedMember : 0)
               << (restricted ? QVariant(kRestricted) : nullText()) << 0;
    }
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q,
                           QStringLiteral("INSERT INTO \"BOOKFILE\" (") + columnList(names)
                               + QStringLiteral(") VALUES (") + placeholders(int(values.size())) + QLatin1Char(')'),
                           values);
    // Court 1's start on that date, which callers use for log lines.
    return date.addDays(entry.Start[1]);
}

bool BookingSlots::dateHasRows(DateTime date) const
{
    // "Date" holds whole days; the range also finds a date stored a hair off.
    QSqlQuery q(m_data.ADOConnection());
    // Searches a window from half a day before to half a day after, so a date stored as
    // 46000.0000001 or 45999.9999999 still counts as 46000.
    WriteTransaction::exec(q, QStringLiteral("SELECT 1 FROM \"BOOKFILE\" WHERE \"Date\" >= ? AND \"Date\" < ? LIMIT 1"),
                           {date.days() - 0.5, date.days() + 0.5});
    return q.next();
}

// This station's views of the slots are read again and the other stations told.
void BookingSlots::changedSlots()
{
    // Only views that are open and browsing are refreshed; a view being edited or a closed view is
    // left as it is.
    m_hooks.SetModifiedDate(kBookFileStampId);
    for (Dataset *slots : {&m_data.BookFileTable(), &m_data.BookingQuery()})
        if (slots->isActive() && slots->state() == Dataset::State::Browse)
            slots->refreshTable();
}

// --- the daily check ---

int BookingSlots::addMissingDates(bool withMessages)
{
    m_station.AddLogbookEntry(QStringLiteral("Check booking information"), kCategoryMaintenance);
    ProgressDisplay &progress = progressWindow();
    progress.open(QStringLiteral("Progress"), QStringLiteral("Checking booking table information ......"));
    if (withMessages)
        processMessages();

    const TBookingPattern pattern = ReadBookingPattern();
    const DateTime today = m_station.clock().now().date();
    // Closes the progress window on every exit, including when an exception is thrown.
    const auto close = qScopeGuard([&progress] { progress.close(); });
    int added = 0;
    // The range includes both ends: with OfficeBook 14, today and the next 14 days are checked, 15
    // dates in all.
    for (int offset = 0; offset <= m_station.parameters.OfficeBook; ++offset) {
        const DateTime date = today.addDays(offset);
        // A weekday without slots has nothing to add: no line saying it adds them at every start
        // and every day, and no empty write.
        if (pattern[std::size_t(date.dayOfWeek())].empty() || dateHasRows(date))
            continue;
        const QString dateText = date.toShortDate();
        m_station.AddLogbookEntry(QStringLiteral("Add booking information for date: ") + dateText,
                                  kCategoryMaintenance);
        progress.setText(QStringLiteral("Adding booking table info: ") + dateText);
        if (withMessages)
            processMessages();
        // The date is written whole: a date with rows is never completed later.
        WriteTransaction write(m_data.ADOConnection());
        for (const TBookingTime &entry : pattern[std::size_t(date.dayOfWeek())])
            appendSlotRow(date, entry);
        // If a write throws before this commit, that date stays without rows and the next check
        // tries it again; dates committed earlier keep their rows.
        write.commit();
        // Counts rows, not dates: a weekday with 12 pattern slots adds 12 rows.
        added += int(pattern[std::size_t(date.dayOfWeek())].size());
    }
    return added;
}

int BookingSlots::CheckBookingData()
{
    int added = 0;
    try {
        added = addMissingDates(true);
    } catch (...) {
        // Dates written before the failure are kept; show them.
        try {
            changedSlots();
        } catch (...) {
        }
        throw;
    }
    // With nothing added, no stamp is sent, so the other stations do not read the slots again for
    // nothing.
    if (added > 0)
        changedSlots();
    return added;
}

// --- the weekday copy ---

void BookingSlots::reapplyBookingFilter()
{
    // A wired hook filters the page to its weekday again; otherwise the booking-time table is only
    // refreshed in place, and only while it is browsing.
    if (m_hooks.UpdateBookingFilter.wired()) {
        m_hooks.UpdateBookingFilter();
        return;
    }
    Dataset &table = m_data.BookTimeTable();
    if (table.isActive() && table.state() == Dataset::State::Browse)
        table.refreshTable();
}

bool BookingSlots::CopyBookingsBtnClick(int fromDay, int toDay)
{
    Dialogs &dialogs = m_station.dialogs();
    // This check runs before the range checks, so 0 and 0 (nothing chosen on either side) shows
    // the same-day warning rather than the no-target one.
    if (fromDay == toDay) {
        dialogs.warning(kCopySameDayMessage);
        return false;
    }
    if (toDay < 1 || toDay > 7) {
        dialogs.warning(kCopyNoTargetMessage);
        return false;
    }
    // Without a source weekday the target would only be emptied.
    if (fromDay < 1 || fromDay > 7)
        return false;
    const QString from = DayNames(fromDay);
    const QString to = DayNames(toDay);
    if (!dialogs.confirm(QStringLiteral("Are you sure you wish to copy from ") + from + QStringLiteral(" to ") + to
                         + QLatin1Char('?')))
        return false;

    try {
        // The station's "copying" flag is set while the weekday copy writes.
        m_station.copyingBookings = true;
        // Clears the flag on every exit, including when an exception is thrown.
        const auto copied = qScopeGuard([this] { m_station.copyingBookings = false; });
        const QStringList names = bookTimeColumns();
        const QString insert = QStringLiteral("INSERT INTO \"BOOKTIME\" (") + columnList(names)
                               + QStringLiteral(") VALUES (") + placeholders(int(names.size())) + QLatin1Char(')');
        WriteTransaction write(m_data.ADOConnection());
        QSqlQuery source(m_data.ADOConnection());
        WriteTransaction::exec(source,
                               QStringLiteral("SELECT ") + columnList(names)
                                   + QStringLiteral(" FROM \"BOOKTIME\" WHERE \"Day Of Week\" = ? "
                                                    "ORDER BY \"StartTime1\", \"Id\""),
                               {fromDay});
        // All source rows are buffered before the DELETE, so the inserts never read from rows the
        // transaction is changing.
        std::vector<QVariantList> copies;
        while (source.next()) {
            QVariantList values{toDay};
            for (int n = 1; n <= kCourts; ++n) {
                const QVariant start = source.value(n);
                // Starts are stripped to their time of day; a null start stays a null of double
                // type rather than becoming midnight.
                values << (start.isNull() ? QVariant(QMetaType::fromType<double>()) : QVariant(timeOfDay(start)));
            }
            for (int n = 1; n <= kCourts; ++n)
                values << source.value(kCourts + n);
            copies.push_back(values);
        }
        QSqlQuery q(m_data.ADOConnection());
        WriteTransaction::exec(q, QStringLiteral("DELETE FROM \"BOOKTIME\" WHERE \"Day Of Week\" = ?"), {toDay});
        for (const QVariantList &values : copies)
            WriteTransaction::exec(q, insert, values);
        write.commit();
    } catch (...) {
        // On failure the page is filtered again before the error goes on, so it shows what the
        // table now holds.
        reapplyBookingFilter();
        throw;
    }
    reapplyBookingFilter();
    dialogs.information(QStringLiteral("Copy from ") + from + QStringLiteral(" to ") + to
                        + QStringLiteral(" has been completed!"));
    return true;
}

// --- the two rebuilds ---

bool BookingSlots::backup(const QString &reason)
{
    // A local-disk backup without messages; false from it, or from an empty hook, stops the
    // rebuild before anything is written.
    return m_hooks.BackupDataBase(BackupKind::LocalDisk, reason, false);
}

void BookingSlots::closeProgram()
{
    // Every station reads the slots again when the program starts again.
    m_station.CurrentUser.Level = UserLevels::kCloseWithoutQuestions;
    m_hooks.CloseProgram();
}

void BookingSlots::rewriteSlots(ProgressDisplay &busy, const std::function<void()> &write)
{
    // The busy panel goes and the views read the slots again whether the rewrite went through or
    // not; a failure while reading them again does not hide the rewrite's own error.
    try {
        write();
    } catch (...) {
        busy.close();
        try {
            changedSlots();
        } catch (...) {
        }
        throw;
    }
    busy.close();
    changedSlots();
}

bool BookingSlots::finishRebuild(const QString &endLine, const QString &completeMessage,
                                 std::optional<UserInterfaceLock> &lock)
{
    m_station.AddLogbookEntry(endLine, kCategoryMaintenance);
    m_station.dialogs().information(completeMessage);
    // The lock is released before the program closes, so the menus are enabled again during
    // shutdown.
    lock.reset();
    closeProgram();
    return true;
}

bool BookingSlots::RecreateBookingTable1Click()
{
    if (!m_station.dialogs().confirm(kRecreateQuestion))
        return false;
    const RoutineAtWork work(m_station, QStringLiteral("Booking rebuild"));
    // When another routine is already running (begun() is false), nothing is asked of the user and
    // nothing is written.
    if (!work.begun())
        return false;
    // Built in place so finishRebuild can release it early; on any earlier return its destructor
    // unlocks the interface.
    std::optional<UserInterfaceLock> lock(std::in_place, m_hooks.LockUserInterface, m_station);
    if (!backup(QStringLiteral("Create Bookings")))
        return false;

    m_station.AddLogbookEntry(QStringLiteral("Create bookings: Start"), kCategoryMaintenance);
    ProgressDisplay &busy = busyPanel();
    rewriteSlots(busy, [&] {
        QSqlDatabase db = m_data.ADOConnection();
        WriteTransaction write(db);
        QSqlQuery ids(db);
        // The ids are collected first so the busy panel knows the total before any row is deleted.
        WriteTransaction::exec(ids, QStringLiteral("SELECT \"Id\" FROM \"BOOKFILE\" ORDER BY \"Id\""));
        std::vector<qint64> rows;
        while (ids.next())
            rows.push_back(ids.value(0).toLongLong());
        busy.open(QString(), QStringLiteral("Busy deleting existing bookings....please wait"), int(rows.size()));
        QSqlQuery remove(db);
        int done = 0;
        for (qint64 id : rows) {
            // The sessions of the bookings that go, not started yet, go with them.
            if (const std::optional<BookFileRow> row = BookFileRow::Read(db, id))
                cancelSlotSessions(db, *row, m_station.parameters.MultiSOT);
            WriteTransaction::exec(remove, QStringLiteral("DELETE FROM \"BOOKFILE\" WHERE \"Id\" = ?"), {id});
            busy.setPosition(++done);
        }
        // Runs inside the same transaction as the deletes. Because no rows are left, every date
        // from today to OfficeBook whose weekday has pattern slots is filled; no messages are
        // processed here.
        addMissingDates(false);
        write.commit();
    });
    return finishRebuild(QStringLiteral("Create bookings: End"), kRecreateCompleteMessage, lock);
}

bool BookingSlots::UpdateBookingInformation1Click()
{
    if (!m_station.dialogs().confirm(kUpdateQuestion))
        return false;
    const RoutineAtWork work(m_station, QStringLiteral("Booking rebuild"));
    if (!work.begun())
        return false;
    std::optional<UserInterfaceLock> lock(std::in_place, m_hooks.LockUserInterface, m_station);
    if (!backup(QStringLiteral("Update Bookings")))
        return false;
    m_station.AddLogbookEntry(QStringLiteral("Update bookings: Start"), kCategoryMaintenance);

    ProgressDisplay &busy = busyPanel();
    // A range of 0, so the panel shows text only and no position.
    busy.open(QString(), QStringLiteral("Busy updating existing bookings...."), 0);
    processMessages();

    const TParameters &p = m_station.parameters;
    const bool multiSOT = p.MultiSOT;
    const DateTime today = m_station.clock().now().date();
    rewriteSlots(busy, [&] {
        QSqlDatabase db = m_data.ADOConnection();
        WriteTransaction write(db);
        // Read inside the transaction and kept mutable, because matching sets each slot's Used
        // flag.
        TBookingPattern pattern = ReadBookingPattern();

        // Rows of today and later, in start order, each matched to the first pattern slot of its
        // weekday whose start lies from a minute before its own start to a game length after it.
        // A row with the same start as the one before it matches nothing.
        struct Match {
            BookFileRow row;
            const TBookingTime *entry = nullptr;
        };
        std::vector<Match> rows;
        for (BookFileRow &row : BookFileRow::ReadFrom(db, today))
            rows.push_back({std::move(row), nullptr});
        std::optional<DateTime> previousStart;
        for (Match &m : rows) {
            busy.setText(QStringLiteral("Busy updating existing bookings for ") + startText(m.row.StartTime[1]));
            const DateTime start = m.row.StartTime[1];
            // Compares with the row just before in start order; a second row with the same start
            // finds no match and is therefore deleted below.
            const bool sameAsPrevious = previousStart && start == *previousStart;
            previousStart = start;
            if (sameAsPrevious)
                continue;
            // A row starting at 18:00 with GameTime 45 gives a window from 17:59 up to but not
            // including 18:44. A pattern slot at 18:30 matches; a slot at 18:44 or 18:45 does not.
            const std::int64_t from = DateTime::daysToMs(start.timeOfDay().days()) - DateTime::kMsPerMinute;
            const std::int64_t to = from + p.GameTime * DateTime::kMsPerMinute;
            for (TBookingTime &entry : pattern[std::size_t(m.row.Date.dayOfWeek())]) {
                if (entry.FirstMs >= from && entry.FirstMs < to) {
                    // Used belongs to the pattern slot, not to a date, so one match on any date of
                    // that weekday marks it.
                    entry.Used = true;
                    m.entry = &entry;
                    break;
                }
            }
        }

        // Matched rows take the slot's starts and codes; members, names and flags stay. A free
        // slot that became restricted gets the marker, and the marker goes where the slot can be
        // booked again.
        std::set<int> datesWithRows;
        QSqlQuery q(db);
        for (const Match &m : rows) {
            if (!m.entry)
                continue;
            // Records the dates that have at least one matched row; the add step below reads this
            // set.
            datesWithRows.insert(m.row.Date.dayNumber());
            const DateTime date = m.row.Date.date();
            QStringList sets{quoted(QStringLiteral("BookMade")) + QStringLiteral(" = ?")};
            // BookMade is stamped with today for every row that was moved onto the pattern.
            QVariantList values{today.days()};
            for (int n = 1; n <= kCourts; ++n) {
                sets << quoted(numbered("StartTime", n)) + QStringLiteral(" = ?")
                     << quoted(numbered("BookCode", n)) + QStringLiteral(" = ?");
                values << date.addDays(multiSOT ? m.entry->Start[n] : m.entry->Start[1]).days() << m.entry->Code[n];
                const int member = m.row.PlayerNo[n];
                const bool restricted = m.entry->Code[n] == 0;
                // A free court that is now restricted gets the marker, and a marker on a court
                // that is bookable again is cleared. A real member on a now-restricted court keeps
                // the booking.
                if ((restricted && member == 0) || (!restricted && member == kRestrictedMember)) {
                    sets << quoted(numbered("PlayerNo_", n)) + QStringLiteral(" = ?")
                         << quoted(numbered("PlayName_", n)) + QStringLiteral(" = ?");
                    values << (restricted ? kRestrictedMember : 0) << (restricted ? QVariant(kRestricted) : nullText());
                }
            }
            values << m.row.Id;
            WriteTransaction::exec(q,
                                   QStringLiteral("UPDATE \"BOOKFILE\" SET ") + sets.join(QStringLiteral(", "))
                                       + QStringLiteral(" WHERE \"Id\" = ?"),
                                   values);
        }

        busy.setText(QStringLiteral("Busy deleting unassigned bookings ...."));
        for (const Match &m : rows) {
            if (m.entry)
                continue;
            const QString start = startText(m.row.StartTime[1]);
            busy.setText(QStringLiteral("Busy deleting unassigned bookings ") + start);
            // The row's sessions that have not started yet are cancelled before the row itself is
            // deleted.
            cancelSlotSessions(db, m.row, multiSOT);
            WriteTransaction::exec(q, QStringLiteral("DELETE FROM \"BOOKFILE\" WHERE \"Id\" = ?"), {m.row.Id});
            m_station.AddLogbookEntry(QStringLiteral("Update bookings: delete booking for ") + start,
                                      kCategoryMaintenance);
            for (int n = 1; n <= kCourts; ++n) {
                // Only real members (positive numbers) get an event-log line; free and restricted
                // courts are skipped.
                if (m.row.PlayerNo[n] > 0)
                    m_logbook.MemberEventLog(m.row.PlayerNo[n], m.row.PlayName[n],
                                             QStringLiteral("Booking cancelled: Court ") + QString::number(n) + u' '
                                                 + startText(m.row.StartOn(n, multiSOT)),
                                             0);
            }
        }

        // The pattern slots no row took, on every coming date of their weekday. A date left
        // without rows gets its whole pattern, as the daily check would have given it.
        busy.setText(QStringLiteral("Busy adding new bookings ...."));
        for (int day = 1; day <= 7; ++day) {
            for (const TBookingTime &entry : pattern[std::size_t(day)]) {
                for (int offset = 0; offset <= p.OfficeBook; ++offset) {
                    const DateTime date = today.addDays(offset);
                    // A slot is added on each coming date of its weekday unless it was matched and
                    // that date kept matched rows. For example, a Monday slot matched by a row on
                    // the 1st, with no row kept on the 8th, is added for the 8th along with the
                    // rest of Monday's pattern.
                    if (date.dayOfWeek() != day || (entry.Used && datesWithRows.count(date.dayNumber())))
                        continue;
                    busy.setText(QStringLiteral("Busy adding new bookings for ")
                                 + startText(date.addDays(entry.Start[1])));
                    const DateTime start = appendSlotRow(date, entry);
                    m_station.AddLogbookEntry(QStringLiteral("Update bookings: add booking for ") + startText(start),
                                              kCategoryMaintenance);
                }
            }
        }
        // Deletes, updates and additions become visible together, in this one commit.
        write.commit();
    });
    return finishRebuild(QStringLiteral("Update bookings: End"), kUpdateCompleteMessage, lock);
}
