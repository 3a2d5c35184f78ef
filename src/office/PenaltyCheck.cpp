#include "office/PenaltyCheck.h"

#include "courts/AutoCodeBit.h"
#include "courts/BookFileRow.h"
#include "courts/ClubMember.h"
#include "courts/SessionCharging.h"
#include "courts/SessionRecord.h"
#include "office/OfficeRoutine.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/StatementCache.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/WriteBatch.h"
#include "database/WriteTransaction.h"
#include "platform/RoundDecimal.h"
#include "station/Logbook.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <optional>

const QString PenaltyCheck::kStartText = QStringLiteral("Start: Checking for penalties for ");
const QString PenaltyCheck::kEndText = QStringLiteral("End: Checking for penalties for ");
const QString PenaltyCheck::kAbortText = QStringLiteral("Abort: Checking for penalties for ");
const QString PenaltyCheck::kBusyText = QStringLiteral("Checking for court penalties: ");
const QString PenaltyCheck::kMinimumEvent = QStringLiteral("Minimum light charges: ");
const QString PenaltyCheck::kPenaltyEvent = QStringLiteral("Penalty for unused booking: ");
const QString PenaltyCheck::kUndefinedPeriodText =
    QStringLiteral("Penalty check: booking %1 not checked - undefined tariff period %2");

namespace {

constexpr int kEndOfDayCategory = 2;
constexpr int kBookFileStampId = 19;

// A fee as the decimal value it stands for; a negative fee would credit the member.
double feeOf(float value)
{
    return std::max(0.0, SingleValue(value));
}

// The slot is booked by a member, and is neither an automatic-lights booking, a walk-in
// session's slot, a block booking nor checked already.
bool isBooked(const BookFileRow &row, int court)
{
    const int code = row.AutoCode[court];
    if (row.PlayerNo[court] == 0)
        return false;
    for (TAutoCodeBit bit : {TAutoCodeBit::AutoLightsWanted, TAutoCodeBit::TerminalSession, TAutoCodeBit::BlockBooking,
                             TAutoCodeBit::PenaltyChecked})
        if (HasAutoCodeBit(code, bit))
            return false;
    return true;
}

// The slot is one the check charges: booked, at a tariff period.
bool isCandidate(const BookFileRow &row, int court)
{
    return isBooked(row, court) && IsTariffPeriod(row.BookCode[court]);
}

}  // namespace

PenaltyCheck::PenaltyCheck(Station &station, SData &data, Logbook &logbook, SessionCharging &charging)
    : m_station(station), m_data(data), m_logbook(logbook), m_charging(charging)
{
}

QString PenaltyCheck::bookingText(const BookFileRow &row, int court) const
{
    return DateTimeText(row.StartOn(court, m_station.parameters.MultiSOT)) + QStringLiteral(" Court ")
           + QString::number(court) + QStringLiteral(" member ") + QString::number(row.PlayerNo[court]);
}

int PenaltyCheck::courtCount() const
{
    return std::clamp(std::min(m_station.parameters.NoOfCourts, int(m_station.courts.size())), 0, BookFileRow::kCourts);
}

