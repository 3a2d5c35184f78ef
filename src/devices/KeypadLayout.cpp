/*
 * Holds the fixed tables of the sixteen-key keypad: each key's number and texts, the default code
 * columns, and the default codes per keypad for each wiring.
 */
#include "devices/KeypadLayout.h"

#include <stdexcept>

const std::array<KeypadLayout::Key, KeypadLayout::kKeys> &KeypadLayout::keys()
{
    // Key numbers run four to a row: 7 8 9 A, 4 5 6 B, 1 2 3 C, CLR 0 ENT DOT; letters and
    // commands have an empty fourth text.
    static const std::array<Key, kKeys> layout = {{
        {1, "7", "Code_7", "7", "Numeric 7"},
        {2, "8", "Code_8", "8", "Numeric 8"},
        {3, "9", "Code_9", "9", "Numeric 9"},
        {4, "A", "Code_A", "", "Alpha A"},
        {5, "4", "Code_4", "4", "Numeric 4"},
        {6, "5", "Code_5", "5", "Numeric 5"},
        {7, "6", "Code_6", "6", "Numeric 6"},
        {8, "B", "Code_B", "", "Alpha B"},
        {9, "1", "Code_1", "1", "Numeric 1"},
        {10, "2", "Code_2", "2", "Numeric 2"},
        {11, "3", "Code_3", "3", "Numeric 3"},
        {12, "C", "Code_C", "", "Alpha C"},
        {13, "CLR", "Code_CLR", "", "Clear"},
        {14, "0", "Code_0", "0", "Numeric 0"},
        {15, "ENT", "Code_ENT", "", "Enter"},
        {16, "DOT", "Code_DOT", "", "Decimal Point"},
    }};
    return layout;
}

const KeypadLayout::Key &KeypadLayout::key(int keyNumber)
{
    // Key numbers start at 1; key(4) reads entry 3, the A key, and 0 throws.
    if (keyNumber < 1 || keyNumber > kKeys)
        throw std::out_of_range("KeypadLayout: key number out of range");
    return keys()[std::size_t(keyNumber - 1)];
}

const std::array<QString, KeypadLayout::kKeys> &KeypadLayout::defaultColumns()
{
    // These columns run digits first, then A, B, C, DOT, ENT, CLR, an order unlike the key
    // numbers'.
    static const std::array<QString, kKeys> columns = {
        QStringLiteral("Code_0"), QStringLiteral("Code_1"),   QStringLiteral("Code_2"),   QStringLiteral("Code_3"),
        QStringLiteral("Code_4"), QStringLiteral("Code_5"),   QStringLiteral("Code_6"),   QStringLiteral("Code_7"),
        QStringLiteral("Code_8"), QStringLiteral("Code_9"),   QStringLiteral("Code_A"),   QStringLiteral("Code_B"),
        QStringLiteral("Code_C"), QStringLiteral("Code_DOT"), QStringLiteral("Code_ENT"), QStringLiteral("Code_CLR"),
    };
    return columns;
}

std::optional<std::array<int, KeypadLayout::kKeys>> KeypadLayout::defaultCodes(int assigned, Wiring wiring)
{
    using Codes = std::array<int, kKeys>;
    // One row per keypad; assigned selects the row and wiring selects the table.
    static const std::array<Codes, 4> ribbon = {{
        {30, 16, 14, 12, 48, 46, 44, 64, 62, 60, 58, 42, 10, 26, 28, 32},
        {21, 7, 5, 3, 39, 37, 35, 55, 53, 51, 49, 33, 1, 17, 19, 23},
        {29, 15, 13, 11, 47, 45, 43, 63, 61, 59, 57, 41, 9, 25, 27, 31},
        {22, 8, 6, 4, 40, 38, 36, 56, 54, 52, 50, 34, 2, 18, 20, 24},
    }};
    static const std::array<Codes, 4> direct = {{
        {54, 61, 62, 63, 45, 46, 47, 37, 38, 39, 40, 48, 64, 56, 55, 53},
        {22, 29, 30, 31, 13, 14, 15, 5, 6, 7, 8, 16, 32, 24, 23, 21},
        {50, 57, 58, 59, 41, 42, 43, 33, 34, 35, 36, 44, 60, 52, 51, 49},
        {18, 25, 26, 27, 9, 10, 11, 1, 2, 3, 4, 12, 28, 20, 19, 17},
    }};
    // Only keypads 1 to 4 have defaults; assigned 2 with the ribbon wiring gives the ribbon
    // table's second row, any other wiring the direct table's.
    if (assigned < 1 || assigned > 4)
        return std::nullopt;
    return (wiring == Wiring::RibbonCable ? ribbon : direct)[std::size_t(assigned - 1)];
}
