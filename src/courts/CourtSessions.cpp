/*
 * Records court sessions in the CourtUsage table and marks the booking slots they use, inside a
 * WriteTransaction. AddSession marks the covering slot(s) for a session without a booking and then
 * calls AddLogRecord, which appends the usage row and, for a booking, sets the slot's confirmed
 * bit, all within AddSession's transaction. When either fails, ResyncAfterRollback cancels pending
 * edits, drops court bookmarks and re-reads the views, because rows they show may have been rolled
 * back. CheckExpiredUsage cancels unstarted sessions from earlier days, and DBGrid14DblClick ends
 * or cancels the selected session after a confirmation.
 */
#include "courts/CourtSessions.h"

#include "courts/SessionSlots.h"
#include "database/Abort.h"
#include "station/ConfigurationRules.h"
#include "database/ConfigRecords.h"
#include "database/Dataset.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "platform/BusyIndicator.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <vector>

namespace {

constexpr int kCategoryLoop = 1;
constexpr int kCategorySessions = 11;
// At most ten rows are searched for the slot covering a start; one more row is read so the slot
// after the tenth can still be the next slot.
constexpr int kSlotsExamined = 10;
// Bits of a booking slot's AutoCode word.
constexpr int kTakenByTerminalBit = 2;
constexpr int kConfirmedAtTerminalBit = 8;
// Sets bit n (from 1) of a flag word; the word keeps its low byte.
int setBit(int value, int bit)
{
    // setBit(0x105, 2) gives (0x105 | 0x02) & 0xFF = 0x07; bit 8 is mask 0x80, bit 2 mask 0x02.
    return (value | (1 << (bit - 1))) & 0xFF;
}

QString n(int value)
{
    return QString::number(value);
}

// Only an open dataset that is not in an edit or insert is refreshed or requeried.
bool browsing(const Dataset &ds)
{
    return ds.isActive() && ds.state() == Dataset::State::Browse;
}

}  // namespace

CourtSessions::CourtSessions(Station &station, SData &data, Logbook &logbook)
    : m_station(station), m_data(data), m_logbook(logbook)
{
}

// Errors in each cancel, refresh and requery are swallowed, so the exception a caller rethrows
// afterwards is still the one that caused the rollback.
void CourtSessions::ResyncAfterRollback(std::initializer_list<Dataset *> touched)
{
    for (Dataset *ds : touched) {
        if (ds->isActive() && ds->state() != Dataset::State::Browse) {
            try {
                ds->cancel();
            } catch (...) {
            }
        }
    }
    // A bookmark may point at a usage row that no longer exists after the rollback.
    for (TCourts &court : m_station.courts)
        court.UsageBookmark.reset();
    for (Dataset *ds : {&m_data.UsageTable(), &m_data.BookFileTable()}) {
        if (browsing(*ds)) {
            try {
                ds->refreshTable();
            } catch (...) {
            }
        }
    }
    Dataset &query = m_data.UsageQuery();
    if (browsing(query)) {
        try {
            query.requery();
        } catch (...) {
        }
    }
}

