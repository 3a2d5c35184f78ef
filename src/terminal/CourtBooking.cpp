/*
 * Lets a member book and cancel court slots on one day's sheet of BOOKFILE rows at the terminal.
 * LoadMember reads the member's name, rights and quotas from CLUBLIST and Setup. SetBookingSheet
 * reads the rows of a date and counts the member's bookings per period for that day and its
 * Monday-to-Sunday week. ServiceEnter rereads the chosen slot, then books it, cancels it, or marks
 * the start or the end of a block booking. Each of these writes runs in a WriteTransaction whose
 * UPDATE checks that the slot is still free or still the member's, so a slot another station took
 * meanwhile is left alone. After a commit the sheet and the open views are read again; a refused
 * write is logged and returned as a message code, which MessageText, MessageSeconds and
 * MessageBackground turn into text, a display time and a colour.
 */
#include "terminal/CourtBooking.h"

#include "courts/AutoCodeBit.h"
#include "courts/SessionCharging.h"
#include "courts/SessionRecord.h"
#include "courts/SessionRows.h"
#include "platform/RoundDecimal.h"
#include "station/DayNames.h"
#include "station/Logbook.h"
#include "station/RefreshAfterCommit.h"
#include "database/CommitOutcome.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "terminal/RefusedWrite.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

const QString CourtBooking::kStartMark = QStringLiteral("** Start **");
const QString CourtBooking::kEndMark = QStringLiteral("** End **");
const QString CourtBooking::kHint =
    QStringLiteral("Move to desired session using the cursor keys and press ENTer to make/cancel a booking. "
                   "Press CLR (Esc) to exit when complete.");
const QString CourtBooking::kCaption = QStringLiteral("Court Bookings");

namespace {

// What a refused write could not do, as the member is told and the logbook keeps it.
QString refusedWhat(BookingMessage message)
{
    switch (message) {
    case BookingMessage::CancellationRefused:
        return QStringLiteral("The booking could not be cancelled");
    case BookingMessage::BlockBookingRefused:
        return QStringLiteral("The block booking could not be made");
    // BookingRefused, and any other code that reaches here, reads as a booking that could not be
    // made.
    default:
        return QStringLiteral("The booking could not be made");
    }
}

// Auto-code bits are numbered from 1, so bit k is the mask 1 << (k - 1): bit 1 gives 1, bit 3
// gives 4. The cancel UPDATEs AND the stored word with this mask to refuse a confirmed slot.
constexpr int kConfirmedMask = 1 << (int(TAutoCodeBit::ConfirmedAtTerminal) - 1);

QString n(int value)
{
    return QString::number(value);
}

// A BOOKFILE column of court c (the court number is ours, never outside text).
QString column(const char *prefix, int court)
{
    return QLatin1Char('"') + QLatin1String(prefix) + n(court) + QLatin1Char('"');
}

// Returns the affected-row count. Callers compare it with 1 to tell whether the guard in their
// WHERE clause still matched the stored row.
int rowsChanged(const QString &sql, const QVariantList &values, const QSqlDatabase &db)
{
    QSqlQuery q(db);
    WriteTransaction::exec(q, sql, values);
    return q.numRowsAffected();
}

}  // namespace

CourtBooking::CourtBooking(Station &station, SData &data, Logbook &logbook, SessionCharging &charging)
    : m_station(station), m_data(data), m_logbook(logbook), m_charging(charging)
{
}

// --- the member ----------------------------------------------------------------------------------

