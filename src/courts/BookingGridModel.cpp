/*
 * Turns the rows of the booking query into painted rows for the court display. A reset or a cursor
 * move in the query runs followCursor, which puts the cursor's row at the bottom of the grid; a
 * changed row only emits changed. slotsAt reads each row through BookFileRow::ReadAt and keeps a
 * copy in m_lastRead, so when the database is away or a read throws, the copy read before is
 * painted instead. paintRow is static and decides every text and colour from the row, the
 * configuration and the time it is given.
 */
#include "courts/BookingGridModel.h"

#include "courts/AutoCodeBit.h"
#include "database/Dataset.h"
#include "database/Station.h"

#include <algorithm>

BookingGridModel::BookingGridModel(Station &station, Dataset &bookingQuery, QObject *parent)
    : QObject(parent), m_station(station), m_query(bookingQuery)
{
    // Unguarded: the query emits these inside its own calls, which get back what the slots throw,
    // as they get it from the query's event handlers.
    connect(&m_query, &Dataset::rowsReset, this, &BookingGridModel::followCursor);
    connect(&m_query, &Dataset::currentRowChanged, this, &BookingGridModel::followCursor);
    connect(&m_query, &Dataset::rowChanged, this, &BookingGridModel::changed);
}

void BookingGridModel::followCursor()
{
    // What the grids show stays where it is until the rows can be read again.
    if (!current()) {
        Q_EMIT changed();
        return;
    }
    int count = 0;
    int current = -1;
    if (m_query.isActive()) {
        // When the count or the position cannot be read, count stays 0 and current stays -1, so
        // the clamp below puts the top back at row 0.
        try {
            count = m_query.recordCount();
            // recNo counts from 1 and positions count from 0.
            current = m_query.recNo() - 1;
        } catch (const std::exception &) {
        }
    }
    if (current >= 0)
        m_topRow = current - m_rowCount + 1;
    // With 8 rows and 6 shown, the top is at most 2; with fewer rows than the grid shows, it is 0.
    m_topRow = std::clamp(m_topRow, 0, std::max(0, count - m_rowCount));
    Q_EMIT changed();
}

void BookingGridModel::setRowCount(int rows)
{
    // A count below 1 is raised to 1. An unchanged count does nothing, and a new one places the
    // top again.
    rows = std::max(1, rows);
    if (rows == m_rowCount)
        return;
    m_rowCount = rows;
    followCursor();
}

bool BookingGridModel::CanPaint() const
{
    // Kept copies are painted only while the database is away; while it is there, a closed query
    // paints nothing.
    return m_station.dataInitialised && !m_station.UserInterfaceLocked
           && (m_query.isActive() || (!current() && !m_lastRead.empty()));
}

bool BookingGridModel::current() const
{
    return !m_station.databaseAway();
}

std::optional<BookFileRow> BookingGridModel::slotsAt(int position) const
{
    if (current() && m_query.isActive()) {
        try {
            std::optional<BookFileRow> slots = BookFileRow::ReadAt(m_query, position);
            // Each successful read replaces the kept copy, and a position that no longer exists is
            // dropped, so a shorter query does not leave old rows showing past its end.
            if (slots)
                m_lastRead[position] = *slots;
            else
                m_lastRead.erase(position);
            return slots;
        } catch (const std::exception &) {
            // Not readable just now: what was read before.
        }
    }
    const auto kept = m_lastRead.find(position);
    if (kept == m_lastRead.end())
        return std::nullopt;
    return kept->second;
}

std::vector<BookingGridModel::Row> BookingGridModel::visibleRows() const
{
    std::vector<Row> rows;
    if (!CanPaint())
        return rows;
    const int top = topRow();
    // Stops at the first position with no row, so a query shorter than the grid paints fewer rows.
    for (int position = top; position < top + m_rowCount; ++position) {
        std::optional<Row> row = CourtsDBCtrlGridPaintPanel(position);
        if (!row)
            break;
        rows.push_back(*row);
    }
    return rows;
}

std::optional<BookingGridModel::Row> BookingGridModel::CourtsDBCtrlGridPaintPanel(int position) const
{
    if (!CanPaint())
        return std::nullopt;
    const std::optional<BookFileRow> slots = slotsAt(position);
    if (!slots)
        return std::nullopt;
    Row row = paintRow(*slots, m_station.parameters, m_station.courts, m_station.periods, m_station.clock().now());
    row.Position = position;
    return row;
}

