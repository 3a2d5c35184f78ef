#pragma once

#include "platform/IndexedArray.h"

#include <stdexcept>
#include <string>

// The club's tariff periods. PERIODS holds the fixed rows 1 to kTariffPeriods, and every value
// kept per period (the courts' tariffs and fees, the access, quotas and visitor rules of members
// and categories, Setup's weekly quotas) is numbered the same way.
//
// A booking slot's code is a tariff period, 0 for a restricted slot, or below 0 for a court
// without a slot in the row. A code above the periods is undefined (a slot written from outside,
// or by hand): nothing is priced, allowed, charged or counted at it, and what meets one is
// refused and says so.
inline constexpr int kTariffPeriods = 5;

constexpr bool IsTariffPeriod(int code)
{
    return code >= 1 && code <= kTariffPeriods;
}

constexpr bool IsUndefinedPeriod(int code)
{
    return code > kTariffPeriods;
}

// A period met where a tariff period is needed that is none of them.
class UndefinedTariffPeriod : public std::out_of_range {
public:
    explicit UndefinedTariffPeriod(int period, int first = 1, int last = kTariffPeriods)
        : std::out_of_range("Undefined tariff period " + std::to_string(period) + " (the periods are "
                            + std::to_string(first) + " to " + std::to_string(last) + ")"),
          m_period(period)
    {
    }
    int period() const { return m_period; }

private:
    int m_period;
};

// Values kept per tariff period, indexed 1 to kTariffPeriods; any other index throws
// UndefinedTariffPeriod.
template <typename T>
using PeriodArray = IndexedArray<T, 1, kTariffPeriods, UndefinedTariffPeriod>;
