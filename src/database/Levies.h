#pragma once

#include "platform/IndexedArray.h"

// The club's levies: the charges of a membership beside its subscription, named in Setup
// ("MISCDESC1".."MISCDESC6"). Every value kept per levy (Setup's PRORATA, NEW, ANNUAL and
// DISCOUNT flags, a category's "GenLevy", a member's "InvMisc" and "PayMisc", the pay types of
// their ledger rows) is numbered 1 to kLevies.
inline constexpr int kLevies = 6;

// Values kept per levy, indexed 1 to kLevies; any other index throws IndexOutOfRange.
template <typename T>
using LevyArray = IndexedArray<T, 1, kLevies>;
