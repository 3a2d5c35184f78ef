#pragma once

#include "courts/BookFileRow.h"
#include "courts/SlotColour.h"
#include "database/ConfigRecords.h"

#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <vector>

class Dataset;
class Station;

// What the main window's court display paints of today's booking slots: the rows of its two
// booking grids (courts 1 to 5 above, 6 to 10 below) over the data module's BookingQuery. Each
// row gives, per court, the texts and colours of its time panel and player panel, and per half
// its time panel and period panel. The court display paints visibleRows() whenever changed()
// arrives; this is the one place that decides how a slot looks.
class BookingGridModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPlayerTextLength = 16;

    // One court's play-time panel in one row (Time1Panel / Player1Panel ...).
    struct CourtSlot {
        QString TimeText;    // "HH:MM"
        QString PlayerText;  // the first 16 characters of the booked name
        SlotSwatch TimeBackground;
        SlotSwatch TimeFont;
        SlotSwatch PlayerBackground;
        SlotSwatch PlayerFont;
        bool Current = false;  // the slot is being played now
        bool operator==(const CourtSlot &) const = default;
    };
    // A half's period panel (Period1to5Panel, Period6to10Panel).
    struct PeriodPanel {
        QString Text;
        SlotSwatch Background;
        bool operator==(const PeriodPanel &) const = default;
    };
    struct Row {
        int Position = -1;  // the row in today's booking query
        IndexedArray<CourtSlot, 1, BookFileRow::kCourts> Courts;
        IndexedArray<QString, 1, 2> GroupTime;    // Time1to5Panel, Time6to10Panel
        IndexedArray<bool, 1, 2> GroupCurrent{};  // a court of the half is being played
        IndexedArray<PeriodPanel, 1, 2> Period;   // Period1to5Panel, Period6to10Panel
        bool operator==(const Row &) const = default;
    };

    // `bookingQuery` is the data module's BookingQuery (today's BOOKFILE rows).
    BookingGridModel(Station &station, Dataset &bookingQuery, QObject *parent = nullptr);

    // The rows each grid shows (SetupMainGrid), at least 1.
    void setRowCount(int rows);
    int rowCount() const { return m_rowCount; }

    // The first row shown. UpdateBookingRecord puts the query's cursor the grid's rows less two
    // after the current slot, and the grids keep the cursor's row at the bottom, so the current
    // slot shows second from the top whatever the grids showed before (a resize included).
    int topRow() const { return m_topRow; }

    // Nothing is painted before the configuration is loaded, while a long routine holds the
    // interface or while the booking query is closed and nothing was read from it before.
    bool CanPaint() const;
    // Whether the rows are read from the club database now. While it is not there for the
    // station (Station::databaseAway) the grids show the rows as they were last read, following
    // the time, marked as not current.
    bool current() const;

    // The rows the grids show now, from topRow(); none when nothing can be painted.
    std::vector<Row> visibleRows() const;
    // One row of the booking query, painted (CourtsDBCtrlGridPaintPanel); none when nothing can
    // be painted or there is no such row.
    std::optional<Row> CourtsDBCtrlGridPaintPanel(int position) const;

    // How one slot row paints at `now`.
    static Row paintRow(const BookFileRow &row, const TParameters &parameters, const std::vector<TCourts> &courts,
                        const PeriodArray<TPeriods> &periods, DateTime now);

Q_SIGNALS:
    // The slots or the rows shown changed: paint again.
    void changed();

private:
    Station &m_station;
    Dataset &m_query;
    void followCursor();
    std::optional<BookFileRow> slotsAt(int position) const;
    // The slot rows last read, by their position in the query; shown while the database is away.
    mutable std::map<int, BookFileRow> m_lastRead;

    int m_rowCount = 1;
    int m_topRow = 0;
};
