#pragma once

#include "courts/KeysFound.h"
#include "devices/KeypadLayout.h"
#include "platform/Hook.h"

#include <QString>
#include <array>
#include <functional>
#include <vector>

class SData;
class Station;

// One keypad of this station.
struct TKeyPad {
    QString Name;      // the station name + "-" + the row's "Assigned Description"
    int Assigned = 0;  // a TKeypadType
    QString AssignedDescription;
};

// One key of a keypad.
struct TKeyArray {
    int Code = 0;       // the raw key-matrix code
    int KeyNumber = 0;  // 1 to 16
    QString Caption;    // "[" + keypad Name + "] " + the key's caption suffix
    QString KeyChar;    // the digit of a digit key, else empty
};

// This station's keypads as table KEYPADS defines them (at most four: the player keypad and the
// door keypads), and the decoding of a raw key code into the key it is.
class StationKeyPads {
public:
    static constexpr int kMaxKeyPads = 4;
    static constexpr int kCategory = 8;    // logbook category of the board and keypads
    static const QString kDefaultPadName;  // "Default Pad": a row of that name is removed

    // What the keypads' reload also does; each may be left empty.
    struct Hooks {
        // The doors' PIN entries emptied and the doors and night light reset.
        Hook<void()> ResetDoors{"ResetDoors"};
        // Every slot of the key ring emptied.
        Hook<void()> ClearKeysFound{"ClearKeysFound"};
        auto all() { return listHooks(*this, ResetDoors, ClearKeysFound); }
    };

    StationKeyPads(Station &station, SData &data);

    Hooks &hooks() { return m_hooks; }

    std::vector<TKeyPad> KeyPads;
    std::vector<std::array<TKeyArray, KeypadLayout::kKeys>> KeyArrays;  // same order as KeyPads

    // Loads this station's keypads from KEYPADS (start-up and every change of the table): the
    // doors are reset, rows named "Default Pad" are deleted, the rows of this station are read in
    // table order up to the fourth keypad, and the key ring is emptied. A row whose "Assigned" is
    // not a keypad type is passed over with a logbook line. The table's cursor returns to its row.
    void SetupKeyPads();

    // Fills `key` from the keypads: the first key with this code in each keypad, a later keypad
    // overriding an earlier one (key number, caption, character, time now, pad = "Assigned" - 1).
    // A code no keypad defines leaves `key` as it is.
    void DecodeKey(int code, TKeysFound &key) const;

    // Whether a KEYPADS (or other hardware) row's "Computer Name" names this station: upper-cased
    // and trimmed equal to the station name; on the master an empty name too.
    bool ownRow(const QString &computerName) const;
    // The name a row shows for its station: trimmed, and on the master the station's own name
    // when empty.
    QString rowStationName(const QString &computerName) const;

private:
    Station &m_station;
    SData &m_data;
    Hooks m_hooks;
};
