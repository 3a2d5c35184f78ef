#pragma once

// Where the court display places its columns and booking rows (SetupMainGrid, SetPanelTops).
// The display has two halves, courts 1 to 5 on top and 6 to 10 below; the lower half shows only
// from 6 courts on. Each half has a heading row of court panels, a row of court state panels and
// the booking rows of today; in every row a time and a period column come first (70 pixels),
// then one column per court, 7 pixels apart.
struct CourtDisplayLayout {
    static constexpr int kFirstLeft = 70;  // the left of the first court's column
    static constexpr int kColumnGap = 7;
    static constexpr int kReservedWidth = 100;  // the time and period columns and the margins
    static constexpr int kPixelsPerRow = 40;    // the rows a half offers: its height / 40, less one
    static constexpr int kCourtsPerHalf = 5;

    int noOfCourts = 0;
    bool lowerVisible = false;  // courts 6 to 10 are shown
    int columns = 0;            // court columns of a half: min(courts, 5)
    int columnWidth = 0;
    int rows = 1;  // booking rows of each half, at least one

    // The layout for the number of courts and the size of the upper half. No courts: the
    // layout is left as it was (`previous`).
    static CourtDisplayLayout SetupMainGrid(int noOfCourts, int upperHalfWidth, int upperHalfHeight,
                                            const CourtDisplayLayout &previous);
    static CourtDisplayLayout SetupMainGrid(int noOfCourts, int upperHalfWidth, int upperHalfHeight)
    {
        return SetupMainGrid(noOfCourts, upperHalfWidth, upperHalfHeight, CourtDisplayLayout());
    }

    // The position of a court in its half (1 to 5) and its column's left edge.
    static int positionOf(int court) { return (court - 1) % kCourtsPerHalf + 1; }
    int left(int court) const { return kFirstLeft + (positionOf(court) - 1) * (columnWidth + kColumnGap); }

    // The top of the time, period and play-time panels inside a booking row: the row's spare
    // height shared above and below the time panel, never negative.
    static int panelTop(int rowHeight, int timePanelHeight);
    // The height of one booking row of a grid.
    int rowHeight(int gridHeight) const { return rows > 0 ? gridHeight / rows : gridHeight; }
};
