#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <array>

// One decoded key press of a keypad wired to the USB board.
struct TKeysFound {
    int KeyNumber = -1;  // 1 to 16 in the keypad layout; -1: the slot is empty
    int Pad = -1;        // the keypad's "Assigned" - 1: 0 the player keypad, 1 to 3 doors A to C
    QString Caption;     // "[" + keypad name + "] " + the key's caption
    QString KeyChar;     // the digit of a digit key, empty for the other keys
    DateTime Time;       // when the key was decoded

    bool isEmpty() const { return KeyNumber < 0; }
};

// The ring of 16 key slots that the board's reports fill and the monitoring loop empties.
struct KeysFoundRing {
    static constexpr int kSlots = 16;

    std::array<TKeysFound, kSlots> KeysFound{};
    int KeysFoundIndex = -1;  // the slot written last

    // Marks every slot empty.
    void ClearKeysFound()
    {
        for (TKeysFound &key : KeysFound)
            key = TKeysFound{};
    }
};
