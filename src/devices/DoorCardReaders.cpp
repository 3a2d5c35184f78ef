#include "devices/DoorCardReaders.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"

const QString DoorCardReaders::kSource = QStringLiteral("Serial");

DoorCardReaders::DoorCardReaders(Station &station, SData &data) : m_station(station), m_data(data) {}

QString DoorCardReaders::keyField() const
{
    // The loader gives one of the two names; anything else falls back to the member number.
    const QString field = m_station.parameters.MemberKeyField;
    return field.compare(QLatin1String("Access Number"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("Access Number")
               : QStringLiteral("Mem_No");
}

bool DoorCardReaders::HandleDoorCard(const TCardDetails &card)
{
    if (card.Assigned < 2 || card.Assigned > 4)
        return false;
    bool ok = false;
    const qlonglong number = card.Number.toLongLong(&ok);
    if (card.Number.isEmpty() || !ok)
        return true;

    Dataset &members = m_data.ClublistTable();
    if (!members.isActive())
        return true;
    const Dataset::Bookmark remembered = members.bookmark();
    if (!members.locate(keyField(), QVariant(number)))
        return true;   // an unknown card opens nothing
    const auto back = [&] {
        if (remembered.valid && members.bookmarkValid(remembered))
            members.gotoBookmark(remembered);
    };
    try {
        if (AccessControl)
            AccessControl(kFirstDoorOutput + card.Assigned - 2, kSource);
    } catch (...) {
        back();
        throw;
    }
    back();
    return true;
}
