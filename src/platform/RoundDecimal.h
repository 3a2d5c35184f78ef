#pragma once

// Rounds to a number of decimals, halves away from zero.
double RoundDecimal(double value, int decimals = 2);
