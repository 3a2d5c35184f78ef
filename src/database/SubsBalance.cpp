/*
 * Sums a member row's rounded money fields into its balance, rounded again to cents.
 */
#include "database/SubsBalance.h"

#include "database/Dataset.h"
#include "database/Levies.h"
#include "database/SchemaNames.h"
#include "platform/RoundDecimal.h"

double SubsBalance(const Dataset &members)
{
    auto v = [&members](const QString &name) { return RoundDecimal(members.fieldByName(name).asDouble(), 2); };
    double balance = v(Fld::SubsOut) + v(Fld::PayOut);
    // Levy n adds PayMiscn and subtracts InvMiscn; n = 2 reads PayMisc2 and InvMisc2.
    for (int n = 1; n <= kLevies; ++n)
        balance += -v(QStringLiteral("InvMisc%1").arg(n)) + v(QStringLiteral("PayMisc%1").arg(n));
    balance -= v(Fld::Interest);
    return RoundDecimal(balance, 2);
}
