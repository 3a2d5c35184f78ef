/*
 * Builds a member's short display name from the current row of a members dataset.
 */
#include "database/MemberName.h"

#include "database/Dataset.h"

QString GetMemberName(const Dataset &members)
{
    if (!members.isActive() || members.isEmpty())
        return QStringLiteral("?");
    // First name "Mary" and surname "Smith" give "M Smith". An empty first name leaves " Smith",
    // trimmed to "Smith". If both are empty the result is empty and becomes "?".
    const QString name = (members.fieldByName(QStringLiteral("First")).asString().left(1) + QLatin1Char(' ')
                          + members.fieldByName(QStringLiteral("Surname")).asString())
                             .trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}
