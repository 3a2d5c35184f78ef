/*
 * Keeps the booking query, the station's court records and the automatic lights in step with the
 * clock. UpdateBookingRecord reads the rows again into m_rows when the change notices report moved
 * stamps or changed bookings, or when the day changes. followSlots then finds each court's slot
 * row, fills SlotCode, NextSlotStart and NextSlotCode and moves the query's cursor. On the master,
 * AutoLights checks the slot in play and the next one on each court. FollowTheTime does only the
 * following, and only with rows of today. HeldDisplay wraps every run that moves the cursor.
 */
#include "courts/BookingRecord.h"

#include "courts/AutoLights.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"

#include <algorithm>

namespace {

// The display repaints once, when the cursor has reached its place.
struct HeldDisplay {
    Dataset &query;
    // Controls are disabled here and enabled again in the destructor, so they come back even when
    // a step in between throws.
    explicit HeldDisplay(Dataset &q) : query(q) { query.disableControls(); }
    ~HeldDisplay() { query.enableControls(); }
    HeldDisplay(const HeldDisplay &) = delete;
    HeldDisplay &operator=(const HeldDisplay &) = delete;
};

}  // namespace

BookingRecord::BookingRecord(Station &station, SData &data, AutoLights &autoLights)
    : m_station(station), m_data(data), m_autoLights(autoLights)
{
}

int BookingRecord::SlotRowIndex(const std::vector<BookFileRow> &rows, int court, bool multiSOT, DateTime now)
{
    const int count = int(rows.size());
    if (count == 0)
        return -1;
    // The scan finds the first row that starts after `now` with a slot on this court, then steps
    // back one to the slot in play. With booked starts 17:00, 18:00 and 19:00 and `now` 18:30, it
    // stops at 19:00 and steps back to 18:00. Before every start it gives 0, and after all of them
    // the last row.
    int i = 0;
    while (i < count) {
        const BookFileRow &row = rows[std::size_t(i)];
        if (row.StartOn(court, multiSOT) > now && row.BookCode[court] >= 0)
            break;
        ++i;
    }
    i = std::max(0, i - 1);
    // When the row stepped back to has no slot on this court, the next row is used, if there is
    // one.
    if (rows[std::size_t(i)].BookCode[court] < 0 && i + 1 < count)
        ++i;
    return i;
}

std::optional<DateTime> BookingRecord::NextSlotStart(const std::vector<BookFileRow> &rows, int court, bool multiSOT,
                                                     DateTime now)
{
    // The first row in the list's order that starts after `now` and has a slot on this court.
    for (const BookFileRow &row : rows)
        if (row.StartOn(court, multiSOT) > now && row.BookCode[court] >= 0)
            return row.StartOn(court, multiSOT);
    return std::nullopt;
}

void BookingRecord::UpdateBookingRecord()
{
    if (m_station.terminating || !m_station.hasData())
        return;
    Dataset &query = m_data.BookingQuery();
    if (!query.isActive())
        return;
    const HeldDisplay held(query);
    const DateTime now = m_station.clock().now();
    const bool stampsMoved = m_data.notices().due(m_stampsRead, ChangeNotices::Topic::Stamps);
    const bool marksChanged = m_data.notices().due(m_bookingsRead, ChangeNotices::Topic::Bookings);
    // A change of day reads the rows again even when no notice came.
    if (stampsMoved || marksChanged || m_rowsDay != now.dayNumber()) {
        // The query is re-run before m_rows is read, so positions in m_rows are the query's
        // positions that setRecNo uses later.
        query.requery();
        m_rows = BookFileRow::ReadAll(query);
        m_rowsDay = now.dayNumber();
    }

    // The display first: a failing automatic session must not keep it from following the time.
    const std::vector<int> reached = followSlots(now);
    const int courts = int(reached.size()) - 1;

    if (m_station.isMaster) {
        for (int court = 1; court <= courts; ++court) {
            const int row = reached[std::size_t(court)];
            if (row < 0)
                continue;
            // Both the row in play and the one after it are checked on each pass; AutoLights
            // handles each slot only once, so repeats do nothing.
            m_autoLights.CheckAutoLights(m_rows[std::size_t(row)], court);
            if (row + 1 < int(m_rows.size()))
                m_autoLights.CheckAutoLights(m_rows[std::size_t(row) + 1], court);
        }
    }
}

void BookingRecord::FollowTheTime()
{
    if (m_station.terminating || !m_station.hasData())
        return;
    Dataset &query = m_data.BookingQuery();
    const DateTime now = m_station.clock().now();
    // Yesterday's rows say nothing of today's slots.
    if (!query.isActive() || m_rowsDay != now.dayNumber())
        return;
    const HeldDisplay held(query);
    followSlots(now);
}

std::vector<int> BookingRecord::followSlots(DateTime now)
{
    const bool multiSOT = m_station.parameters.MultiSOT;
    const int courts = std::min(int(m_station.courts.size()), BookFileRow::kCourts);
    // Index 0 is unused and -1 means no row. With no courts the vector holds one entry and the
    // loop does not run.
    std::vector<int> reached(std::size_t(std::max(courts, 0)) + 1, -1);
    for (int court = courts; court >= 1; --court) {
        const int row = SlotRowIndex(m_rows, court, multiSOT, now);
        reached[std::size_t(court)] = row;
        TCourts &record = m_station.courts[std::size_t(court - 1)];
        record.SlotCode = row < 0 ? -1 : m_rows[std::size_t(row)].BookCode[court];
        record.NextSlotStart = NextSlotStart(m_rows, court, multiSOT, now);
        // SlotRowIndex taken at the next start steps back onto the row starting then, and its code
        // on this court becomes NextSlotCode; with no next start the code is -1.
        record.NextSlotCode =
            record.NextSlotStart
                ? m_rows[std::size_t(SlotRowIndex(m_rows, court, multiSOT, *record.NextSlotStart))].BookCode[court]
                : -1;
    }
    if (!m_rows.empty()) {
        Dataset &query = m_data.BookingQuery();
        // The cursor goes to court 1's slot row (setRecNo counts from 1), with no row taken as the
        // first. It then moves the grid's rows less two further down: with 6 rows it sits 4 below
        // the slot, and since the grid keeps the cursor's row at the bottom, the slot shows second
        // from the top. With no row count wired, it does not move.
        query.setRecNo((courts >= 1 ? std::max(0, reached[1]) : 0) + 1);
        query.moveBy((m_hooks.CourtGridRows.wired() ? m_hooks.CourtGridRows() : 2) - 2);
    }
    return reached;
}
