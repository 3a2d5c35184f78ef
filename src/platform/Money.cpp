#include "platform/Money.h"

#include "platform/RoundDecimal.h"

#include <QLocale>
#include <cmath>

qint64 AmountCents(double amount)
{
    return std::llround(RoundDecimal(amount, 2) * 100.0);
}

double CentsThreshold(qint64 cents)
{
    // AmountCents never falls as the amount grows, so the first amount that reaches `cents` lies
    // between the amount of one cent less (which does not) and the amount of `cents` itself
    // (which does); halving that gap reaches two neighbouring doubles in some 60 steps.
    double below = double(cents - 1) / 100.0;
    double at = double(cents) / 100.0;
    while (AmountCents(below) >= cents)
        below -= 0.01;
    while (AmountCents(at) < cents)
        at += 0.01;
    while (std::nextafter(below, at) < at) {
        const double middle = below + (at - below) / 2.0;
        if (middle <= below || middle >= at)
            break;
        if (AmountCents(middle) >= cents)
            at = middle;
        else
            below = middle;
    }
    return at;
}

bool IsWholeCents(double amount)
{
    return std::fabs(amount * 100.0 - std::round(amount * 100.0)) <= 1e-6;
}

QString CurrencyText(double amount)
{
    const QLocale locale;
    return locale.toCurrencyString(RoundDecimal(amount, 2), locale.currencySymbol(), 2);
}
