#include "platform/RoundDecimal.h"

#include <cmath>

double RoundDecimal(double value, int decimals)
{
    // Whole part plus one when the fraction is at least a half, on the magnitude, in extended
    // precision; so halves go away from zero.
    const long double sign = value < 0 ? -1.0L : 1.0L;
    const long double p = std::pow(10.0L, decimals);
    const long double v = std::fabs(static_cast<long double>(value)) * p;
    const long double whole = std::floor(v);
    const long double frac = v - whole;
    const long double r = (whole + std::floor(2.0L * frac)) / p;
    return static_cast<double>(sign * r);
}
