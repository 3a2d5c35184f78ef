#pragma once

#include "database/DatabaseLocation.h"

#include <QString>

#include <atomic>
#include <memory>

class QThread;

// Whether a club's two databases can be reached again, found out off the window thread: on
// SQLite a connection of its own is opened to each file and closed again; on PostgreSQL one
// attempt is made on the server (ServerAnswer: a server that does not answer is given up after
// the connection time-out; one that refuses says why, with its SQLSTATE). The caller asks
// finished() as often as it likes and never waits for the answer.
class ServerProbe {
public:
    explicit ServerProbe(DatabaseLocation location);
    // Waits for a check still running (at most the connection time-out).
    ~ServerProbe();
    ServerProbe(const ServerProbe &) = delete;
    ServerProbe &operator=(const ServerProbe &) = delete;

    void start();
    bool finished() const { return m_done.load(std::memory_order_acquire); }
    // Once finished: whether both databases opened, and the engine's text when one did not.
    bool reachable() const { return finished() && m_reachable; }
    QString error() const { return finished() ? m_error : QString(); }
    // Once finished: the server's code when it refused (PostgreSQL), else empty.
    QString sqlState() const { return finished() ? m_sqlState : QString(); }

private:
    void check();

    DatabaseLocation m_location;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_done{false};
    bool m_reachable = false;  // written by the check before m_done
    QString m_error;
    QString m_sqlState;
};