bool CourtBooking::LoadMember(int memberNo)
{
    const QSqlDatabase db = m_data.ADOConnection();
    QStringList fields{QStringLiteral("\"First\""), QStringLiteral("\"Surname\""), QStringLiteral("\"BlockBook\""),
                       QStringLiteral("\"AutoLights\""), QStringLiteral("\"Crt_Access\"")};
    const int fixedColumns = int(fields.size());
    // The columns come in triples per tariff period, Access_p, Book_p, Week_p, after the five
    // fixed ones; period 2 sits at columns 8, 9 and 10. The reading loop below must keep this
    // order.
    for (int p = 1; p <= kTariffPeriods; ++p)
        fields << column("Access_", p) << column("Book_", p) << column("Week_", p);
    for (int d = 1; d <= 7; ++d)
        fields << column("DaysBook", d);
    QSqlQuery q(db);
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT ") + fields.join(QStringLiteral(", "))
                               + QStringLiteral(" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ? ORDER BY \"Id\""),
                           {double(memberNo)});
    m_flags = TBookingFlags();
    m_block = TBlockBooking();
    m_open = false;
    m_rows.clear();
    if (!q.next())
        return false;

    const QString first = q.value(0).toString().trimmed();
    // The initial of the first name and the surname: "John" and "Smith" give "J Smith". With no
    // first name the result is just "Smith", and with neither it is empty, which becomes "?".
    QString name = (first.left(1) + QLatin1Char(' ') + q.value(1).toString().trimmed()).trimmed();
    m_flags.MemberNo = memberNo;
    m_flags.MemberName = name.isEmpty() ? QStringLiteral("?") : name;
    m_flags.BlockBook = q.value(2).toBool();
    m_flags.AutoLights = q.value(3).toBool();
    m_flags.CourtAccess = q.value(4).toString();
    PeriodArray<int> memberWeekly;
    int i = fixedColumns;
    for (int p = 1; p <= kTariffPeriods; ++p) {
        m_flags.PeriodAccess[p] = q.value(i++).toBool();
        // The Book_p column is the daily quota; a negative value means no daily limit, because
        // quotaRefusal only tests quotas of 0 or more.
        m_flags.DailyQuota[p] = q.value(i++).toInt();
        memberWeekly[p] = q.value(i++).toInt();
    }
    for (int d = 1; d <= 7; ++d) {
        const int days = q.value(i++).toInt();
        // A negative DaysBook value takes the station's DaysBook parameter for that day.
        m_flags.DaysBook[d] = days < 0 ? m_station.parameters.DaysBook[d] : days;
    }
    // Releases the member query before the Setup query runs on the same connection.
    q.finish();

    // The club's weekly quotas stand in for a member's negative values.
    QStringList weekly;
    for (int p = 1; p <= kTariffPeriods; ++p)
        weekly << QStringLiteral("\"Bookings per Week %1\"").arg(p);
    QSqlQuery s(db);
    WriteTransaction::exec(s, QStringLiteral("SELECT ") + weekly.join(QStringLiteral(", "))
                                  + QStringLiteral(" FROM \"Setup\" ORDER BY \"Id\""));
    const bool haveSetup = s.next();
    // When Setup has no row, a member's negative weekly value stays -1, which quotaRefusal treats
    // as no weekly limit.
    for (int p = 1; p <= kTariffPeriods; ++p)
        m_flags.WeeklyQuota[p] = memberWeekly[p] >= 0 ? memberWeekly[p] : (haveSetup ? s.value(p - 1).toInt() : -1);
    return true;
}

// --- the sheet -----------------------------------------------------------------------------------

void CourtBooking::SetBookingSheet(DateTime date)
{
    // A start mark belongs to the sheet's old date, so it is removed before the date changes.
    AbandonBlockBooking();
    m_date = date.date();
    m_open = true;
    reloadRows();
    UpdateExistingBookings();
}

// Removes any start mark, then empties the sheet; FirstSlotAfter then returns -1 and ServiceEnter
// does nothing.
void CourtBooking::CloseSheet()
{
    AbandonBlockBooking();
    m_open = false;
    m_rows.clear();
}

void CourtBooking::reloadRows()
{
    // A closed sheet keeps no rows.
    m_rows.clear();
    if (!m_open)
        return;
    for (BookFileRow &row : BookFileRow::ReadFrom(m_data.ADOConnection(), m_date)) {
        // Reading stops at the first row of another day, so only the leading rows of the sheet's
        // date are kept.
        if (row.Date.dayNumber() != m_date.dayNumber())
            break;
        m_rows.push_back(std::move(row));
    }
}

QString CourtBooking::Caption() const
{
    if (!m_open)
        return kCaption;
    // For example, "Court Bookings for " followed by the day name, two spaces and the short date.
    return QStringLiteral("Court Bookings for ") + DayNames(m_date.dayOfWeek()) + QStringLiteral("  ")
           + m_date.toShortDate();
}

