/*
 * Turns a door reader's card into a door-open request. The card's number is parsed, and the member
 * holding it is looked up in CLUBLIST through a read-only cursor of its own. AccessControl is then
 * called with the door's output.
 */
#include "devices/DoorCardReaders.h"

#include "database/Dataset.h"
#include "database/FilterExpr.h"
#include "database/SData.h"
#include "database/Station.h"

const QString DoorCardReaders::kSource = QStringLiteral("Serial");

DoorCardReaders::DoorCardReaders(Station &station, SData &data) : m_station(station), m_data(data) {}

QString DoorCardReaders::keyField() const
{
    // The loader gives one of the two names; anything else falls back to the member number.
    const QString field = m_station.parameters.MemberKeyField;
    return field.compare(QLatin1String("Access Number"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Access Number")
                                                                                   : QStringLiteral("Mem_No");
}

std::optional<DoorMember> DoorCardReaders::memberByCard(qint64 number) const
{
    Dataset members(m_data.ADOConnection(), QStringLiteral("CLUBLIST"));
    members.setReadOnly(true);
    members.setFilter(FilterExpr::eq(keyField(), number));
    members.setFiltered(true);
    members.open();
    if (members.isEmpty())
        return std::nullopt;
    return DoorMember::fromRow(members);
}

bool DoorCardReaders::HandleDoorCard(const TCardDetails &card)
{
    // Only ports assigned 2 to 4 are door readers; false leaves the card for the terminal.
    if (card.Assigned < 2 || card.Assigned > 4)
        return false;
    bool ok = false;
    const qint64 number = card.Number.toLongLong(&ok);
    // A card number that is not a whole number is still a door card, so true is returned with no
    // door opened.
    if (!ok)
        return true;
    const std::optional<DoorMember> member = memberByCard(number);
    if (member)
        m_hooks.AccessControl(kFirstDoorOutput + card.Assigned - 2, kSource, *member);
    return true;
}
