/*
 * Rounds doubles by their printed decimal digits rather than by binary arithmetic, and recovers a
 * float's shortest decimal reading as a double. RoundDecimal prints to at least nine decimals,
 * carries the kept digit string by hand, and parses it back.
 */
#include "platform/RoundDecimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {
constexpr int kCleanDecimals = 9;
}

double RoundDecimal(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Negative decimals round to tens, hundreds and so on by plain arithmetic: 1250 with -2 gives
    // floor(12.5 + 0.5) * 100 = 1300.
    if (decimals < 0) {
        const double p = std::pow(10.0, -decimals);
        return std::copysign(std::floor(std::fabs(value) / p + 0.5) * p, value);
    }
    // The value is taken as the decimal number it stands for: first to nine decimals, which
    // takes off the binary error of storing and multiplying decimals (17.325 is stored as
    // 17.3249999999999992894572642399; 0.35 * 0.9 gives 0.31499999999999995), then rounded on
    // its digits, halves away from zero.
    char buffer[512];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                                       std::chars_format::fixed, std::max(decimals, kCleanDecimals));
    if (written.ec != std::errc())
        return value;
    const std::string text(buffer, written.ptr);
    const std::size_t dot = text.find('.');
    const std::string whole = dot == std::string::npos ? text : text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // With nine or more decimals the printed fraction is no longer than asked for, so the value is
    // returned as it is.
    if (int(fraction.size()) <= decimals)
        return value;

    std::string digits = whole + fraction.substr(0, std::size_t(decimals));
    // The first dropped digit decides. 2.475 prints as 2.475000000, giving kept digits 247 and a
    // next digit of 5, so 248 is read back as 2.48.
    if (fraction[std::size_t(decimals)] >= '5') {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
                continue;
            }
            ++digits[i];
            break;
        }
        // When every digit carried, the loop ends at index 0 on a zero, so a leading 1 is added:
        // 9.995 gives 999, then 000, then 1000, which is 10.00.
        if (i == 0 && digits[0] == '0')
            digits.insert(digits.begin(), '1');
    }
    digits.insert(digits.size() - std::size_t(decimals), 1, '.');
    const double rounded = std::strtod(digits.c_str(), nullptr);
    // The sign was set aside for printing and is put back last, which makes halves round away from
    // zero.
    return value < 0 ? -rounded : rounded;
}

double SingleValue(float value)
{
    if (!std::isfinite(value))
        return double(value);
    char buffer[64];
    // The float is printed in its shortest round-trip form, so 0.1f prints as 0.1, which parses to
    // the double 0.1.
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (written.ec != std::errc())
        return double(value);
    double result = 0;
    const std::from_chars_result read = std::from_chars(buffer, written.ptr, result);
    return read.ec == std::errc() ? result : double(value);
}
