/*
 * Maps each court panel colour to a QColor: ButtonFace and InfoBackground take palette roles, and
 * the other named colours have fixed RGB values.
 */
#pragma once

// The screen colour of a court panel's colour name; the system colours follow the palette.

#include "courts/CourtPanelsModel.h"

#include <QColor>
#include <QPalette>

inline QColor panelColour(CourtPanelsModel::Colour colour, const QPalette &palette)
{
    switch (colour) {
    case CourtPanelsModel::Colour::ButtonFace:
        return palette.color(QPalette::Button);
    case CourtPanelsModel::Colour::InfoBackground:
        return palette.color(QPalette::ToolTipBase);
    case CourtPanelsModel::Colour::Yellow:
        return QColor(0xFF, 0xFF, 0x00);
    case CourtPanelsModel::Colour::Red:
        return QColor(0xFF, 0x00, 0x00);
    case CourtPanelsModel::Colour::Lime:
        return QColor(0x00, 0xFF, 0x00);
    case CourtPanelsModel::Colour::Blue:
        return QColor(0x00, 0x00, 0xFF);
    case CourtPanelsModel::Colour::Green:
        return QColor(0x00, 0x80, 0x00);
    }
    // A value outside the listed colours falls back to the palette's button colour.
    return palette.color(QPalette::Button);
}