int CourtBooking::FirstSlotAfter(DateTime when) const
{
    // Uses court 1's start time. With starts at 9:00, 10:00 and 11:00, a time of 10:30 gives index
    // 2, and 12:00 also gives 2 because the last row is the fallback. An empty sheet gives -1.
    if (m_rows.empty())
        return -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].StartTime[1] > when)
            return int(i);
    return int(m_rows.size()) - 1;
}

void CourtBooking::UpdateExistingBookings()
{
    // The counts are cleared first, so a closed sheet counts zero in both.
    m_flags.DailyCount = {};
    m_flags.WeeklyCount = {};
    if (!m_open)
        return;
    // Courts beyond either the station's count or the row's column count are not looked at.
    const int courts = std::min(m_station.parameters.NoOfCourts, BookFileRow::kCourts);
    auto countInto = [&](const BookFileRow &row, PeriodArray<int> &counts) {
        for (int c = 1; c <= courts; ++c) {
            const int period = row.BookCode[c];
            // Only the member's slots at a tariff period count. A slot whose auto code carries the
            // TerminalSession bit is not a quota booking.
            if (row.PlayerNo[c] == m_flags.MemberNo && IsTariffPeriod(period)
                && !HasAutoCodeBit(row.AutoCode[c], TAutoCodeBit::TerminalSession))
                ++counts[period];
        }
    };
    for (const BookFileRow &row : m_rows)
        countInto(row, m_flags.DailyCount);

    // Weekly quotas run from Monday through to Sunday.
    const DateTime monday = m_date.addDays(-((m_date.dayOfWeek() + 5) % 7));
    const int sunday = monday.dayNumber() + 6;
    // The week is read from the database again and includes the sheet's own day. Reading stops at
    // the first row after that Sunday.
    for (const BookFileRow &row : BookFileRow::ReadFrom(m_data.ADOConnection(), monday)) {
        if (row.Date.dayNumber() > sunday)
            break;
        countInto(row, m_flags.WeeklyCount);
    }
}

// --- ENT -----------------------------------------------------------------------------------------

BookingMessage CourtBooking::ServiceEnter(int row, int court)
{
    // Cleared first, so an exception from serviceEnter leaves None as the stored code; the result
    // is kept in m_flags.MessageCode as well as returned.
    m_flags.MessageCode = BookingMessage::None;
    // The member waits on what ENT writes: a commit that gets no answer is found out first.
    const CommitOutcome::Awaited memberWaits(m_data.ADOConnection(), &m_memberWait);
    m_flags.MessageCode = serviceEnter(row, court);
    return m_flags.MessageCode;
}

