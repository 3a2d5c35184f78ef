/*
 * Converts between QColor and the stored red-low-byte integer; values outside 0..0xFFFFFF give the
 * fallback colour.
 */
#include "platform/ColorRef.h"

QColor ColorFromRef(qint64 value, const QColor &systemColour)
{
    if (value < 0 || value > 0xFFFFFF)
        return systemColour;
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

int ColorToRef(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16);
}
