#pragma once

// The lines of the program's own sources (every .h and .cpp below src/), for the tests that keep
// rules on the code.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <functional>

// Calls `visit` with each line of each source file, the file named by its path below src/ and
// the line by its number from 1. Returns the files read (0 when src/ is not found).
inline int forEachSourceLine(const std::function<void(const QString &file, int line, const QString &text)> &visit)
{
    const QDir src(QStringLiteral(TESSORAN_TEST_SOURCE "/../src"));
    if (!src.exists())
        return 0;
    int files = 0;
    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        ++files;
        const QString file = src.relativeFilePath(path);
        QTextStream in(&f);
        for (int line = 1; !in.atEnd(); ++line)
            visit(file, line, in.readLine());
    }
    return files;
}
