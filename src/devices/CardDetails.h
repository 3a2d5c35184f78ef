#pragma once

#include <QString>
#include <vector>

// One card decoded from a serial reader's frame, as the monitoring loop hands it on: player
// reader cards log a member on (or give the member in the member form his card number), door
// reader cards open doors.
struct TCardDetails {
    int Port = 0;      // the reader's port, 1 to 4
    QString Number;    // the member number as decimal digits (after the format's offset)
    QString Name;      // the frame's name field, as read
    QString CardType;  // the frame's card-type field, as read
    int Assigned = 0;  // what the port serves (TKeypadType): 1 player reader, 2 to 4 doors A to C

    bool operator==(const TCardDetails &) const = default;
};

// The cards decoded and not yet handled, oldest first.
using TScannedCards = std::vector<TCardDetails>;
