#pragma once

#include <QString>
#include <QtGlobal>

// Money as the club counts it: amounts are doubles rounded to whole cents with RoundDecimal
// (halves away from zero on the decimal value the double stands for, so 2.475 is 2.48 and
// -2.475 is -2.48, although the double holds 2.47499999...). Every comparison of amounts, every
// amount shown and every amount put to the database goes through these.

// An amount in whole cents.
qint64 AmountCents(double amount);

// The smallest amount that counts as at least `cents` whole cents: for every amount a,
// AmountCents(a) >= cents exactly when a >= CentsThreshold(cents). Lets a statement compare the
// stored doubles by the same rule, on either engine, without rounding in SQL.
double CentsThreshold(qint64 cents);

// Whether an amount is a whole number of cents as it stands (to a millionth of a cent, what a
// double's decimals leave over), before any rounding: an amount typed or read with a fraction of
// a cent is not one.
bool IsWholeCents(double amount);

// An amount as the program shows money: the currency format of the system's locale with two
// decimals, rounded as above.
QString CurrencyText(double amount);
