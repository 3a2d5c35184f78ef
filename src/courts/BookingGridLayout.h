#pragma once

#include "courts/SlotColour.h"
#include "database/ConfigRecords.h"

#include <QObject>
#include <QString>
#include <vector>

class Station;

// One column of the terminal booking window's slot grid.
struct BookingGridColumn {
    QString Title;
    QString FieldName;  // "STARTTIME" + n or "PLAYNAME_" + n
    int Width = 0;      // pixels
    bool Centred = false;
    SlotColour Colour = SlotColour::White;
    bool Fixed = false;  // stays in place when the grid scrolls sideways
    int Court = 0;       // the court the column belongs to; 0 for the shared start column
    bool operator==(const BookingGridColumn &) const = default;
};

// The columns of the booking window's grid, laid out from the courts and the start-time setting
// (SetupBookingGrid, at start-up). The booking window gives the grid's width and builds its
// columns from columns() whenever columnsChanged() arrives.
class BookingGridLayout : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartColumnWidth = 44;
    static constexpr int kMinimumNameWidth = 50;

    explicit BookingGridLayout(Station &station, QObject *parent = nullptr);

    // The grid's width in pixels (0 until the window gives it).
    void setGridWidth(int width) { m_width = width; }
    int gridWidth() const { return m_width; }

    // Lays the columns out again for the courts loaded now.
    void SetupBookingGrid();
    const std::vector<BookingGridColumn> &columns() const { return m_columns; }

    // The layout for NC = the number of courts and W = the grid's width. Courts alternate in
    // colour, odd courts on the info background, even ones white. With per-court start times each
    // court has a start column ("Start Time " + its name, width 44, centred) before its name
    // column; otherwise one fixed start column ("Start Time", "STARTTIME1", width 44, white) comes
    // first. A name column (the court's name, centred, "PLAYNAME_" + n) is (W - 50 - 44 x NC) / NC
    // pixels wide with per-court start times, else (W - 40 - 44) / NC, the fraction dropped and at
    // least 50. No courts: no columns.
    static std::vector<BookingGridColumn> columnsFor(const TParameters &parameters, const std::vector<TCourts> &courts,
                                                     int width);

Q_SIGNALS:
    void columnsChanged();

private:
    Station &m_station;
    int m_width = 0;
    std::vector<BookingGridColumn> m_columns;
};