bool CourtSessions::AddLogRecord(TLogRecord Rec, const TConfirmedSlot *confirming)
{
    // A period of zero or less is logged and stored as 1.
    if (Rec.Period <= 0) {
        m_station.AddLogbookEntry(QStringLiteral("Undefined period [") + n(Rec.Period)
                                      + QStringLiteral("] for court No ") + n(Rec.Court)
                                      + QStringLiteral(" starting at ") + DateTimeText(Rec.Date),
                                  kCategoryLoop);
        Rec.Period = 1;
    }
    // An empty name is stored and logged as "Unknown".
    const QString name = Rec.Name.isEmpty() ? QStringLiteral("Unknown") : Rec.Name;

    Dataset &usage = m_data.UsageTable();
    try {
        // The usage row and the slot's confirmed bit are written in this one transaction.
        WriteTransaction write(m_data.ADOConnection());
        try {
            usage.append();
            usage.fieldByName(QStringLiteral("Court")).setAsInt(Rec.Court);
            usage.fieldByName(QStringLiteral("Date")).setAsDateTime(Rec.Date);
            usage.fieldByName(QStringLiteral("End Date")).setAsDateTime(Rec.EndDate);
            usage.fieldByName(QStringLiteral("Minutes")).setAsDouble(double(Rec.Minutes));
            usage.fieldByName(QStringLiteral("Mem_No")).setAsInt(Rec.MemNo);
            usage.fieldByName(QStringLiteral("Name")).setAsString(name, TextFit::Cut);
            usage.fieldByName(QStringLiteral("Period")).setAsInt(Rec.Period);
            usage.fieldByName(QStringLiteral("Split")).setAsBool(Rec.Split);
            usage.fieldByName(QStringLiteral("Visitor")).setAsInt(Rec.Visitor1);
            usage.fieldByName(QStringLiteral("Visitor2")).setAsInt(Rec.Visitor2);
            usage.fieldByName(QStringLiteral("Visitor3")).setAsInt(Rec.Visitor3);
            usage.fieldByName(QStringLiteral("Auto")).setAsBool(Rec.Auto);
            usage.fieldByName(QStringLiteral("Active")).setAsInt(Rec.Active);
            usage.post();
        } catch (const Abort &) {
            // The table's post-error rule has dropped the row.
            if (usage.state() != Dataset::State::Browse)
                usage.cancel();
            // A dropped row returns false; AddSession then rolls back its own transaction as well.
            write.rollback();
            return false;
        } catch (...) {
            if (usage.isActive() && usage.state() != Dataset::State::Browse)
                usage.cancel();
            throw;
        }

        m_logbook.MemberEventLog(Rec.MemNo, name,
                                 QStringLiteral("Add session: Court ") + n(Rec.Court) + u' ' + DateTimeText(Rec.Date)
                                     + QStringLiteral(" -> ") + DateTimeText(Rec.EndDate) + u' '
                                     + SessionStatusTag(Rec.Active),
                                 0);

        bool slotConfirmed = false;
        // A booking whose court lies outside 1..kCourts writes the session without touching any
        // slot.
        if (confirming && confirming->Court >= 1 && confirming->Court <= BookFileRow::kCourts) {
            // The slot as stored now: another station may have changed its word meanwhile.
            const int c = confirming->Court;
            const std::optional<BookFileRow> slot =
                BookFileRow::ReadCourt(m_data.ADOConnection(), confirming->BookFileRow, c);
            // A failed write throws before commit, so the usage row is not committed either.
            if (slot
                && !SessionSlots::Write(m_data.ADOConnection(), *slot, c, slot->PlayerNo[c], slot->PlayName[c],
                                        setBit(slot->AutoCode[c], kConfirmedAtTerminalBit)))
                throw DatabaseError(QStringLiteral("The booking slot changed while it was being confirmed"));
            // A slot that can no longer be read leaves the session written but unconfirmed.
            slotConfirmed = slot.has_value();
            if (slotConfirmed)
                SlotsChanged();
        }
        // Read before commit: inside AddSession's transaction this is not the outermost, and
        // AddSession refreshes the slot views itself after its commit.
        const bool outermost = write.outermost();
        write.commit();
        if (slotConfirmed && outermost)
            RefreshSlotViews();
    } catch (...) {
        // The booking table is resynced only when a slot could have been written.
        if (confirming)
            ResyncAfterRollback({&usage, &m_data.BookFileTable()});
        else
            ResyncAfterRollback({&usage});
        throw;
    }
    return true;
}

// Records a change of the booking slots through the SetModifiedDate hook under kBookFileStampId.
void CourtSessions::SlotsChanged()
{
    m_hooks.SetModifiedDate(kBookFileStampId);
}

void CourtSessions::RefreshSlotViews()
{
    for (Dataset *ds : {&m_data.BookFileTable(), &m_data.BookingQuery()}) {
        if (browsing(*ds)) {
            try {
                ds->refreshTable();
            } catch (...) {
                // Written all the same: the view is read again at the next change of the slots.
            }
        }
    }
}

// Writes the member into the slot and sets AutoCode bit 2 (mask 0x02); the result is
// SessionSlots::Write's.
bool CourtSessions::markSlot(const BookFileRow &slot, int court, const TSessionRequest &request)
{
    return SessionSlots::Write(m_data.ADOConnection(), slot, court, request.MemberNo, request.MemberName,
                               setBit(slot.AutoCode[court], kTakenByTerminalBit));
}

