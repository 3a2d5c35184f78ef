#pragma once

#include "platform/DateTime.h"

#include <QString>

// The date (and time) written into file and folder names: "20260307", with the time
// "20260307-23h05". Used for the saved copies of compaction and the Excel exports.
QString DateFileName(bool withTime, DateTime when);

// The last `width` characters of thirty zeros followed by the decimal value: StrZero(7, 2) gives
// "07", StrZero(5, 4) gives "0005". A value wider than `width` keeps its last digits.
QString StrZero(int value, int width);
