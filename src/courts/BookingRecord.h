#pragma once

#include "courts/BookFileRow.h"
#include "database/ChangeNotices.h"
#include "platform/DateTime.h"

#include <functional>
#include <optional>
#include <vector>

class AutoLights;
class SData;
class Station;

// Keeps each court's current slot code (TCourts::SlotCode) from today's booking slots, and on the
// master starts the automatic lights of the booked slots. Runs every 5 seconds on every station
// over the data module's BookingQuery (today's BOOKFILE rows in "StartTime1" order).
class BookingRecord {
public:
    struct Hooks {
        // The rows of the main window's court grids (the display follows the query's cursor).
        // Empty: 2, so the cursor stays on the current slot.
        std::function<int()> CourtGridRows;
    };

    // `autoLights` starts the automatic sessions (not owned; used on the master only).
    BookingRecord(Station &station, SData &data, AutoLights &autoLights);

    Hooks &hooks() { return m_hooks; }

    // Reads today's slots again; for each court from the last to the first finds the row of its
    // current slot (SlotRowIndex) and takes its code as the court's SlotCode (-1 when there are no
    // slots today), and the start and code of the slot after it as the court's NextSlotStart and
    // NextSlotCode, so that a session starting on the very second its slot starts gets that slot's
    // period however long ago this ran (TCourts::SlotCodeAt). On the master each court's own current slot and the slot after it are then
    // checked for automatic lights, so that with per-court start times every court follows its
    // own slots. Last, the query's cursor goes to court 1's current slot and on by the court
    // grid's rows less two, so that the court display shows the current slot near its top.
    // Nothing while the station is terminating or the query is closed.
    void UpdateBookingRecord();
    // While the club database is away: the courts' SlotCode and the court display follow the time
    // over the rows read last (today's), reading nothing and starting no automatic lights.
    void FollowTheTime();

    // The row of a court's current slot among rows in "StartTime1" order: walk from the first
    // row to the first one whose start on that court lies after `now` and whose code is 0 or
    // more, then step back one row (not before the first; past the last row back to the last);
    // when the row reached has a negative code on that court, step forward one row (when there is
    // one). -1 for no rows.
    static int SlotRowIndex(const std::vector<BookFileRow> &rows, int court, bool multiSOT, DateTime now);
    // The first start on that court after `now` of a row whose code is 0 or more: the instant from
    // which SlotRowIndex may give another row. None when no such row follows.
    static std::optional<DateTime> NextSlotStart(const std::vector<BookFileRow> &rows, int court, bool multiSOT,
                                                 DateTime now);

    // The rows read at the last UpdateBookingRecord.
    const std::vector<BookFileRow> &rows() const { return m_rows; }

private:
    // Each court's current slot row (index = court; -1: none) at `now`, with the courts' SlotCode
    // and the query's cursor put there.
    std::vector<int> followSlots(DateTime now);

    Station &m_station;
    SData &m_data;
    AutoLights &m_autoLights;
    Hooks m_hooks;
    std::vector<BookFileRow> m_rows;
    // On a server the day's slots are read again after a stamp or a change of the automatic
    // lights' marks was announced, on a new day, or once a minute.
    ChangeNotices::Reader m_stampsRead;
    ChangeNotices::Reader m_bookingsRead;
    int m_rowsDay = -1;
};