BookingMessage CourtBooking::serviceEnter(int row, int court)
{
    // A closed sheet, a row outside the sheet, or a court beyond both the station's court count
    // and its list of courts is ignored without a read.
    if (!m_open || row < 0 || row >= int(m_rows.size()) || court < 1
        || court > std::min(m_station.parameters.NoOfCourts, int(m_station.courts.size())))
        return BookingMessage::None;
    // The slot as it stands now: another station may have booked it since the sheet was read.
    const std::optional<BookFileRow> fresh = BookFileRow::Read(m_data.ADOConnection(), m_rows[std::size_t(row)].Id);
    // The slot's row no longer exists: the sheet is read again and nothing is written.
    if (!fresh) {
        reloadRows();
        return BookingMessage::None;
    }
    // The cached row is replaced so the sheet shows the slot as it was just read.
    m_rows[std::size_t(row)] = *fresh;
    const BookFileRow &slot = *fresh;
    const TParameters &parameters = m_station.parameters;
    const QString courtName = m_station.courts[std::size_t(court - 1)].CourtDesc;
    const int member = m_flags.MemberNo;

    // A restricted slot, a court without a slot, or a period the club has not defined: nothing
    // is booked or cancelled, no fee or quota is looked up.
    const int period = slot.BookCode[court];
    if (!IsTariffPeriod(period)) {
        m_flags.Message.clear();
        return BookingMessage::UndefinedPeriod;
    }
    m_flags.Start = slot.StartOn(court, parameters.MultiSOT);

    const int holder = slot.PlayerNo[court];
    // A block-booking member's ENT on a free slot, or on one of his own, marks the block's start
    // or completes it; a slot held by someone else goes on to the ordinary checks below.
    if (m_flags.BlockBook && (holder == 0 || holder == member)) {
        const TBlockBooking started = m_block;
        try {
            if (!m_block.startMarked())
                markStart(slot, court);
            else
                completeBlockBooking(slot, court);
        } catch (const std::exception &e) {
            // Nothing of this step was kept: a start marked before stays marked for the next ENT.
            m_block = started.startMarked() ? started : TBlockBooking();
            return refused(BookingMessage::BlockBookingRefused, e);
        }
        return BookingMessage::None;
    }

    m_flags.Message = DateTimeText(m_flags.Start) + QStringLiteral(" at ") + courtName;
    const DateTime now = m_station.clock().now();

    if (holder != 0) {
        // Checked before the holder, so another member's slot too can answer TooLateToCancel. With
        // CancelTime 2, now at 9:30 and a start at 11:00, 11:30 is later than 11:00 and the cancel
        // is refused.
        if (now.addMinutes(double(parameters.CancelTime) * 60.0) > m_flags.Start)
            return BookingMessage::TooLateToCancel;
        // Another member's booking: nothing is done and no message is given.
        if (holder != member)
            return BookingMessage::None;
        if (HasAutoCodeBit(slot.AutoCode[court], TAutoCodeBit::ConfirmedAtTerminal))
            return BookingMessage::AlreadyConfirmed;
        try {
            return cancel(slot, court, period);
        } catch (const std::exception &e) {
            return refused(BookingMessage::CancellationRefused, e);
        }
    }

    // Court access: "Crt_Access" holds the court's number; only its first occurrence counts, and
    // for court 1 a "10" there refuses.
    const qsizetype at = m_flags.CourtAccess.indexOf(n(court));
    const bool access =
        at >= 0
        && !(court == 1 && at + 1 < m_flags.CourtAccess.size() && m_flags.CourtAccess.at(at + 1) == QLatin1Char('0'));
    if (!access) {
        m_flags.Message = courtName;
        return BookingMessage::NoCourtAccess;
    }
    // The refusals are checked in this order: court access, period access, quota, then a start
    // already passed.
    if (!m_flags.PeriodAccess[period])
        return BookingMessage::RestrictedPeriod;
    if (const BookingMessage refusal = quotaRefusal(period); refusal != BookingMessage::None)
        return refusal;
    if (now > m_flags.Start)
        return BookingMessage::AlreadyStarted;
    try {
        return book(slot, court, period);
    } catch (const std::exception &e) {
        return refused(BookingMessage::BookingRefused, e);
    }
}

BookingMessage CourtBooking::quotaRefusal(int period)
{
    const int today = m_station.clock().now().dayNumber();
    // Days ahead are counted from 1 for today. With PerCheck 2, bookings for today and tomorrow
    // skip the quota check and the day after is checked. A negative quota means no limit; when
    // both quotas are full the daily message wins.
    if (m_date.dayNumber() - today + 1 <= m_station.parameters.PerCheck)
        return BookingMessage::None;
    const int daily = m_flags.DailyQuota[period];
    const int weekly = m_flags.WeeklyQuota[period];
    const bool dailyFull = daily >= 0 && m_flags.DailyCount[period] >= daily;
    const bool weeklyFull = weekly >= 0 && m_flags.WeeklyCount[period] >= weekly;
    if (!dailyFull && !weeklyFull)
        return BookingMessage::None;
    m_flags.Message = QStringLiteral("[Period Type: ") + PeriodName(m_station.periods, period) + QLatin1Char(']');
    return dailyFull ? BookingMessage::DailyQuotaExceeded : BookingMessage::WeeklyQuotaExceeded;
}

