#pragma once

#include "platform/IndexedArray.h"

// The courts a club can have, numbered 1 to kMaxCourts: the COURTS rows, Setup's "NOOFCOURT",
// the column groups of a BOOKFILE and a BOOKTIME row, the court display's panels. A club uses the
// first "NOOFCOURT" of them.
inline constexpr int kMaxCourts = 10;

// Values kept per court, indexed 1 to kMaxCourts; any other index throws IndexOutOfRange.
template <typename T>
using CourtArray = IndexedArray<T, 1, kMaxCourts>;
