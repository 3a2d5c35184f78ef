#pragma once

// Rounds to a number of decimals, halves away from zero. The value counts as the decimal number
// it stands for (to nine decimals), so 17.325, stored a hair below, still rounds to 17.33.
double RoundDecimal(double value, int decimals = 2);

// The decimal number a single-precision value stands for, as a double: 0.1f gives 0.1, not
// 0.100000001490116. Tariffs are kept as singles; money is computed from these values.
double SingleValue(float value);