BookingMessage CourtBooking::book(const BookFileRow &row, int court, int period)
{
    const QSqlDatabase db = m_data.ADOConnection();
    const int member = m_flags.MemberNo;
    const DateTime now = m_station.clock().now();
    m_hooks.SlotDecided();
    {
        // The auto-code word is read again inside the write, so the other bits on the slot stay as
        // stored; only AutoLightsWanted is set from the member's AutoLights.
        WriteTransaction write(db);
        const std::optional<BookFileRow> current = BookFileRow::Read(db, row.Id);
        const int word = current ? current->AutoCode[court] : 0;
        const int changed =
            rowsChanged(QStringLiteral(
                            "UPDATE \"BOOKFILE\" SET %1 = ?, %2 = ?, %3 = ? WHERE \"Id\" = ? AND COALESCE(%2, 0) = 0 "
                            "AND %4 = ?")
                            .arg(column("PlayName_", court), column("PlayerNo_", court), column("AutoCode", court),
                                 column("BookCode", court)),
                        {m_flags.MemberName.left(BookFileRow::PlayNameSize()), member,
                         WithAutoCodeBit(word, TAutoCodeBit::AutoLightsWanted, m_flags.AutoLights), row.Id, period},
                        db);
        if (changed != 1) {
            // Another station took the slot first: it keeps it, and nothing is charged here.
            write.rollback();
            afterWrite();
            return BookingMessage::None;
        }
        const double fee = SingleValue(m_station.courts[std::size_t(court - 1)].Booking[period]);
        // The court's booking fee for the period is passed negated. When PostCharges fails, the
        // slot write is rolled back as well.
        if (!m_charging.PostCharges(member, court, -fee, kBookingFeeType, period, QStringLiteral("System"), true,
                                    now)) {
            write.rollback();
            afterWrite();
            return BookingMessage::None;
        }
        m_hooks.SetModifiedDate(kBookFileStampId);
        write.commit();
    }
    // The logbook line and the count increments come only after the commit, so a rolled-back
    // booking leaves no trace.
    event(QStringLiteral("Court booked: Court ") + n(court) + u' ' + DateTimeText(m_flags.Start));
    ++m_flags.DailyCount[period];
    ++m_flags.WeeklyCount[period];
    afterCommit();
    return BookingMessage::BookingComplete;
}

BookingMessage CourtBooking::cancel(const BookFileRow &row, int court, int period)
{
    const QSqlDatabase db = m_data.ADOConnection();
    const int member = m_flags.MemberNo;
    // Taken from the row read before the write; only a counted slot lowers the quota counts.
    const bool counted = !HasAutoCodeBit(row.AutoCode[court], TAutoCodeBit::TerminalSession);
    m_hooks.SlotDecided();
    {
        WriteTransaction write(db);
        const int changed =
            rowsChanged(QStringLiteral("UPDATE \"BOOKFILE\" SET %1 = ?, %2 = 0, %3 = 0 WHERE \"Id\" = ? AND %2 = ? "
                                       "AND (COALESCE(%3, 0) & ?) = 0")
                            .arg(column("PlayName_", court), column("PlayerNo_", court), column("AutoCode", court)),
                        {QString(), row.Id, member, kConfirmedMask}, db);
        if (changed != 1) {
            // Confirmed at the terminal, or no longer the member's, since it was read.
            write.rollback();
            afterWrite();
            // Read again after the rollback to tell an already confirmed booking apart from a slot
            // that is no longer the member's.
            const std::optional<BookFileRow> now = BookFileRow::Read(db, row.Id);
            if (now && now->PlayerNo[court] == member
                && HasAutoCodeBit(now->AutoCode[court], TAutoCodeBit::ConfirmedAtTerminal))
                return BookingMessage::AlreadyConfirmed;
            return BookingMessage::None;
        }
        // The booking's automatic-lights session that has not started goes with it.
        CancelBookedSlotSessions(db, court, member, row.StartOn(court, m_station.parameters.MultiSOT));
        const double fee = SingleValue(m_station.courts[std::size_t(court - 1)].Cancel[period]);
        if (!m_charging.PostCharges(member, court, -fee, kCancellationFeeType, period, QStringLiteral("System"), true,
                                    m_station.clock().now())) {
            write.rollback();
            afterWrite();
            return BookingMessage::None;
        }
        m_hooks.SetModifiedDate(kBookFileStampId);
        write.commit();
    }
    event(QStringLiteral("Booking cancelled: Court ") + n(court) + u' ' + DateTimeText(m_flags.Start));
    if (counted) {
        // Clamped at zero so a cancel never drives a count negative.
        m_flags.DailyCount[period] = std::max(0, m_flags.DailyCount[period] - 1);
        m_flags.WeeklyCount[period] = std::max(0, m_flags.WeeklyCount[period] - 1);
    }
    afterCommit();
    return BookingMessage::CancellationComplete;
}

