#pragma once

#include "courts/BookingGridLayout.h"

#include <QAbstractTableModel>
#include <vector>

class CourtBooking;
class Station;

// The booking window's grid over the slot rows of the shown date: a start-time column (one per
// court with per-court start times) and a name column per court, laid out by BookingGridLayout.
// Start times are coloured by the slot's code: the tariff period's colour for periods 1 to 5, the
// info background above them, and unreadable (button face on button face) for a restricted slot
// or a court without a slot in the row.
class BookingSheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    BookingSheetModel(Station &station, CourtBooking &booking, QObject *parent = nullptr);

    // Lays the columns out for a grid of this width.
    void setGridWidth(int width);
    const std::vector<BookingGridColumn> &columns() const { return m_columns; }
    // The court of a name column ("PLAYNAME_" + n); 0 for a start column.
    int nameColumnCourt(int column) const;
    // The rows were read again.
    void reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Station &m_station;
    CourtBooking &m_booking;
    std::vector<BookingGridColumn> m_columns;
};
