#include "office/MemberRow.h"

#include "database/Dataset.h"

std::pair<QString, QString> GetMemberDetails(const Dataset &members)
{
    if (!members.isActive() || members.isEmpty())
        return {};
    return {members.fieldByName(QStringLiteral("Type")).asString().trimmed(),
            members.fieldByName(QStringLiteral("Sex")).asString()};
}

int GetMemberNumber(const Dataset &members)
{
    if (!members.isActive() || members.isEmpty())
        return 0;
    return members.fieldByName(QStringLiteral("Mem_No")).asInt();
}
