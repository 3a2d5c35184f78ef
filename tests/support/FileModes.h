#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// Whether anybody but the owner has a right to a file or folder (false when it does not exist).
inline bool openToOthers(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

// Gives a file or folder the rights of a club made before they were its user's only.
inline void openToEveryone(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        ::chmod(QFile::encodeName(path).constData(), S_ISDIR(st.st_mode) ? 0755 : 0644);
}
