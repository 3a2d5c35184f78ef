/*
 * Starts the automatic light session booked for one court of a booking slot, or refuses it.
 * CheckAutoLights rereads the slot inside a write transaction and looks up the booked member. A
 * blocked or deleted member, or one whose credit is below the minimum, gets the slot marked
 * handled and a logbook event. Otherwise a session record goes to the addLogRecord callback, and
 * the slot is marked handled only when that callback succeeds.
 */
#include "courts/AutoLights.h"

#include "courts/AutoCodeBit.h"
#include "database/ChangeNotices.h"
#include "database/DeletedMember.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "platform/RoundDecimal.h"

#include <QSqlQuery>
#include <QVariant>

const QString AutoLights::kCreditLowEvent = QStringLiteral("Auto lights cancelled - credit low");
const QString AutoLights::kBlockedEvent = QStringLiteral("Auto lights cancelled - account blocked");
const QString AutoLights::kDeletedEvent = QStringLiteral("Auto lights cancelled - account deleted");

namespace {

// Bit 1 set and bit 3 clear: word 1 is wanted, word 5 (bits 1 and 3) is not.
bool wanted(int autoCode)
{
    return HasAutoCodeBit(autoCode, TAutoCodeBit::AutoLightsWanted)
           && !HasAutoCodeBit(autoCode, TAutoCodeBit::AutoLightsHandled);
}

}  // namespace

AutoLights::AutoLights(Station &station, SData &data, Logbook &logbook,
                       std::function<bool(const TLogRecord &)> addLogRecord)
    : m_station(station), m_data(data), m_logbook(logbook), m_addLogRecord(std::move(addLogRecord))
{
}

std::optional<AutoLights::Member> AutoLights::findMember(int memberNo) const
{
    // Zero or negative numbers name no member, so no query is made.
    if (memberNo <= 0)
        return std::nullopt;
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT \"S_Credit\", \"Min_Credit\", \"Blocked\", \"DelDate\" "
                                          "FROM \"CLUBLIST\" WHERE \"Mem_No\" = ? ORDER BY \"Id\""),
                           {double(memberNo)});
    // If several rows share the number, the lowest Id wins.
    if (!q.next())
        return std::nullopt;
    Member m;
    m.Credit = q.value(0).toDouble();
    m.MinCredit = q.value(1).toDouble();
    // A null Blocked counts as not blocked; any nonzero value blocks.
    m.Blocked = !q.value(2).isNull() && q.value(2).toDouble() != 0;
    m.Deleted = DeletedMember(q.value(3));
    return m;
}

void AutoLights::markHandled(const BookFileRow &row, int court) const
{
    QSqlQuery q(m_data.ADOConnection());
    // Only this court's AutoCode column changes; its other bits are kept.
    WriteTransaction::exec(q, QStringLiteral("UPDATE \"BOOKFILE\" SET \"AutoCode%1\" = ? WHERE \"Id\" = ?").arg(court),
                           {WithAutoCodeBit(row.AutoCode[court], TAutoCodeBit::AutoLightsHandled), row.Id});
    ChangeNotices::announce(m_data.ADOConnection(), ChangeNotices::Topic::Bookings);
}

void AutoLights::CheckAutoLights(const BookFileRow &slot, int court)
{
    // Courts count from 1 and index courts[court - 1] below, so court must fit both the slot and
    // the station.
    if (court < 1 || court > BookFileRow::kCourts || court > int(m_station.courts.size()))
        return;
    // Most slots want nothing: only those that do take the write lock.
    if (!wanted(slot.AutoCode[court]))
        return;

    WriteTransaction write(m_data.ADOConnection());
    // The slot is read again under the write lock, since another pass may have handled it since
    // `slot` was read; the early returns leave without commit().
    const std::optional<BookFileRow> row = BookFileRow::Read(m_data.ADOConnection(), slot.Id);
    if (!row || !wanted(row->AutoCode[court]))
        return;
    const int memberNo = row->PlayerNo[court];
    const std::optional<Member> member = findMember(memberNo);
    if (!member)
        return;
    const QString &name = row->PlayName[court];

    if (member->Blocked || member->Deleted) {
        markHandled(*row, court);
        m_logbook.MemberEventLog(memberNo, name, member->Blocked ? kBlockedEvent : kDeletedEvent, 0);
        write.commit();
        return;
    }
    // Both values are rounded to two decimals first: a minimum of 5.004 against a credit of 5.00
    // is not low.
    if (RoundDecimal(member->MinCredit, 2) > RoundDecimal(member->Credit, 2)) {
        markHandled(*row, court);
        m_logbook.MemberEventLog(memberNo, name, kCreditLowEvent, 0);
        write.commit();
        return;
    }

    const TCourts &record = m_station.courts[std::size_t(court - 1)];
    TLogRecord rec;
    rec.Court = court;
    rec.MemNo = memberNo;
    rec.Name = name;
    rec.Date = row->StartOn(court, m_station.parameters.MultiSOT);
    rec.Minutes = float(record.DefaultDuration);
    // The session ends the court's default duration after its start, for example 60 minutes later.
    rec.EndDate = rec.Date.addMinutes(record.DefaultDuration);
    rec.Period = row->BookCode[court];
    rec.Split = false;
    rec.Auto = true;
    rec.Active = int(TSessionStatus::Automatic);
    if (!m_addLogRecord || !m_addLogRecord(rec))
        return;  // nothing kept; the slot is tried again at the next pass
    markHandled(*row, court);
    write.commit();
}
