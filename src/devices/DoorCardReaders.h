#pragma once

#include "courts/DoorAccess.h"
#include "devices/CardDetails.h"
#include "platform/Hook.h"

#include <QString>
#include <optional>

class SData;
class Station;

// The cards of the door readers (a port whose "Assigned" is 2, 3 or 4 serves door A, B or C):
// a card of a known member asks the door to open for him. The member is the one whose key field
// ("Mem_No", or "Access Number" when the club uses access numbers) equals the card's number; a
// card nobody has does nothing.
//
// The member is read through a cursor of its own: the office's member table keeps its row, its
// filter and any edit in progress while members come through the doors.
class DoorCardReaders {
public:
    static constexpr int kFirstDoorOutput = 25;  // door A; B and C follow
    static const QString kSource;                // "Serial"

    DoorCardReaders(Station &station, SData &data);

    struct Hooks {
        // Asks the door output (25 to 27) to open for the member, on behalf of the source.
        Hook<void(int output, const QString &source, const DoorMember &member)> AccessControl{"AccessControl"};
        auto all() { return listHooks(*this, AccessControl); }
    };
    Hooks &hooks() { return m_hooks; }

    // A card of a door reader with a number: for a member with that number AccessControl is asked
    // with the reader's door and "Serial". Returns whether the card was a door reader's card
    // (every other card is left for the terminal). Throws DatabaseError when the member register
    // cannot be read.
    bool HandleDoorCard(const TCardDetails &card);

    // The member field a card number is matched against.
    QString keyField() const;
    // The first member (by "Id") whose key field holds the number; none when nobody has it.
    std::optional<DoorMember> memberByCard(qint64 number) const;

private:
    Hooks m_hooks;
    Station &m_station;
    SData &m_data;
};
