/*
 * Reads and writes BOOKFILE slots against the database as it is now. Held picks the member's
 * flagged slots that overlap a session. Write changes one court's slot only while it still holds
 * the member and flag word that were read.
 */
#include "courts/SessionSlots.h"

#include "database/Station.h"
#include "database/WriteTransaction.h"

#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace SessionSlots {

std::vector<BookFileRow> Held(const QSqlDatabase &db, const Station &station, int court, int memberNo, DateTime start,
                              DateTime end, TAutoCodeBit bit)
{
    std::vector<BookFileRow> held;
    // A court outside the station's courts or the row's court columns, or no member, gives an
    // empty list.
    if (court < 1 || court > int(station.courts.size()) || court > BookFileRow::kCourts || memberNo <= 0)
        return held;
    // A court whose DefaultDuration is 0 uses GameTime instead; with GameTime 40, every slot of
    // that court lasts 40 minutes.
    int slotMinutes = station.courts[std::size_t(court - 1)].DefaultDuration;
    if (slotMinutes <= 0)
        slotMinutes = station.parameters.GameTime;
    for (BookFileRow &row : BookFileRow::ReadDay(db, start.date())) {
        const DateTime slotStart = row.StartOn(court, station.parameters.MultiSOT);
        // This tests overlap of half-open intervals: the slot starts before the session ends and
        // ends after it starts. A slot starting exactly at the session's end is left out.
        if (row.PlayerNo[court] == memberNo && HasAutoCodeBit(row.AutoCode[court], bit)
            && DateTime::msBetween(slotStart, end) > 0
            && DateTime::msBetween(start, slotStart.addMinutes(slotMinutes)) > 0)
            held.push_back(std::move(row));
    }
    return held;
}

bool Write(const QSqlDatabase &db, const BookFileRow &read, int court, int playerNo, const QString &name, int autoCode)
{
    if (court < 1 || court > BookFileRow::kCourts)
        return false;
    QSqlQuery q(db);
    // %1 picks the court's columns. COALESCE makes a NULL column compare as 0, so a slot read as 0
    // still matches.
    WriteTransaction::exec(q,
                           QStringLiteral("UPDATE \"BOOKFILE\" SET \"PlayName_%1\" = ?, \"PlayerNo_%1\" = ?, "
                                          "\"AutoCode%1\" = ? WHERE \"Id\" = ? AND COALESCE(\"PlayerNo_%1\", 0) = ? "
                                          "AND COALESCE(\"AutoCode%1\", 0) = ?")
                               .arg(court),
                           {name.left(BookFileRow::PlayNameSize()), playerNo, autoCode, read.Id, read.PlayerNo[court],
                            read.AutoCode[court]});
    // One changed row means the slot still held what was read. 0 means another write changed it
    // first.
    return q.numRowsAffected() == 1;
}

}  // namespace SessionSlots
