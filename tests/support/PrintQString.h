#pragma once

#include <QString>

#include <ostream>

// Readable texts in the test messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
