#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Makes a file or folder refuse every write, as a disk remounted read-only does: nothing in a
// folder can be made, renamed or removed, and a file opens only for reading (SQLite then opens it
// read-only). The system's administrator writes anything its permissions forbid, so for it the
// file system's immutable flag stands in. Safe on any thread. False when it could not be done.
inline bool setWritable(const QString &path, bool writable)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return false;
    if (::geteuid() != 0) {
        const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
        return ::chmod(name.constData(), mode & 07777) == 0;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = writable ? (flags & ~FS_IMMUTABLE_FL) : (flags | FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
inline bool makeUnwritable(const QString &path)
{
    return setWritable(path, false);
}
inline void makeWritable(const QString &path)
{
    setWritable(path, true);
}