bool PenaltyCheck::CheckPenalties(const QDate &day)
{
    if (!day.isValid())
        return false;
    // Anything to charge at all?
    double total = 0;
    for (int c = 1; c <= courtCount(); ++c) {
        const TCourts &court = m_station.courts[std::size_t(c - 1)];
        for (int p = 1; p <= kTariffPeriods; ++p)
            total += feeOf(court.Penalty[p]) + feeOf(court.MinCharge[p]);
    }
    if (total <= 0)
        return true;

    const DateTime date = DateTime::fromDate(day);
    const QString dayText = date.toShortDate();
    bool checked = true;
    {
        // The grids of the three tables are held still for the run, whatever way it ends.
        Dataset *const held[] = {&m_data.BookFileTable(), &m_data.UsageTable(), &m_data.ClublistTable()};
        for (Dataset *table : held)
            table->disableControls();
        const auto released = qScopeGuard([&held] {
            for (Dataset *table : held)
                table->enableControls();
        });
        // The slots go in batches: each slot whole or not at all in a savepoint of its own, and
        // a batch commits after a short hold of the write lock. The day's start and end lines
        // go with its first and its last batch rather than in commits of their own (each commit
        // waits for the disk, the longer the busier the machine); inside the batches of the
        // close's missed days, the days share them.
        const StatementCache statements(m_data.ADOConnection());
        WriteBatch batch(m_data.ADOConnection(), kOfficeBatchMs);
        // The busy panel is hidden when the run ends, whatever way it ends.
        m_hooks.ShowBusyPanel(kBusyText + dayText, 0);
        const auto busyBack = qScopeGuard([this] { m_hooks.HideBusyPanel(); });
        // The panel is painted before the walk; inside a write of the close it is painted at the
        // loop's next turn, after that write's commit.
        if (m_station.waitMilliSec && !batch.running())
            m_station.waitMilliSec(0);

        bool wrote = false;
        try {
            batch.begin();
            m_logbook.AddLogbookEntry(kStartText + dayText, kEndOfDayCategory);
            const std::vector<BookFileRow> rows = BookFileRow::ReadDay(m_data.ADOConnection(), date);
            // The day is past: the down time around it is read once.
            const SessionCharging::DownTimes down = m_charging.ReadDownTimes(date.addDays(-1), date.addDays(2));
            for (const BookFileRow &row : rows)
                for (int c = 1; c <= courtCount(); ++c) {
                    if (!isCandidate(row, c)) {
                        // Nothing is charged at a period the club has not defined: the slot is
                        // left unchecked for the staff, and the check goes on.
                        if (isBooked(row, c) && IsUndefinedPeriod(row.BookCode[c]))
                            m_logbook.AddLogbookEntry(
                                kUndefinedPeriodText.arg(bookingText(row, c)).arg(row.BookCode[c]), kEndOfDayCategory);
                        continue;
                    }
                    batch.begin();
                    if (checkSlot(row.Id, c, down, batch))
                        wrote = true;
                    // Between batches, with no write open, the court loop has its turn.
                    if (batch.commitIfDue() && m_station.waitMilliSec)
                        m_station.waitMilliSec(0);
                }
            batch.begin();
            m_logbook.AddLogbookEntry(kEndText + dayText, kEndOfDayCategory);
            batch.commit();
        } catch (const std::exception &e) {
            // The slot that failed kept nothing and is checked again; the slots before it stay.
            checked = false;
            QString why = QString::fromUtf8(e.what());
            try {
                batch.commit();
            } catch (const std::exception &commit) {
                why += QStringLiteral(" - ") + QString::fromUtf8(commit.what());
            }
            m_logbook.AddLogbookEntry(kAbortText + dayText + QStringLiteral(" - ") + why, kEndOfDayCategory);
        }
        // The grids show the balances, the ledger and the slots as they now stand; the event
        // lines too when some were rolled back after they had been posted.
        if (wrote || !checked) {
            m_charging.RefreshMemberViews();
            const bool eventsLost = !checked || batch.waitingLost();
            for (Dataset *table : {&m_data.BookFileTable(), eventsLost ? &m_data.EventTable() : nullptr})
                if (table && table->isActive() && table->state() == Dataset::State::Browse)
                    table->refreshTable();
        }
    }
    return checked;
}

PenaltyCheck::Play PenaltyCheck::playBetween(int memberNo, DateTime from, DateTime to) const
{
    // Running or complete sessions on any court, whatever day they began. The member's sessions
    // of the window are found through his index; the state is tested in the sums, never used to
    // find rows (nearly every session of the history is complete).
    QSqlQuery q(m_data.ADOConnection());
    q.setForwardOnly(true);
    WriteTransaction::exec(q,
                           QStringLiteral(
                               "SELECT COALESCE(SUM(CASE WHEN \"Active\" IN (?, ?) THEN \"Minutes\" END), 0), "
                               "COALESCE(SUM(CASE WHEN \"Active\" IN (?, ?) THEN \"Charge\" END), 0) "
                               "FROM \"CourtUsage\" WHERE \"Mem_No\" = ? AND \"Date\" >= ? AND \"Date\" <= ?"),
                           {int(TSessionStatus::Active), int(TSessionStatus::Complete), int(TSessionStatus::Active),
                            int(TSessionStatus::Complete), double(memberNo), DateTime::lowerEdge(from),
                            DateTime::upperEdge(to)});
    Play play;
    if (q.next()) {
        play.Minutes = q.value(0).toDouble();
        play.Charged = RoundDecimal(q.value(1).toDouble(), 2);
    }
    q.finish();
    return play;
}

