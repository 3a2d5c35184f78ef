#pragma once

#include <QColor>

// Colours as the club database stores them (PERIODS "Color", Setup "Player Information Color"):
// a 32-bit value 0x00BBGGRR with red in the low byte. A negative value names one of the window
// system's own colours rather than a mixture; it is shown as `systemColour`.
QColor ColorFromRef(qint64 value, const QColor &systemColour = QColor());
// The stored value of a colour: red in the low byte, then green, then blue.
int ColorToRef(const QColor &colour);
