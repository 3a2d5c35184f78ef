#include "app/SingleInstance.h"

#include "platform/GuardedConnect.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");

QString safeName(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : QChar(u'_');
    return out;
}

QString canonicalFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Opens the lock file for reading (which is all a file lock needs), making it readable for every
// user when it is new. Links and anything but a plain file are refused. -1 when it cannot be had.
int openLockFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(name.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0)
            ::fchmod(fd, 0644);  // whatever the umask: the other users' copies must open it
        else if (errno == EEXIST)
            fd = ::open(name.constData(), flags);
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

SingleInstance::SingleInstance(const QString &title, const QString &dataFolder, const QString &lockFolder,
                               QObject *parent)
    : QObject(parent), m_folder(lockFolder.isEmpty() ? QStringLiteral("/tmp") : lockFolder)
{
    const QByteArray hash =
        QCryptographicHash::hash(canonicalFolder(dataFolder).toUtf8(), QCryptographicHash::Sha256).toHex();
    m_key = safeName(title) + u'-' + QString::fromLatin1(hash.left(20));
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::lockFile() const
{
    return m_folder + u'/' + m_key + QStringLiteral(".lock");
}

QString SingleInstance::socketName() const
{
    return m_folder + u'/' + m_key + QStringLiteral(".socket");
}

bool SingleInstance::heldElsewhere() const
{
    if (m_held)
        return false;
    const int fd = ::open(QFile::encodeName(lockFile()).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;  // no copy ever ran here, or none can have
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // gives up the lock when it was free
    return held;
}

void SingleInstance::askToRaise(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (socket.waitForConnected(timeoutMs)) {
        socket.write(kRaiseRequest);
        socket.waitForBytesWritten(timeoutMs);
        socket.disconnectFromServer();
    }
}

bool SingleInstance::claim(int raiseTimeoutMs)
{
    if (m_held)
        return true;

    bool first = false;
    m_fd = openLockFile(lockFile());
    if (m_fd >= 0) {
        first = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        if (!first) {
            ::close(m_fd);
            m_fd = -1;
        }
    } else {
        // The lock file cannot be had at all (no rights, something else in its place): the
        // socket alone tells whether another copy is listening.
        QLocalSocket probe;
        probe.connectToServer(socketName());
        first = !probe.waitForConnected(raiseTimeoutMs);
    }

    if (!first) {
        askToRaise(raiseTimeoutMs);
        return false;
    }

    m_held = true;
    // A socket file left by a copy that crashed would keep the server from listening.
    QLocalServer::removeServer(socketName());
    m_server = new QLocalServer(this);
    // Any user's later copy may ask this one to come to the front; nothing else is accepted.
    m_server->setSocketOptions(QLocalServer::WorldAccessOption);
    connectGuarded(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    m_server->listen(socketName());
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Unguarded: Qt's own deleteLater throws nothing.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readRequests = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine(64) == kRaiseRequest)
                    Q_EMIT raiseRequested();
            }
            // A peer that sends anything but short lines is not listened to.
            if (socket->bytesAvailable() > 64)
                socket->abort();
        };
        connectGuarded(socket, &QLocalSocket::readyRead, this, readRequests);
        readRequests();
    }
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // The file stays: removing it would let a copy that opened it meanwhile lock a file nobody
    // else finds.
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
    m_held = false;
}