bool PenaltyCheck::checkSlot(qint64 rowId, int c, const SessionCharging::DownTimes &down, WriteBatch &batch)
{
    const QSqlDatabase db = m_data.ADOConnection();
    const TCourts &court = m_station.courts[std::size_t(c - 1)];

    WriteTransaction write(db);
    // Read again under the write lock: another run or station may have checked or changed it.
    const std::optional<BookFileRow> row = BookFileRow::ReadCourt(db, rowId, c);
    if (!row || !isCandidate(*row, c)) {
        write.rollback();
        return false;
    }
    const DateTime start = row->StartOn(c, m_station.parameters.MultiSOT);
    const int duration = court.DefaultDuration;
    // No penalty for a slot that fell into a time the program was not running; no mark either.
    if (down.minutesWithin(start, start.addMinutes(duration)) > 0) {
        write.rollback();
        return false;
    }
    const int memberNo = row->PlayerNo[c];
    const int period = row->BookCode[c];
    const std::optional<ClubMember> member = ClubMember::Find(db, memberNo);
    if (!member) {  // also the restricted-slot marker
        write.rollback();
        return false;
    }

    const double tolerance = SingleValue(m_station.parameters.PenalTime) / 24.0;
    const Play play = playBetween(memberNo, start.addDays(-tolerance), start.addDays(tolerance).addMinutes(duration));
    const QString slotText = DateTimeText(start) + QStringLiteral(" Court ") + QString::number(c)
                             + QStringLiteral(" Period ") + PeriodName(m_station.periods, period);
    const DateTime now = m_station.clock().now();
    int code = row->AutoCode[c];
    QString event;
    if (play.Minutes > 0) {
        if (member->Discount >= 100) {  // looked at again by a later check of the day
            write.rollback();
            return false;
        }
        const double factor = (100.0 - std::max(0.0, member->Discount)) / 100.0;
        const double minimum = RoundDecimal(factor * feeOf(court.MinCharge[period]), 2);
        if (minimum > play.Charged) {
            m_charging.PostChargeTo(*member, c, -(minimum - play.Charged), kMinimumChargeType, period,
                                    QStringLiteral("System"), now);
            event = kMinimumEvent + slotText;
            code = WithAutoCodeBit(code, TAutoCodeBit::MinimumChargePosted);
        }
    } else {
        // Without discount, and posted even when the court's penalty is 0.
        m_charging.PostChargeTo(*member, c, 0.0 - feeOf(court.Penalty[period]), kUnusedBookingType, period,
                                QStringLiteral("System"), now);
        event = kPenaltyEvent + slotText;
        code = WithAutoCodeBit(code, TAutoCodeBit::PenaltyPosted);
    }
    code = WithAutoCodeBit(code, TAutoCodeBit::PenaltyChecked);

    QSqlQuery q(db);
    WriteTransaction::exec(q,
                           QStringLiteral("UPDATE \"BOOKFILE\" SET \"AutoCode%1\" = ? WHERE \"Id\" = ? AND "
                                          "COALESCE(\"AutoCode%1\", 0) = ?")
                               .arg(c),
                           {code, rowId, row->AutoCode[c]});
    if (q.numRowsAffected() != 1)
        throw DatabaseError(QStringLiteral("The booking slot of court %1 at %2 changed while it was checked")
                                .arg(c)
                                .arg(DateTimeText(start)));
    q.finish();
    m_hooks.SetModifiedDate(kBookFileStampId);
    write.commit();
    // The event line is kept with the batch that keeps the charge.
    if (!event.isEmpty())
        batch.beforeCommit([this, memberNo, initials = member->Initials(), event] {
            m_logbook.MemberEventLog(memberNo, initials, event, 0);
        });
    return true;
}
