#pragma once

#include "database/DatabaseLocation.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class Clock;
class ServerProbe;

// The time a station spends without its club database: since when, why, and when to look for the
// database again. The database is gone (a server that went away, a share that disappeared) or it
// cannot be written (a read-only file or folder, a server that only reads): either way the station
// comes back only to a database it can write. Looking is a ServerProbe, off the window thread; it
// is started 1 s after the loss, and after each look that found nothing the wait doubles, up to
// 15 s. The caller reconnects once a look found the database (ready()), and says how that went.
class ConnectionRecovery {
public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 15000;

    explicit ConnectionRecovery(const Clock &clock);
    ~ConnectionRecovery();
    ConnectionRecovery(const ConnectionRecovery &) = delete;
    ConnectionRecovery &operator=(const ConnectionRecovery &) = delete;

    // The connection to the databases at `location` is lost; `reason` says how it showed;
    // `notWritable`: the databases are there but cannot be written.
    void lose(const DatabaseLocation &location, const QString &reason, bool notWritable = false);
    bool lost() const { return m_since.has_value(); }
    // Whether the loss was a database that could not be written.
    bool lostNotWritable() const { return m_lostNotWritable; }
    // Whether, as far as the last look found, the databases are there but cannot be written.
    bool notWritable() const { return m_notWritable; }
    QString reason() const { return m_reason; }
    // The server answers, but refuses this station: its SQLSTATE and its reason, as the last
    // look or reconnection heard them (empty while it does not answer, or while nothing is lost).
    QString refusalCode() const { return m_refusalCode; }
    QString refusal() const { return m_refusal; }
    // How long the databases have been gone (0 while connected).
    std::int64_t lostForMs() const;
    // A look for the databases runs off the window thread and has not answered yet.
    bool looking() const;

    // Moves the look on: starts one when its time has come, takes the answer of one that has
    // finished. True when a look found both databases: the caller reconnects now. Never waits.
    bool ready();
    // The reconnection the last look allowed failed after all (the server went again, or
    // refused this station: its SQLSTATE and its reason; or `notWritable`: the databases opened
    // but took no write): the next look comes after the next wait.
    void retryLater(const QString &reason, const QString &sqlState = {}, const QString &refusal = {},
                    bool notWritable = false);
    // Connected again.
    void recovered();

private:
    void schedule();

    const Clock &m_clock;
    DatabaseLocation m_location;
    std::optional<std::int64_t> m_since;
    std::int64_t m_nextLookMs = 0;
    int m_waitMs = kFirstRetryMs;
    QString m_reason;
    bool m_lostNotWritable = false;
    bool m_notWritable = false;
    QString m_refusalCode;
    QString m_refusal;
    std::unique_ptr<ServerProbe> m_probe;
};
