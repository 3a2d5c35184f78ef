/*
 * Reads and writes CourtUsage rows on the given connection. Each statement goes through
 * WriteTransaction::exec, so a caller can run the status check and the write it guards inside the
 * same write.
 */
#include "courts/SessionRows.h"

#include "courts/SessionRecord.h"
#include "database/WriteTransaction.h"

#include <QSqlQuery>
#include <QVariant>

std::optional<int> CurrentSessionStatus(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    WriteTransaction::exec(q, QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Id\" = ?"), {id});
    // No row has this id, for example because it was removed, so no status is returned.
    if (!q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

bool SessionNotStarted(int status)
{
    return status == int(TSessionStatus::Pending) || status == int(TSessionStatus::Automatic)
           || status == int(TSessionStatus::ConfirmedBooking);
}

int CancelBookedSlotSessions(const QSqlDatabase &db, int court, int memberNo, DateTime slotStart)
{
    // A member number of zero or below matches no member's slot, so nothing is written and 0 is
    // returned.
    if (memberNo <= 0)
        return 0;
    QSqlQuery q(db);
    // Only rows still automatic or confirmed booking are cancelled; pending and active rows stay
    // as they are. "Date" must lie strictly between the lower and upper edges DateTime gives for
    // the slot start.
    WriteTransaction::exec(q,
                           QStringLiteral(
                               "UPDATE \"CourtUsage\" SET \"Active\" = ? WHERE \"Court\" = ? AND \"Mem_No\" = ? "
                               "AND \"Active\" IN (?, ?) AND \"Date\" > ? AND \"Date\" < ?"),
                           {int(TSessionStatus::Cancelled), court, memberNo, int(TSessionStatus::Automatic),
                            int(TSessionStatus::ConfirmedBooking), DateTime::lowerEdge(slotStart),
                            DateTime::upperEdge(slotStart)});
    return q.numRowsAffected();
}
