#pragma once

#include <QColor>
#include <optional>

// The colours of court-usage rows (DrawUsageGrid), by the row's "Active" session state: the
// Court Usage grid of the data browser and the member form's usage grid share them. An
// unselected cell has black text on the state's colour, a selected cell text in that colour on
// black; a state without a colour keeps the grid's own colours.
struct UsageColours {
    QColor text;
    QColor background;

    // The state's colour: 0 pending the tool-tip background (`toolTipBase`), 1 active lime,
    // 2 complete white, 3 automatic lights yellow, 4 confirmed booking aqua, 9 cancelled
    // fuchsia; none for any other value.
    static std::optional<QColor> stateColour(int active, const QColor &toolTipBase);
    // The cell's colours, or none for a state without a colour.
    static std::optional<UsageColours> DrawUsageGrid(int active, bool selected, const QColor &toolTipBase);
};
