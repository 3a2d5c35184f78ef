/*
 * Serves the booking grid's cells from the slot rows held by CourtBooking, with columns that
 * BookingGridLayout computes from the station's parameters, its courts and the grid width. data()
 * first decides whether a cell is a name column (its field starts with PLAYNAME) or a start-time
 * column, then takes that court's entry from the row. setGridWidth and reload both reset the whole
 * model, so an attached view asks again for the row count, the column count and every cell.
 */
#include "terminal/ui/BookingSheetModel.h"

#include "courts/SlotColour.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "terminal/CourtBooking.h"

BookingSheetModel::BookingSheetModel(Station &station, CourtBooking &booking, QObject *parent)
    : QAbstractTableModel(parent), m_station(station), m_booking(booking)
{
}

void BookingSheetModel::setGridWidth(int width)
{
    beginResetModel();
    // The column count can change with the width, so the new columns are set between the begin and
    // end of the reset.
    m_columns = BookingGridLayout::columnsFor(m_station.parameters, m_station.courts, width);
    endResetModel();
}

int BookingSheetModel::nameColumnCourt(int column) const
{
    if (column < 0 || column >= int(m_columns.size()))
        return 0;
    const BookingGridColumn &c = m_columns[std::size_t(column)];
    // Any other field, and any column outside the layout, gives 0. That 0 is how data() and the
    // booking form tell start columns from name columns.
    return c.FieldName.startsWith(QLatin1String("PLAYNAME"), Qt::CaseInsensitive) ? c.Court : 0;
}

void BookingSheetModel::reload()
{
    // The rows live in CourtBooking, so a reset with no change of state is enough to make the view
    // read them again.
    beginResetModel();
    endResetModel();
}

int BookingSheetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_booking.rows().size());
}

int BookingSheetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant BookingSheetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_booking.rows().size()) || index.column() >= int(m_columns.size()))
        return {};
    const BookFileRow &row = m_booking.rows()[std::size_t(index.row())];
    const BookingGridColumn &column = m_columns[std::size_t(index.column())];
    // A column with no court of its own (Court 0) reads court 1's entry in the row.
    const int court = column.Court > 0 ? column.Court : 1;
    const bool startColumn = nameColumnCourt(index.column()) == 0;

    if (role == Qt::DisplayRole)
        return startColumn ? row.StartTime[court].toHHMM() : row.PlayName[court];
    if (role == Qt::TextAlignmentRole)
        return column.Centred ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return {};
    if (!startColumn)
        return role == Qt::BackgroundRole ? QVariant(SlotSwatch{column.Colour}.toQColor()) : QVariant();

    const int code = row.BookCode[court];
    // Code 0 or below gives text and background the same colour, so the start time cannot be read.
    if (code <= 0)
        return SlotSwatch{SlotColour::ButtonFace}.toQColor();  // text and background alike
    // A booked start cell gets no foreground of its own, so the view's default text colour
    // applies.
    if (role == Qt::ForegroundRole)
        return {};
    if (IsTariffPeriod(code))
        return SlotSwatch::period(m_station.periods[code].Color).toQColor();
    return SlotSwatch{SlotColour::InfoBackground}.toQColor();
}

QVariant BookingSheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole) {
        // The narrow start-time columns show their title a word a line.
        const BookingGridColumn &column = m_columns[std::size_t(section)];
        const bool startColumn = column.FieldName.startsWith(QLatin1String("STARTTIME"), Qt::CaseInsensitive);
        // For example, a title of "Start Time" becomes "Start\nTime". Every other header keeps its
        // title unchanged.
        return startColumn ? QString(column.Title).replace(u' ', u'\n') : column.Title;
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignCenter);
    return {};
}
