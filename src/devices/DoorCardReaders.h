#pragma once

#include "devices/CardDetails.h"

#include <QString>
#include <functional>

class SData;
class Station;

// The cards of the door readers (a port whose "Assigned" is 2, 3 or 4 serves door A, B or C):
// a card of a known member asks the door to open for him. The member is the one whose key field
// ("Mem_No", or "Access Number" when the club uses access numbers) equals the card's number; a
// card nobody has does nothing.
class DoorCardReaders {
public:
    static constexpr int kFirstDoorOutput = 25;   // door A; B and C follow
    static const QString kSource;                 // "Serial"

    DoorCardReaders(Station &station, SData &data);

    // Asks the door output (25 to 27) to open for the member that is the current row of the
    // member table (ClublistTable), on behalf of the source.
    std::function<void(int output, const QString &source)> AccessControl;

    // A card of a door reader with a number: the member table is searched, and for a member
    // AccessControl is asked with the reader's door and "Serial" while the table stands on his
    // row; the table then goes back to the row it stood on. Returns whether the card was a door
    // reader's card (every other card is left for the terminal).
    bool HandleDoorCard(const TCardDetails &card);

    // The member field a card number is matched against.
    QString keyField() const;

private:
    Station &m_station;
    SData &m_data;
};
