/*
 * Keeps the club's files owner-only in two ways. A process umask covers new files, and a chmod
 * keeps only the owner's bits on files that already exist.
 */
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace PrivateFiles {

void restrictNewFiles()
{
    ::umask(S_IRWXG | S_IRWXO);
}

bool restrict(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (name.isEmpty() || ::lstat(name.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return true;
    const mode_t wanted = st.st_mode & S_IRWXU;
    // Comparing all of 07777 means a setuid, setgid or sticky bit also triggers the chmod, and the
    // chmod clears it.
    if ((st.st_mode & 07777) == wanted)
        return true;
    return ::chmod(name.constData(), wanted) == 0;
}

bool makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    restrict(path);
    return true;
}

}  // namespace PrivateFiles
