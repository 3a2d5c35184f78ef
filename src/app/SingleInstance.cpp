#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <pwd.h>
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

} // namespace

SingleInstance::SingleInstance(const QString &title, const QString &user, QObject *parent)
    : QObject(parent)
{
    const QString who = user.isEmpty() ? currentUserName() : user;
    m_key = safeName(title) + u'-' + safeName(who);
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::currentUserName()
{
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}

bool SingleInstance::claim(int raiseTimeoutMs)
{
    if (m_held)
        return true;

    m_lock = std::make_unique<QLockFile>(QDir::temp().filePath(m_key + QStringLiteral(".lock")));
    // Only a lock whose process has gone counts as stale; a running copy keeps it however long.
    m_lock->setStaleLockTime(0);
    bool first = m_lock->tryLock(0);
    if (!first && m_lock->error() != QLockFile::LockFailedError) {
        // The lock file cannot be made at all (no temporary folder, no rights): the socket alone
        // tells whether another copy is listening.
        QLocalSocket probe;
        probe.connectToServer(m_key);
        first = !probe.waitForConnected(raiseTimeoutMs);
        m_lock.reset();
    }

    if (!first) {
        m_lock.reset();
        QLocalSocket socket;
        socket.connectToServer(m_key);
        if (socket.waitForConnected(raiseTimeoutMs)) {
            socket.write(kRaiseRequest);
            socket.waitForBytesWritten(raiseTimeoutMs);
            socket.disconnectFromServer();
        }
        return false;
    }

    m_held = true;
    // A socket file left by a copy that crashed would keep the server from listening.
    QLocalServer::removeServer(m_key);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    m_server->listen(m_key);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readRequests = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == kRaiseRequest)
                    Q_EMIT raiseRequested();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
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
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
    m_held = false;
}
