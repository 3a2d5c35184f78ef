#pragma once

#include <QString>
#include <array>
#include <optional>

// What a keypad or card reader serves: the "Assigned" code of a KEYPADS or RS232 row.
namespace TKeypadType {
inline constexpr int Player = 1;  // the player keypad (or reader) of the log-on terminal
inline constexpr int DoorA = 2;   // 2 to 4: the keypad (or reader) of door A to C
inline constexpr int DoorB = 3;
inline constexpr int DoorC = 4;
inline bool known(int assigned)
{
    return assigned >= Player && assigned <= DoorC;
}
}  // namespace TKeypadType

// The fixed layout of the 4 x 4 keypads, row by row: 7 8 9 A / 4 5 6 B / 1 2 3 C / CLR 0 ENT DOT,
// and the keypads' built-in default codes.
class KeypadLayout {
public:
    static constexpr int kKeys = 16;
    // Key numbers of the keys the routing treats apart.
    static constexpr int kKeyA = 4;
    static constexpr int kKeyB = 8;
    static constexpr int kKeyC = 12;
    static constexpr int kKeyCLR = 13;
    static constexpr int kKeyENT = 15;
    static constexpr int kKeyDOT = 16;

    struct Key {
        int KeyNumber;
        const char *Name;           // "7", "A", "CLR" ...
        const char *Column;         // its KEYPADS column, "Code_7"
        const char *KeyChar;        // the digit of a digit key, else empty
        const char *CaptionSuffix;  // "Numeric 7", "Alpha A", "Clear" ...
    };

    // The 16 keys in key-number order.
    static const std::array<Key, kKeys> &keys();
    // Key 1 to 16; throws std::out_of_range for another number.
    static const Key &key(int keyNumber);
    static QString column(int keyNumber) { return QString::fromLatin1(key(keyNumber).Column); }

    // How a keypad is wired to the board.
    enum class Wiring {
        RibbonCable,  // through the keypad interface on a ribbon cable (upgraded systems)
        Direct,       // directly on the USB interface (new installations)
    };
    // The columns of the default tables, in their order: "Code_0" to "Code_9", "Code_A",
    // "Code_B", "Code_C", "Code_DOT", "Code_ENT", "Code_CLR".
    static const std::array<QString, kKeys> &defaultColumns();
    // The built-in codes of a keypad by its "Assigned" (1 to 4) and wiring, in the order of
    // defaultColumns(); none for another "Assigned".
    static std::optional<std::array<int, kKeys>> defaultCodes(int assigned, Wiring wiring);
};
