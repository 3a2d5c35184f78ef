#pragma once

#include <QString>

// The edit masks of the fields ("!99/99/0000;1;_": the mask, whether literals are kept, the
// blank character) as the editors of this window system take them, and the date format that
// fits the date mask built from a short date format.
//
// Mask characters: 0 a digit, 9 an optional digit, L a letter, l an optional letter, A a letter
// or digit, a an optional one, C any character, c an optional one, # a digit or sign; > and <
// change the case of what follows, \ makes the next character a literal, ! only trims blanks
// and is dropped. Every other character is a literal.
class EditMask {
public:
    // The input mask of a line editor; empty for an empty mask.
    static QString toInputMask(const QString &editMask);
    // The date format matching DateEditMaskFor(shortDateFormat): two-digit days and months,
    // the year as the short format writes it (two or four digits), every separator as one "/"
    // (so the C locale's "d MMM yyyy" gives "dd/MM/yyyy").
    static QString dateFormat(const QString &shortDateFormat);
    // The system's short date format in that form.
    static QString systemDateFormat();
    // A masked editor's text holds only the mask's blanks and literals: nothing was typed.
    static bool nothingTyped(const QString &text);
};