BookingGridModel::Row BookingGridModel::paintRow(const BookFileRow &slots, const TParameters &parameters,
                                                 const std::vector<TCourts> &courts,
                                                 const PeriodArray<TPeriods> &periods, DateTime now)
{
    const bool multiSOT = parameters.MultiSOT;
    // Texts are filled only for rows of the day of `now`; a row of another day gets colours but
    // empty texts.
    const bool today = slots.Date.dayNumber() == now.dayNumber();
    const int courtsInUse = std::min(parameters.NoOfCourts, int(courts.size()));
    auto periodOf = [&periods](int code) -> const TPeriods * {
        // A code IsTariffPeriod rejects, such as 0 (restricted) or a negative one, has no period
        // and so no period colour.
        return IsTariffPeriod(code) ? &periods[code] : nullptr;
    };

    Row row;
    IndexedArray<bool, 1, 2> groupHasSlot{};
    for (int n = 1; n <= BookFileRow::kCourts; ++n) {
        CourtSlot &cell = row.Courts[n];
        // Courts 1 to 5 belong to the upper half and courts 6 to 10 to the lower.
        const int group = n <= 5 ? 1 : 2;
        const DateTime start = slots.StartOn(n, multiSOT);
        const int code = slots.BookCode[n];

        if (today && code >= 0) {
            cell.TimeText = start.toHHMM();
            cell.PlayerText = slots.PlayName[n].left(kPlayerTextLength);
            // Each slot overwrites the half's time, so the half shows the time of its
            // highest-numbered court that has a slot.
            row.GroupTime[group] = cell.TimeText;
            groupHasSlot[group] = true;
        }

        // A court beyond the loaded list gets duration 0, so it can never be current.
        const int duration = n <= int(courts.size()) ? courts[std::size_t(n - 1)].DefaultDuration : 0;
        // A slot is current from its start up to, but not including, its start plus the duration:
        // with an 18:00 start and 60 minutes, 18:00 is current and 19:00 is not. Courts beyond
        // NoOfCourts never are.
        cell.Current = code >= 0 && n <= courtsInUse && now >= start && now < start.addMinutes(duration);
        if (cell.Current) {
            cell.TimeBackground = {SlotColour::Navy};
            cell.PlayerBackground = {SlotColour::Navy};
            cell.TimeFont = {SlotColour::White};
            cell.PlayerFont = {SlotColour::Aqua};
            row.GroupCurrent[group] = true;
        } else {
            cell.PlayerBackground = {SlotColour::ButtonFace};
            cell.PlayerFont = {SlotColour::Navy};
            const TPeriods *period = periodOf(code);
            cell.TimeBackground = period ? SlotSwatch::period(period->Color) : SlotSwatch{SlotColour::ButtonFace};
            cell.TimeFont = {SlotColour::Navy};
        }
        // In this order, so the last that applies wins.
        const int flags = slots.AutoCode[n];
        if (HasAutoCodeBit(flags, TAutoCodeBit::TerminalSession))
            cell.PlayerFont = {cell.Current ? SlotColour::LightPink : SlotColour::Purple};
        if (HasAutoCodeBit(flags, TAutoCodeBit::ConfirmedAtTerminal))
            cell.PlayerFont = {cell.Current ? SlotColour::Lime : SlotColour::Green};
        if (HasAutoCodeBit(flags, TAutoCodeBit::AutoLightsWanted))
            cell.PlayerFont = {cell.Current ? SlotColour::White : SlotColour::Black};
    }

    // Both halves show the period of the row's first court.
    const int code = slots.BookCode[1];
    for (int group = 1; group <= 2; ++group) {
        PeriodPanel &panel = row.Period[group];
        // A half with no slot today, or a row of another day, keeps an empty panel.
        if (!today || !groupHasSlot[group])
            continue;
        if (const TPeriods *period = periodOf(code)) {
            panel.Background = SlotSwatch::period(period->Color);
            // Without per-court start times only the first letter of the period's description
            // fits.
            panel.Text = multiSOT ? period->Descript : period->Descript.left(1);
        } else if (code == 0) {
            panel.Background = {SlotColour::Grey};
            panel.Text = multiSOT ? QStringLiteral("RESTRICT") : QStringLiteral("R");
        }
    }
    return row;
}
