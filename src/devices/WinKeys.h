#pragma once

#include "database/ConfigRecords.h"

#include <QString>
#include <Qt>
#include <QtGlobal>

// The keystrokes the keypad keys stand for: four tables of virtual-key codes by key number
// (1 log-on fields, 2 the member option list, 3 the booking and account windows, 4 the on-screen
// keys of the log-on and booking windows); 0 = no keystroke. A code becomes a Qt key event
// (keyEvent) when it is typed into a window.
class WinKeys {
public:
    static constexpr int kTables = 4;
    static constexpr int kLogonFields = 1;
    static constexpr int kOptionList = 2;
    static constexpr int kBookingAccount = 3;
    static constexpr int kOnScreenKeys = 4;

    // The virtual-key codes used.
    static constexpr quint8 VK_TAB = 9;
    static constexpr quint8 VK_CLEAR = 12;
    static constexpr quint8 VK_RETURN = 13;
    static constexpr quint8 VK_ESCAPE = 27;
    static constexpr quint8 VK_LEFT = 37;
    static constexpr quint8 VK_UP = 38;
    static constexpr quint8 VK_RIGHT = 39;
    static constexpr quint8 VK_DOWN = 40;
    static constexpr quint8 VK_DECIMAL = 110;

    // WINKeys[table][key number]; all 0 until SetupWINKeys.
    IndexedArray<IndexedArray<quint8, 1, 16>, 1, kTables> WINKeys{};

    // Fills the four tables.
    void SetupWINKeys();
    // The code of a key in a table; 0 for a table or key number outside the tables.
    quint8 code(int table, int keyNumber) const;

    // A virtual key as a Qt key event: key, modifiers and the text it types. A digit or letter
    // types itself (letters in lower case, as an unshifted key does); the numeric-pad decimal is a
    // keypad "."; Tab, Return and Escape type their control character. Key 0 for a code without a
    // Qt key.
    struct QtKey {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    static QtKey keyEvent(quint8 virtualKey);
    // Whether a code types a digit (the logbook then shows it masked).
    static bool isDigit(quint8 virtualKey) { return virtualKey >= '0' && virtualKey <= '9'; }
};