// Example: DefaultDuration 40 and start 18:10 give key 16:10; among the rows from just before
// 16:10, the 18:00 slot covers 18:10 (18:00 <= 18:10 < 18:40). If it is free it is marked and its
// BookCode becomes the period.
bool CourtSessions::markSlots(int court, DateTime startTime, TSessionRequest &request, int *period)
{
    const TCourts &record = m_station.courts[std::size_t(court - 1)];
    const bool multiSOT = m_station.parameters.MultiSOT;
    const DateTime key = startTime.addMinutes(-3.0 * record.DefaultDuration);

    // The slot whose time covers the start, among the rows from just before the key on (one row
    // more for the slot after it).
    const std::vector<BookFileRow> rows =
        BookFileRow::ReadFromLastBefore(m_data.ADOConnection(), key, kSlotsExamined + 1);
    std::size_t found = rows.size();
    // The eleventh row is never the covering slot, only a possible next slot.
    for (std::size_t i = 0; i < rows.size() && i < std::size_t(kSlotsExamined); ++i) {
        const DateTime s = rows[i].StartOn(court, multiSOT);
        if (s <= startTime && startTime < s.addMinutes(record.DefaultDuration)) {
            found = i;
            break;
        }
    }
    // No covering slot: nothing is marked and the caller's period stays 1.
    if (found == rows.size())
        return false;
    const BookFileRow &slot = rows[found];
    // A covering slot on a day other than today is left alone.
    if (slot.Date.dayNumber() != m_station.clock().now().dayNumber())
        return false;

    bool marked = false;
    // A slot already holding a player is not rewritten and gives no period.
    if (slot.PlayerNo[court] == 0 && markSlot(slot, court, request)) {
        *period = slot.BookCode[court];
        marked = true;
    }

    // The next slot, when the session runs more than the dead time into it.
    if (found + 1 < rows.size() && rows[found + 1].PlayerNo[court] == 0) {
        const BookFileRow &next = rows[found + 1];
        // Example: request start 18:10, duration 60 gives end 19:10; next slot 18:40 with DeadTime
        // 5 gives 18:45, which is earlier, so the next slot is marked too.
        const DateTime end = request.StartTime.addMinutes(double(request.Duration));
        if (end > next.StartOn(court, multiSOT).addMinutes(m_station.parameters.DeadTime))
            marked = markSlot(next, court, request) || marked;
    }
    if (marked)
        SlotsChanged();
    return marked;
}

bool CourtSessions::AddSession(int Court, DateTime StartTime, float Duration, TSessionRequest &request)
{
    // Only courts 1 to the number of configured courts are accepted; any other number throws
    // before anything is written.
    if (Court < 1 || Court > int(m_station.courts.size()))
        throw DatabaseError(QStringLiteral("Court %1 is not configured").arg(Court));

    bool written = false;
    bool slotsMarked = false;
    try {
        WriteTransaction write(m_data.ADOConnection());
        // Only a session without a booking marks slots; with a booking the period comes from the
        // request.
        if (request.BookingIndex < 0) {
            int period = 1;
            slotsMarked = markSlots(Court, StartTime, request, &period);
            request.Period = period;
        }
        // A slot without a tariff period (restricted, or no slot on this court) gives period 1.
        if (request.Period <= 0)
            request.Period = 1;

        TLogRecord rec;
        rec.Court = Court;
        rec.Date = StartTime;
        rec.Minutes = Duration;
        rec.EndDate = StartTime.addMinutes(double(Duration));
        // A booked session is stored as a confirmed booking, any other as pending.
        rec.Active = int(request.BookingIndex >= 0 ? TSessionStatus::ConfirmedBooking : TSessionStatus::Pending);
        rec.MemNo = request.MemberNo;
        rec.Name = request.MemberName;
        rec.Visitor1 = request.Opponents[0];
        rec.Visitor2 = request.Opponents[1];
        rec.Visitor3 = request.Opponents[2];
        rec.Split = request.ShareCosts;
        rec.Auto = false;
        rec.Period = request.Period;
        // A slot is confirmed only when the request has a booking index and a Booking value.
        const TConfirmedSlot *confirming = request.BookingIndex >= 0 && request.Booking ? &*request.Booking : nullptr;
        written = AddLogRecord(rec, confirming);
        if (written)
            write.commit();
        else
            write.rollback();  // the slot marks go with the row that was not written
        // Views are refreshed only after a commit that wrote slot marks or a confirmation.
        if (written && (slotsMarked || confirming))
            RefreshSlotViews();
    } catch (...) {
        ResyncAfterRollback({&m_data.UsageTable(), &m_data.BookFileTable()});
        throw;
    }
    // Views may show slot marks or rows that the rollback removed.
    if (!written)
        ResyncAfterRollback({&m_data.UsageTable(), &m_data.BookFileTable()});

    // Runs after a written or refused session, but not when an exception leaves the method.
    m_hooks.LogonReset(false);
    return written;
}

