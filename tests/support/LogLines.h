#pragma once

// The lines a station wrote to its logbook, as the tests' logbook sink records them.

#include <QString>
#include <QStringList>

#include <vector>

struct LogLine {
    QString text;
    int category;
};

// The texts of one category, oldest first.
inline QStringList linesOf(const std::vector<LogLine> &log, int category)
{
    QStringList out;
    for (const LogLine &l : log)
        if (l.category == category)
            out << l.text;
    return out;
}

// How often the text was written.
inline int countOf(const std::vector<LogLine> &log, const QString &text)
{
    int n = 0;
    for (const LogLine &l : log)
        n += l.text == text;
    return n;
}