// --- block bookings --------------------------------------------------------------------------------

void CourtBooking::markStart(const BookFileRow &row, int court)
{
    // Writes the start mark into the player-name column of a free slot or the member's own slot;
    // the player number stays as it is. On success the start court, row, time and an EndCourt of
    // -1 are kept; otherwise the pending block is left cleared and the sheet read again.
    const QSqlDatabase db = m_data.ADOConnection();
    int changed = 0;
    {
        WriteTransaction write(db);
        changed = rowsChanged(QStringLiteral("UPDATE \"BOOKFILE\" SET %1 = ? WHERE \"Id\" = ? AND %2 IN (0, ?)")
                                  .arg(column("PlayName_", court), column("PlayerNo_", court)),
                              {kStartMark, row.Id, m_flags.MemberNo}, db);
        if (changed == 1) {
            m_hooks.SetModifiedDate(kBookFileStampId);
            write.commit();
        }
    }
    m_block = TBlockBooking();
    if (changed == 1) {
        m_block.StartCourt = court;
        m_block.StartRow = row.Id;
        m_block.StartTime = row.StartOn(court, m_station.parameters.MultiSOT);
        m_block.EndCourt = -1;
        afterCommit();
        return;
    }
    afterWrite();
}

void CourtBooking::completeBlockBooking(const BookFileRow &endRow, int endCourt)
{
    const bool multi = m_station.parameters.MultiSOT;
    TBlockBooking block = m_block;
    block.EndCourt = endCourt;
    block.EndRow = endRow.Id;
    // With one start time per row, court 1's time is the end. With MultiSOT, the latest start
    // among the courts from the start court to the end court is used: times of 10:00, 10:15 and
    // 10:30 on courts 2 to 4 give 10:30.
    block.EndTime = endRow.StartTime[1];
    if (multi) {
        block.EndTime = endRow.StartTime[std::min(block.StartCourt, endCourt)];
        for (int c = std::min(block.StartCourt, endCourt); c <= std::max(block.StartCourt, endCourt); ++c)
            block.EndTime = std::max(block.EndTime, endRow.StartTime[c]);
    }
    const int member = m_flags.MemberNo;
    const int low = std::min(block.StartCourt, block.EndCourt);
    const int high = std::max(block.StartCourt, block.EndCourt);
    const DateTime last = std::max(block.StartTime, block.EndTime);
    // The walk starts from the row of the earlier mark, so the block is covered whichever end the
    // member marked first.
    const qint64 firstId = block.StartTime <= block.EndTime ? block.StartRow : block.EndRow;
    const QSqlDatabase db = m_data.ADOConnection();
    QStringList events;

    {
        WriteTransaction write(db);
        // The end mark's row count is not checked; the walk below handles the slot in any case.
        rowsChanged(QStringLiteral("UPDATE \"BOOKFILE\" SET %1 = ? WHERE \"Id\" = ? AND %2 IN (0, ?)")
                        .arg(column("PlayName_", endCourt), column("PlayerNo_", endCourt)),
                    {kEndMark, endRow.Id, member}, db);
        // The rows as stored now, read inside the write.
        reloadRows();
        // When the first row is no longer on the sheet, find_if returns the end and no slot is
        // changed.
        auto first = std::find_if(m_rows.begin(), m_rows.end(), [&](const BookFileRow &r) { return r.Id == firstId; });
        for (auto it = first; it != m_rows.end(); ++it) {
            const BookFileRow &row = *it;
            // The walk stops at the first row whose start on the lowest court is after the block's
            // last time.
            if (row.StartOn(low, multi) > last)
                break;
            for (int c = low; c <= high; ++c) {
                // Courts without a slot, and slots at an undefined period, stay as they are.
                if (row.BookCode[c] < 0 || IsUndefinedPeriod(row.BookCode[c]))
                    continue;
                const QString start = DateTimeText(row.StartOn(c, multi));
                // Within the block the member's unconfirmed slots are given back and free slots
                // are booked with the BlockBooking bit set; slots of other members are left alone.
                // A confirmed slot of the member's stays booked.
                if (row.PlayerNo[c] == member) {
                    // The member's own slot is given back, as in a cancellation, unless confirmed.
                    if (rowsChanged(QStringLiteral("UPDATE \"BOOKFILE\" SET %1 = ?, %2 = 0, %3 = 0 WHERE \"Id\" = ? "
                                                   "AND %2 = ? AND (COALESCE(%3, 0) & ?) = 0")
                                        .arg(column("PlayName_", c), column("PlayerNo_", c), column("AutoCode", c)),
                                    {QString(), row.Id, member, kConfirmedMask}, db)
                        == 1) {
                        CancelBookedSlotSessions(db, c, member, row.StartOn(c, multi));
                        events << QStringLiteral("Booking cancelled: Court ") + n(c) + u' ' + start;
                    }
                } else if (row.PlayerNo[c] == 0) {
                    int word = WithAutoCodeBit(row.AutoCode[c], TAutoCodeBit::AutoLightsWanted, m_flags.AutoLights);
                    word = WithAutoCodeBit(word, TAutoCodeBit::BlockBooking);
                    if (rowsChanged(QStringLiteral("UPDATE \"BOOKFILE\" SET %1 = ?, %2 = ?, %3 = ? WHERE \"Id\" = ? "
                                                   "AND COALESCE(%2, 0) = 0")
                                        .arg(column("PlayName_", c), column("PlayerNo_", c), column("AutoCode", c)),
                                    {m_flags.MemberName.left(BookFileRow::PlayNameSize()), member, word, row.Id}, db)
                        == 1)
                        events << QStringLiteral("Court booked: Court ") + n(c) + u' ' + start;
                }
            }
        }
        // Marks left on slots that another station took meanwhile go with the block booking.
        for (const auto &[id, court] :
             {std::pair{block.StartRow, block.StartCourt}, std::pair{block.EndRow, block.EndCourt}})
            rowsChanged(QStringLiteral("UPDATE \"BOOKFILE\" SET %1 = CASE WHEN %2 = ? THEN ? ELSE '' END "
                                       "WHERE \"Id\" = ? AND %1 IN (?, ?)")
                            .arg(column("PlayName_", court), column("PlayerNo_", court)),
                        {member, m_flags.MemberName.left(BookFileRow::PlayNameSize()), id, kStartMark, kEndMark}, db);
        m_hooks.SetModifiedDate(kBookFileStampId);
        write.commit();
    }
    // The pending block is cleared and the logbook lines written only after the commit; an
    // exception before it leaves serviceEnter to restore the start.
    m_block = TBlockBooking();
    for (const QString &text : events)
        event(text);
    // Many slots may have changed, so the counts are recounted from the stored rows instead of
    // being adjusted one by one.
    RefreshAfterCommit(m_station, {kBookFileStampId}, [this] {
        afterWrite();
        UpdateExistingBookings();
    });
}