void CourtSessions::CheckExpiredUsage()
{
    m_station.AddLogbookEntry(QStringLiteral("Check for expired sessions"), kCategorySessions);
    if (m_hooks.BusyPanel)
        m_hooks.BusyPanel->show(QStringLiteral("Busy checking for expired sessions ....."));
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(0);

    // The panel is hidden on every exit, including the early return and exceptions.
    const auto hide = qScopeGuard([panel = m_hooks.BusyPanel] {
        if (panel)
            panel->hide();
    });

    Dataset &usage = m_data.UsageTable();
    if (!usage.isActive())
        return;
    const int today = m_station.clock().now().dayNumber();
    // Pending, automatic and confirmed sessions that never started. A running session (1) is
    // not cancelled here: the session check ends it and charges it. The rows of a state, in "Id"
    // order, are read through the index of the state (few rows of a long history); the first
    // that is not before today ends the search for that state, and each before it is changed
    // through the table.
    for (TSessionStatus status :
         {TSessionStatus::Pending, TSessionStatus::Automatic, TSessionStatus::ConfirmedBooking}) {
        std::vector<qint64> expired;
        {
            QSqlQuery q(m_data.ADOConnection());
            q.setForwardOnly(true);
            // The state is written into the statement (one of three of the program's own): a
            // server's plan for a bound state would be made for the common ones and read the
            // whole history.
            WriteTransaction::exec(q,
                                   QStringLiteral("SELECT \"Id\", \"Date\" FROM \"CourtUsage\" WHERE \"Active\" = %1 "
                                                  "ORDER BY \"Id\"")
                                       .arg(int(status)));
            // Dates compare as day numbers, so a value below today's number lies before today's
            // midnight; the first row not below it stops the read.
            while (q.next() && q.value(1).toDouble() < double(today))
                expired.push_back(q.value(0).toLongLong());
            // The query is finished before the table edits below.
            q.finish();
        }
        for (const qint64 id : expired) {
            // Another station may have started or cancelled it meanwhile.
            if (!usage.locate(QStringLiteral("Id"), id)
                || usage.fieldByName(QStringLiteral("Active")).asInt() != int(status))
                continue;
            m_station.AddLogbookEntry(
                QStringLiteral("Cancel Expired Session: [") + ConfigurationRules::SessionStatusText(int(status))
                    + QStringLiteral("] Start Date: ") + usage.fieldByName(QStringLiteral("Date")).asString()
                    + QStringLiteral(" Court: ") + usage.fieldByName(QStringLiteral("Court")).asString(),
                kCategorySessions);
            // Each expired row is posted on its own, outside any WriteTransaction.
            usage.edit();
            usage.fieldByName(QStringLiteral("Active")).setAsInt(int(TSessionStatus::Cancelled));
            usage.post();
        }
    }
}

// Acts on the usage table's current row; states other than 0, 1, 3 and 4 return without asking.
void CourtSessions::DBGrid14DblClick()
{
    Dataset &usage = m_data.UsageTable();
    if (!usage.isActive() || usage.isEmpty())
        return;
    const int active = usage.fieldByName(QStringLiteral("Active")).asInt();
    QString question;
    switch (active) {
    case 0:
        question = QStringLiteral("cancel this pending session?");
        break;
    case 1:
        question = QStringLiteral("terminate this session?");
        break;
    case 3:
        question = QStringLiteral("cancel this automatic lights session?");
        break;
    case 4:
        question = QStringLiteral("cancel this confirmed booking?");
        break;
    default:
        return;
    }
    if (!m_station.dialogs().confirm(QStringLiteral("Are you sure you wish to ") + question))
        return;

    usage.edit();
    // End Date is set to now whichever state the row has.
    usage.fieldByName(QStringLiteral("End Date")).setAsDateTime(m_station.clock().now());
    // A running session keeps its status: the session check ends and charges it with the new end.
    if (active != int(TSessionStatus::Active))
        usage.fieldByName(QStringLiteral("Active")).setAsInt(int(TSessionStatus::Cancelled));
    usage.post();

    const int court = usage.fieldByName(QStringLiteral("Court")).asInt();
    const int period = usage.fieldByName(QStringLiteral("Period")).asInt();
    // A court number outside the configured range logs an empty court description.
    const QString courtText = court >= 1 && court <= int(m_station.courts.size())
                                  ? m_station.courts[std::size_t(court - 1)].CourtDesc
                                  : QString();
    const QString periodText = PeriodName(m_station.periods, period);
    // The entry reads "manually cancelled" also for a running session, whose state is kept.
    m_logbook.MemberEventLog(usage.fieldByName(QStringLiteral("Mem_No")).asInt(),
                             usage.fieldByName(QStringLiteral("Name")).asString(),
                             QStringLiteral("Session manually cancelled: Court ") + courtText
                                 + QStringLiteral(" Period ") + periodText + QStringLiteral(" Time ")
                                 + usage.fieldByName(QStringLiteral("Date")).asString(),
                             0);
}
