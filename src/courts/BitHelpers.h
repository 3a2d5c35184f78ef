#pragma once

#include <QString>

// The bit helpers of the flag words and the board's bytes. Bits are counted from 1: bit n has the
// value 2 to the power n - 1.

// Whether bit n (from 1) of a flag word is set; false for a bit below 1.
inline bool IsBit(int value, int bit)
{
    if (bit < 1 || bit > 31)
        return false;
    return (value & (1 << (bit - 1))) != 0;
}

// The low byte of a value as 8 characters "0"/"1", the most significant first.
inline QString OrdToBinary(int value)
{
    QString text;
    text.reserve(8);
    for (int bit = 8; bit >= 1; --bit)
        text += IsBit(value & 0xFF, bit) ? u'1' : u'0';
    return text;
}

// The value of a text of "0" and "1" read most significant first; other characters count as 0.
inline int BinaryToInt(const QString &text)
{
    int value = 0;
    for (const QChar c : text)
        value = value * 2 + (c == u'1' ? 1 : 0);
    return value;
}

// The low byte of a value with bit 1 to 8 set or cleared; never above 255. A bit outside 1 to 8
// leaves the low byte as it is.
inline int SetBit(int value, int bit, bool state)
{
    const int low = value & 0xFF;
    if (bit < 1 || bit > 8)
        return low;
    const int mask = 1 << (bit - 1);
    return state ? (low | mask) : (low & ~mask);
}
