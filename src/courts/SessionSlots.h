#pragma once

#include "courts/AutoCodeBit.h"
#include "courts/BookFileRow.h"
#include "platform/DateTime.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

class Station;

// The booking slots a court session takes up, for the writes that mark, move or free them.
//
// A station's slot table is read again only at its next check of the other stations' changes,
// seconds after another station wrote: a mark decided on it lands on a court the session has
// left, or misses a slot that was freed meanwhile. So each such write reads the slots it touches
// from the database inside its own write, and changes a slot only while it still holds what
// was read there.
namespace SessionSlots {

// The rows of the session's day, read now, whose slot on `court` is the member's, carries `bit`
// and overlaps the session's time [start, end) (a slot lasts the court's default duration, or
// "GAMETIME" when the court has none). Run inside the write that changes them.
std::vector<BookFileRow> Held(const QSqlDatabase &db, const Station &station, int court, int memberNo, DateTime start,
                              DateTime end, TAutoCodeBit bit);

// Writes one court's slot of a row read inside the write (`read`): the member, his name (cut to
// the column) and the flag word, only while the slot still holds the member and the word that
// were read. False when it no longer does; nothing is written then.
bool Write(const QSqlDatabase &db, const BookFileRow &read, int court, int playerNo, const QString &name, int autoCode);

}  // namespace SessionSlots
