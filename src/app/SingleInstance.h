#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One copy of the program per club data folder and computer, whoever starts it. The first copy
// holds a lock on a file and listens on a local socket, both in a folder every user of the
// computer shares (/tmp, whatever TMPDIR says) and named after the application title and the
// data folder's canonical path; a later copy for the same folder finds the file locked, asks the
// first copy through the socket to bring its window to the front, and ends before it opens any
// database. Copies for different club folders run side by side.
//
// The lock is the system's file lock (flock): it is released by the system when the copy ends,
// however it ends, so a crashed copy leaves nothing that blocks the next one. The socket only
// carries the request to raise the window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `title` is the application title ("Tessoran System"), `dataFolder` the club's data folder.
    // `lockFolder` is where the lock file and the socket live; empty: /tmp.
    SingleInstance(const QString &title, const QString &dataFolder, const QString &lockFolder = {},
                   QObject *parent = nullptr);
    ~SingleInstance() override;

    // Tries to become the only copy. True: this copy holds the lock and listens for requests.
    // False: another copy runs; it has been asked to raise its window (when it answers within
    // `raiseTimeoutMs`).
    bool claim(int raiseTimeoutMs = 1000);

    // True while this copy holds the lock.
    bool isFirst() const { return m_held; }
    // Whether a copy of the program runs for this data folder now (another process holds the
    // lock), found out without disturbing it.
    bool heldElsewhere() const;

    // Gives up the lock and stops listening, so a new copy (the restart) can claim it.
    void release();

    // The name of the socket and the lock file: the title made safe for a file name and a hash
    // of the data folder's canonical path.
    QString key() const { return m_key; }
    QString lockFile() const;
    QString socketName() const;

Q_SIGNALS:
    // A later copy asked this one to bring its window to the front.
    void raiseRequested();

private:
    void acceptConnections();
    void askToRaise(int timeoutMs) const;

    QString m_key;
    QString m_folder;
    int m_fd = -1;
    QLocalServer *m_server = nullptr;
    bool m_held = false;
};
