/*
 * Turns a court-usage row's session state into its cell colours. stateColour picks the colour, and
 * DrawUsageGrid puts it behind black text, or swaps the two for a selected cell; a state without a
 * colour yields none.
 */
#include "courts/UsageColours.h"

std::optional<QColor> UsageColours::stateColour(int active, const QColor &toolTipBase)
{
    switch (active) {
    case 0:
        return toolTipBase;
    case 1:
        return QColor(0x00, 0xFF, 0x00);  // lime
    case 2:
        return QColor(0xFF, 0xFF, 0xFF);  // white
    case 3:
        return QColor(0xFF, 0xFF, 0x00);  // yellow
    case 4:
        return QColor(0x00, 0xFF, 0xFF);  // aqua
    case 9:
        return QColor(0xFF, 0x00, 0xFF);  // fuchsia
    default:
        return std::nullopt;
    }
}

std::optional<UsageColours> UsageColours::DrawUsageGrid(int active, bool selected, const QColor &toolTipBase)
{
    const std::optional<QColor> colour = stateColour(active, toolTipBase);
    if (!colour)
        return std::nullopt;
    const QColor black(0, 0, 0);
    return selected ? UsageColours{*colour, black} : UsageColours{black, *colour};
}