void CourtBooking::AbandonBlockBooking()
{
    const TBlockBooking block = m_block;
    // Cleared before the write, so even a failed removal leaves no pending block behind.
    m_block = TBlockBooking();
    // Nothing is written without a start, or when the start court is outside the station's courts.
    if (!block.startMarked() || block.StartCourt < 1 || block.StartCourt > m_station.parameters.NoOfCourts)
        return;
    const QSqlDatabase db = m_data.ADOConnection();
    try {
        WriteTransaction write(db);
        // The mark goes; a slot the member had booked keeps his name.
        rowsChanged(QStringLiteral("UPDATE \"BOOKFILE\" SET %1 = CASE WHEN %2 = ? THEN ? ELSE '' END "
                                   "WHERE \"Id\" = ? AND %1 = ?")
                        .arg(column("PlayName_", block.StartCourt), column("PlayerNo_", block.StartCourt)),
                    {m_flags.MemberNo, m_flags.MemberName.left(BookFileRow::PlayNameSize()), block.StartRow,
                     kStartMark},
                    db);
        m_hooks.SetModifiedDate(kBookFileStampId);
        write.commit();
    } catch (const std::exception &e) {
        // The window is closing or changing its date: the staff find the mark left in the logbook.
        RefusedWrite::Log(m_station, m_flags.MemberNo,
                          QStringLiteral("The start mark of the block booking could not be removed"), e);
        return;
    }
    afterCommit();
}

// --- after a write ----------------------------------------------------------------------------------

