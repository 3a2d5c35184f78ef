#pragma once

#include "database/ConfigRecords.h"
#include "database/CourtNumbers.h"
#include "platform/DateTime.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

class Dataset;

// One row of BOOKFILE: the booking slots of one date and slot time, one column group per court
// 1 to 10. A copy taken at one moment; the routines that change a slot read it again inside
// their write.
struct BookFileRow {
    static constexpr int kCourts = kMaxCourts;

    qint64 Id = 0;
    DateTime Date;                                 // "Date": the date, no time part
    IndexedArray<DateTime, 1, kCourts> StartTime;  // "StartTime" + n: date + start on court n
    IndexedArray<int, 1, kCourts> BookCode;        // "BookCode" + n: period 1..5, 0 restricted, <0 no slot
    IndexedArray<int, 1, kCourts> PlayerNo;        // "PlayerNo_" + n: 0 free, -9 restricted marker
    IndexedArray<QString, 1, kCourts> PlayName;    // "PlayName_" + n
    IndexedArray<int, 1, kCourts> AutoCode;        // "AutoCode" + n: TAutoCodeBit flags

    // The slot's start on a court: its own start with per-court start times ("MULTI_SOT"), else
    // the row's "StartTime1".
    DateTime StartOn(int court, bool multiSOT) const { return multiSOT ? StartTime[court] : StartTime[1]; }

    // Every row of a BOOKFILE data set in its current order, read without moving its cursor.
    static std::vector<BookFileRow> ReadAll(Dataset &rows);
    // One row of a BOOKFILE data set by position (from 0), without moving its cursor; none when
    // there is no such row.
    static std::optional<BookFileRow> ReadAt(Dataset &rows, int position);
    // The row with this "Id", read fresh from the database; none when it is gone. Throws
    // DatabaseError when the database cannot be read.
    static std::optional<BookFileRow> Read(const QSqlDatabase &db, qint64 id);
    // The same for one court's slot alone: "Id", "Date", "StartTime1" and the court's own columns;
    // the other courts' columns stay empty. Throws as Read().
    static std::optional<BookFileRow> ReadCourt(const QSqlDatabase &db, qint64 id, int court);
    // The rows dated on `firstDate` or later, read fresh from the database in "StartTime1" order.
    static std::vector<BookFileRow> ReadFrom(const QSqlDatabase &db, DateTime firstDate);
    // The rows dated on `day` alone, read fresh from the database in "StartTime1" order.
    static std::vector<BookFileRow> ReadDay(const QSqlDatabase &db, DateTime day);
    // The last row whose "StartTime1" lies strictly before `key` and the rows after it, at most
    // `count` in all, read fresh from the database in "StartTime1" order; none when no row lies
    // before the key.
    static std::vector<BookFileRow> ReadFromLastBefore(const QSqlDatabase &db, DateTime key, int count);

    // The size of the "PlayName_" columns.
    static int PlayNameSize();
};
