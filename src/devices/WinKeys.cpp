/*
 * Fills the four keystroke tables and turns a virtual-key code into a Qt key event; code() checks
 * the table and key ranges so callers get 0 instead of an out-of-range read.
 */
#include "devices/WinKeys.h"

void WinKeys::SetupWINKeys()
{
    // Key numbers:   7    8       9    A       4       5    6        B    1    2         3    C    CLR       0    ENT        DOT
    static const quint8 tables[kTables][16] = {
        {'7', '8', '9', 'A', '4', '5', '6', 'B', '1', '2', '3', 'C', VK_CLEAR, '0', VK_TAB, VK_DECIMAL},
        {0, VK_UP, 0, 'A', VK_LEFT, 0, VK_RIGHT, 'B', 0, VK_DOWN, 0, 'C', VK_CLEAR, 0, VK_TAB, 0},
        {0, VK_UP, 0, 'A', VK_LEFT, 0, VK_RIGHT, 'B', 0, VK_DOWN, 0, 'C', VK_CLEAR, 0, VK_RETURN, 0},
        {'7', '8', '9', VK_UP, '4', '5', '6', VK_RIGHT, '1', '2', '3', VK_LEFT, VK_ESCAPE, '0', VK_RETURN, VK_DOWN},
    };
    // Tables and keys are numbered from 1, so row table-1 and column key-1 of the literal fill
    // WINKeys[table][key]; for example, table 4, key 4 takes tables[3][3], which is VK_UP.
    for (int table = 1; table <= kTables; ++table)
        for (int key = 1; key <= 16; ++key)
            WINKeys[table][key] = tables[table - 1][key - 1];
}

quint8 WinKeys::code(int table, int keyNumber) const
{
    if (table < 1 || table > kTables || keyNumber < 1 || keyNumber > 16)
        return 0;
    return WINKeys[table][keyNumber];
}

WinKeys::QtKey WinKeys::keyEvent(quint8 virtualKey)
{
    QtKey k;
    if (isDigit(virtualKey)) {
        // Digits and letters map by offset from the first Qt key of their run: '5' gives Qt::Key_0
        // + 5, and 'B' gives Qt::Key_A + 1 with the text "b".
        k.key = Qt::Key_0 + (virtualKey - '0');
        k.text = QString(QChar(virtualKey));
        return k;
    }
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        k.key = Qt::Key_A + (virtualKey - 'A');
        k.text = QString(QChar(virtualKey)).toLower();
        return k;
    }
    switch (virtualKey) {
    case VK_TAB:
        k.key = Qt::Key_Tab;
        k.text = QStringLiteral("\t");
        break;
    case VK_CLEAR:
        k.key = Qt::Key_Clear;
        break;
    case VK_RETURN:
        k.key = Qt::Key_Return;
        k.text = QStringLiteral("\r");
        break;
    case VK_ESCAPE:
        k.key = Qt::Key_Escape;
        k.text = QString(QChar(0x1B));
        break;
    case VK_LEFT:
        k.key = Qt::Key_Left;
        break;
    case VK_UP:
        k.key = Qt::Key_Up;
        break;
    case VK_RIGHT:
        k.key = Qt::Key_Right;
        break;
    case VK_DOWN:
        k.key = Qt::Key_Down;
        break;
    case VK_DECIMAL:
        k.key = Qt::Key_Period;
        k.modifiers = Qt::KeypadModifier;
        k.text = QStringLiteral(".");
        break;
    // Any other code, including 0 for no keystroke, leaves key 0 and empty text.
    default:
        break;
    }
    return k;
}
