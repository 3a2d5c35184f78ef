/*
 * Builds the booking window's grid columns from the station's parameters, its court list and the
 * width stored by setGridWidth. SetupBookingGrid stores the result and emits columnsChanged so the
 * window rebuilds its grid. Setting the width does not lay the columns out again, so it takes
 * effect at the next SetupBookingGrid. The layout itself is the static columnsFor, which depends
 * only on its arguments.
 */
#include "courts/BookingGridLayout.h"

#include "database/Station.h"

#include <algorithm>

BookingGridLayout::BookingGridLayout(Station &station, QObject *parent) : QObject(parent), m_station(station) {}

void BookingGridLayout::SetupBookingGrid()
{
    m_columns = columnsFor(m_station.parameters, m_station.courts, m_width);
    Q_EMIT columnsChanged();
}

std::vector<BookingGridColumn> BookingGridLayout::columnsFor(const TParameters &parameters,
                                                             const std::vector<TCourts> &courts, int width)
{
    std::vector<BookingGridColumn> columns;
    // Capped by NoOfCourts, the courts loaded and 10, so a setting larger than the court list
    // never indexes past it.
    const int count = std::min({parameters.NoOfCourts, int(courts.size()), 10});
    if (count < 1)
        return columns;
    const bool multiSOT = parameters.MultiSOT;
    // Width 800 with five courts gives (800 - 40 - 44) / 5 = 143 without per-court start times,
    // and (800 - 50 - 220) / 5 = 106 with them; at width 200 the result is negative, so 50 is
    // used.
    const int nameWidth = std::max(kMinimumNameWidth, multiSOT ? (width - 50 - kStartColumnWidth * count) / count
                                                               : (width - 40 - kStartColumnWidth) / count);
    if (!multiSOT)
        columns.push_back({QStringLiteral("Start Time"), QStringLiteral("STARTTIME1"), kStartColumnWidth, false,
                           SlotColour::White, true, 0});
    for (int court = 1; court <= count; ++court) {
        const QString &name = courts[std::size_t(court - 1)].CourtDesc;
        const SlotColour colour = court % 2 == 1 ? SlotColour::InfoBackground : SlotColour::White;
        if (multiSOT)
            columns.push_back({QStringLiteral("Start Time ") + name,
                               QStringLiteral("STARTTIME") + QString::number(court), kStartColumnWidth, true, colour,
                               false, court});
        columns.push_back(
            {name, QStringLiteral("PLAYNAME_") + QString::number(court), nameWidth, true, colour, false, court});
    }
    return columns;
}
