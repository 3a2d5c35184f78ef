#include "platform/Money.h"
#include "platform/RoundDecimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Halves of a cent that a double (or a single-precision setting) holds a hair below or above,
// and the whole cents each stands for.
struct Awkward {
    double amount;
    qint64 cents;
};
const Awkward kAwkward[] = {{2.475, 248},
                            {-2.475, -248},
                            {17.325, 1733},
                            {-17.325, -1733},
                            {1.005, 101},
                            {2.675, 268},
                            {0.125, 13},
                            {0.35 * 0.9, 32},
                            {99.995, 10000},
                            {1234567.895, 123456790},
                            {12.3449, 1234},
                            {-0.004, 0},
                            {0.0, 0},
                            {SingleValue(2.475f), 248},
                            {SingleValue(17.325f), 1733}};

}  // namespace

TEST(Money, WholeCentsAndTheShownAmountFollowTheDecimalValue)
{
    for (const Awkward &a : kAwkward) {
        SCOPED_TRACE(a.amount);
        EXPECT_EQ(AmountCents(a.amount), a.cents);
        // The text shows the same cents as the amount rounded, whatever the locale's format.
        EXPECT_EQ(CurrencyText(a.amount), CurrencyText(double(a.cents) / 100.0));
    }
    EXPECT_NE(CurrencyText(17.325), CurrencyText(17.32));
}

TEST(Money, TheCentsThresholdSplitsTheAmountsExactlyWhereTheirCentsDo)
{
    // For each amount of cents: the threshold reaches them, the double just below it does not.
    for (qint64 cents : {qint64(248), qint64(-248), qint64(1733), qint64(-1733), qint64(0), qint64(1), qint64(-1),
                         qint64(10000), qint64(123456790)}) {
        SCOPED_TRACE(cents);
        const double threshold = CentsThreshold(cents);
        EXPECT_GE(AmountCents(threshold), cents);
        EXPECT_LT(AmountCents(std::nextafter(threshold, -std::numeric_limits<double>::infinity())), cents);
    }
    // The half cent the binary double holds below 17.325 counts as 17.33.
    EXPECT_LE(CentsThreshold(1733), 17.325);
    EXPECT_GT(CentsThreshold(1733), 17.3249);
}

TEST(Money, WholeCentsAreTheAmountsWithoutAFractionOfACent)
{
    // A sum whose double is a hair off its cents is whole; a tenth of a cent is not.
    for (double amount : {12.34, -3.07, 0.1 + 0.2, 0.0, 1234567.89, double(SingleValue(2.47f))}) {
        SCOPED_TRACE(amount);
        EXPECT_TRUE(IsWholeCents(amount));
    }
    for (double amount : {12.345, -3.071, 0.001, 2.475}) {
        SCOPED_TRACE(amount);
        EXPECT_FALSE(IsWholeCents(amount));
    }
}
