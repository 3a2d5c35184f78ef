#pragma once

#include <QColor>
#include <QPalette>

// The colours of the booking grids: named colours, the system's button face and info background,
// and a tariff period's own colour (PERIODS "Color": red in the low byte, then green, then blue).
enum class SlotColour {
    ButtonFace,
    InfoBackground,
    White,
    Navy,
    Aqua,
    Purple,
    LightPink,
    Green,
    Lime,
    Black,
    Grey,
    Period
};

struct SlotSwatch {
    SlotColour Colour = SlotColour::ButtonFace;
    int PeriodColor = 0;  // the stored colour, for SlotColour::Period
    bool operator==(const SlotSwatch &) const = default;

    static SlotSwatch period(int storedColour) { return {SlotColour::Period, storedColour}; }

    // The colour to paint with; the system colours come from the palette.
    QColor toQColor(const QPalette &palette = QPalette()) const
    {
        switch (Colour) {
        case SlotColour::ButtonFace:
            return palette.color(QPalette::Button);
        case SlotColour::InfoBackground:
            return palette.color(QPalette::ToolTipBase);
        case SlotColour::White:
            return QColor(255, 255, 255);
        case SlotColour::Navy:
            return QColor(0, 0, 128);
        case SlotColour::Aqua:
            return QColor(0, 255, 255);
        case SlotColour::Purple:
            return QColor(128, 0, 128);
        case SlotColour::LightPink:
            return QColor(255, 160, 255);
        case SlotColour::Green:
            return QColor(0, 128, 0);
        case SlotColour::Lime:
            return QColor(0, 255, 0);
        case SlotColour::Black:
            return QColor(0, 0, 0);
        case SlotColour::Grey:
            return QColor(128, 128, 128);
        case SlotColour::Period:
            return QColor(PeriodColor & 0xFF, (PeriodColor >> 8) & 0xFF, (PeriodColor >> 16) & 0xFF);
        }
        return {};
    }
};