BookingMessage CourtBooking::refused(BookingMessage message, const std::exception &cause)
{
    // The refusal is logged first; a failure to read the sheet again is swallowed so that the
    // message code is still returned.
    RefusedWrite::Log(m_station, m_flags.MemberNo, refusedWhat(message), cause);
    try {
        afterWrite();
    } catch (const std::exception &) {
        // The sheet shows what it showed; the message says what failed.
    }
    // When the cause leaves it unknown whether the write was kept, the member is told NotConfirmed
    // instead of the refusal.
    return RefusedWrite::NotKnown(cause) ? BookingMessage::NotConfirmed : message;
}

void CourtBooking::afterWrite()
{
    reloadRows();
    // Only datasets that are open and browsing are refreshed, so a table being edited is not
    // disturbed.
    for (Dataset *ds : {&m_data.BookFileTable(), &m_data.BookingQuery()})
        if (ds->isActive() && ds->state() == Dataset::State::Browse)
            ds->refreshTable();
    m_charging.RefreshMemberViews();
}

void CourtBooking::afterCommit()
{
    // The write stands whatever the reading does: a sheet that cannot be read now is read again
    // at the next change check, and the member is told what was written.
    RefreshAfterCommit(m_station, {kBookFileStampId}, [this] { afterWrite(); });
}

void CourtBooking::event(const QString &text)
{
    // Each logbook line carries the member's number and name.
    m_logbook.MemberEventLog(m_flags.MemberNo, m_flags.MemberName, text, 0);
}

// --- messages ----------------------------------------------------------------------------------------

QString CourtBooking::MessageText(BookingMessage message, const QString &subject, float cancelTimeHours)
{
    switch (message) {
    case BookingMessage::None:
        return {};
    case BookingMessage::DailyQuotaExceeded:
        return QStringLiteral("Booking Failed - Daily quota of bookings exceeded! \n") + subject;
    case BookingMessage::WeeklyQuotaExceeded:
        return QStringLiteral("Booking Failed - Weekly quota of bookings exceeded! Weekly quotas run from Monday "
                              "through to Sunday.\n")
               + subject;
    case BookingMessage::BookingComplete:
        return QStringLiteral("Booking Complete\n") + subject;
    case BookingMessage::CancellationComplete:
        return QStringLiteral("Cancellation Complete\n") + subject;
    case BookingMessage::AlreadyStarted:
        return QStringLiteral("Booking Failed - Cannot book a session that has already started!");
    case BookingMessage::TooLateToCancel:
        return QStringLiteral("Cancellation Aborted - Cannot cancel a session within ")
               + QString::number(double(cancelTimeHours), 'f', 1) + QStringLiteral(" hour(s) of current time!");
    case BookingMessage::NoCourtAccess:
        return QStringLiteral("Booking Failed - You do not have access to court ") + subject + u'!';
    case BookingMessage::RestrictedPeriod:
        return QStringLiteral("Booking Failed - Session is in a restricted period!");
    case BookingMessage::UndefinedPeriod:
        return QStringLiteral("Booking Failed - Undefined period type for session");
    case BookingMessage::AlreadyConfirmed:
        return QStringLiteral("Cancellation Aborted - Booking has already been confirmed!");
    case BookingMessage::BookingRefused:
    case BookingMessage::CancellationRefused:
    case BookingMessage::BlockBookingRefused:
        return RefusedWrite::Message(refusedWhat(message));
    case BookingMessage::NotConfirmed:
        return RefusedWrite::kNotKnown;
    }
    // Reached only by a code outside the listed cases.
    return {};
}

int CourtBooking::MessageSeconds(BookingMessage message)
{
    // A completed booking or cancellation shows for 2 seconds; every other message shows for 5.
    return message == BookingMessage::BookingComplete || message == BookingMessage::CancellationComplete ? 2 : 5;
}

CourtBooking::MessageColour CourtBooking::MessageBackground(BookingMessage message)
{
    // Green for a booking, maroon for a cancellation, and red for every refusal or other code.
    if (message == BookingMessage::BookingComplete)
        return MessageColour::Green;
    if (message == BookingMessage::CancellationComplete)
        return MessageColour::Maroon;
    return MessageColour::Red;
}
