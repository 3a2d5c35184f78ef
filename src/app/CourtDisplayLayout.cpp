/*
 * Derives the court display's rows and column sizes from the court count and the size of the upper
 * half.
 */
#include "app/CourtDisplayLayout.h"

#include <algorithm>

CourtDisplayLayout CourtDisplayLayout::SetupMainGrid(int noOfCourts, int upperHalfWidth, int upperHalfHeight,
                                                     const CourtDisplayLayout &previous)
{
    if (noOfCourts <= 0)
        return previous;
    CourtDisplayLayout layout;
    layout.noOfCourts = noOfCourts;
    layout.lowerVisible = noOfCourts >= 6;
    // The row count is at least 1. A height of 200 gives 200 / 40 - 1 = 4 rows, and a height of 60
    // gives 0, which is raised to 1.
    layout.rows = std::max(1, upperHalfHeight / kPixelsPerRow - 1);
    layout.columns = std::min(noOfCourts, kCourtsPerHalf);
    // For a width of 600 with 5 columns: (600 - 100 - 4 × 7) / 5 = 472 / 5, which truncates to 94.
    layout.columnWidth =
        std::max(0, (upperHalfWidth - kReservedWidth - (layout.columns - 1) * kColumnGap) / layout.columns);
    return layout;
}

int CourtDisplayLayout::panelTop(int rowHeight, int timePanelHeight)
{
    return std::max(0, (rowHeight - timePanelHeight) / 2);
}
