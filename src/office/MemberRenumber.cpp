/*
 * Rewrites a member's old number as his new one, through bound UPDATE statements on the caller's
 * connection, in a fixed list of history columns and in every court's booking slot column.
 */
#include "office/MemberRenumber.h"

#include "database/CourtNumbers.h"
#include "database/WriteTransaction.h"

#include <QSqlQuery>

void MemberRenumber::CarryNumber(const QSqlDatabase &db, double oldNo, double newNo)
{
    // Equal numbers would change no row, so no statement is run.
    if (oldNo == newNo)
        return;
    // Fixed names only; the numbers are bound.
    static const char *const columns[][2] = {
        {"LightsAccount", "Mem_No"}, {"SubsAccount", "Mem_No"},  {"CourtUsage", "Mem_No"},
        {"CourtUsage", "Visitor"},   {"CourtUsage", "Visitor2"}, {"CourtUsage", "Visitor3"},
        {"Events", "Mem_No"},        {"InternetLog", "Mem_No"},  {"EMails", "Mem_No"},
    };
    QSqlQuery q(db);
    for (const auto &c : columns)
        WriteTransaction::exec(q,
                               QStringLiteral("UPDATE \"%1\" SET \"%2\" = ? WHERE \"%2\" = ?")
                                   .arg(QLatin1String(c[0]), QLatin1String(c[1])),
                               {newNo, oldNo});
    // Booking rows hold one player column per court, so each is rewritten in turn, e.g. with 3
    // courts PlayerNo_1, PlayerNo_2 and PlayerNo_3.
    for (int court = 1; court <= kMaxCourts; ++court)
        WriteTransaction::exec(
            q, QStringLiteral("UPDATE \"BOOKFILE\" SET \"PlayerNo_%1\" = ? WHERE \"PlayerNo_%1\" = ?").arg(court),
            {newNo, oldNo});
}
