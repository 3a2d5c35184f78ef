/*
 * Any value above day 2 counts as deleted, and an invalid or null value never does. The Dataset
 * form reads DelDate from the current row.
 */
#include "database/DeletedMember.h"

#include "database/Dataset.h"

namespace {
constexpr double kLastNotDeletedDay = 2.0;  // 1900-01-01
}

bool DeletedMember(const QVariant &delDate)
{
    if (!delDate.isValid() || delDate.isNull())
        return false;
    return delDate.toDouble() > kLastNotDeletedDay;
}

bool DeletedMember(const Dataset &members)
{
    return DeletedMember(members.fieldByName(QStringLiteral("DelDate")).value());
}
