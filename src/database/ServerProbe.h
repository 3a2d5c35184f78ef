#pragma once

#include "database/DatabaseLocation.h"

#include <QString>

#include <atomic>
#include <memory>

class QThread;

// Whether a club's two databases can be reached (and, on SQLite, written) again, found out off
// the window thread: on SQLite a connection of its own is opened to each file, a write that
// changes nothing is tried and rolled back, and the connection is closed again; on PostgreSQL one
// attempt is made on the server (ServerAnswer: a server that does not answer is given up after the
// connection time-out; one that refuses says why, with its SQLSTATE), and whether it takes writes
// is found by the station's own reopening. The caller asks finished() as often as it likes and
// never waits for the answer.
class ServerProbe {
public:
    explicit ServerProbe(DatabaseLocation location);
    // Waits for a check still running (at most the connection time-out).
    ~ServerProbe();
    ServerProbe(const ServerProbe &) = delete;
    ServerProbe &operator=(const ServerProbe &) = delete;

    void start();
    bool finished() const { return m_done.load(std::memory_order_acquire); }
    // Once finished: whether both databases opened and take writes (a database that another
    // program holds locked counts as one that does), and the engine's text when one did not.
    bool reachable() const { return finished() && m_reachable; }
    // Once finished: whether a database opened but took no write (SQLite).
    bool notWritable() const { return finished() && m_notWritable; }
    QString error() const { return finished() ? m_error : QString(); }
    // Once finished: the server's code when it refused (PostgreSQL), else empty.
    QString sqlState() const { return finished() ? m_sqlState : QString(); }

private:
    void check();

    DatabaseLocation m_location;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_done{false};
    bool m_reachable = false;  // written by the check before m_done
    bool m_notWritable = false;
    QString m_error;
    QString m_sqlState;
};
