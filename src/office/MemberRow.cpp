/*
 * Reads the category code, gender and member number from a member cursor's current row.
 */
#include "office/MemberRow.h"

#include "database/Dataset.h"
#include "database/SchemaNames.h"

std::pair<QString, QString> GetMemberDetails(const Dataset &members)
{
    if (!members.isActive() || members.isEmpty())
        return {};
    // Only the category code is trimmed; the gender is returned as stored.
    return {members.fieldByName(Fld::Type).asString().trimmed(), members.fieldByName(Fld::Sex).asString()};
}

int GetMemberNumber(const Dataset &members)
{
    if (!members.isActive() || members.isEmpty())
        return 0;
    return members.fieldByName(Fld::Mem_No).asInt();
}
