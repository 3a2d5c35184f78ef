#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One copy of the program per user and computer. The first copy holds a lock file and listens on
// a local socket, both named after the application title and the user; a later copy finds the
// lock taken, asks the first copy through the socket to bring its window to the front, and ends
// before it opens any database.
//
// The lock file decides who is first (it is atomic and a lock left by a crashed copy is taken
// over); the socket only carries the request to raise the window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `title` is the application title ("Tessoran System"); `user` defaults to this process's
    // user name. The lock file and the socket live in the system's temporary folder.
    explicit SingleInstance(const QString &title, const QString &user = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Tries to become the only copy. True: this copy holds the lock and listens for requests.
    // False: another copy runs; it has been asked to raise its window (when it answers within
    // `raiseTimeoutMs`).
    bool claim(int raiseTimeoutMs = 1000);

    // True while this copy holds the lock.
    bool isFirst() const { return m_held; }

    // Gives up the lock and stops listening, so a new copy (the restart) can claim it.
    void release();

    // The name of the socket and the lock file: the title and the user, made safe for a file name.
    QString key() const { return m_key; }

    // The user name of this process (from the password database, not from the environment).
    static QString currentUserName();

Q_SIGNALS:
    // A later copy asked this one to bring its window to the front.
    void raiseRequested();

private:
    void acceptConnections();

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_held = false;
};
