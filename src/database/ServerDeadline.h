#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// A deadline on the window thread's waits for the club's database server. libpq waits for a
// server's answer without end, and neither the keep-alive probes nor the send time-out see a
// server whose machine still answers TCP while the server itself hangs (its processes stopped,
// a link that swallows what is sent): every call would hold the station's window for as long as
// the hang lasts.
//
// A watchdog thread looks at the watching thread ten times a second. Once that thread has been
// waiting, without running at all, in a wait on the socket of a watched connection for longer
// than the deadline, it shuts that socket, and every other one it watches (they lead to the same
// server). The call returns at once and fails as a connection that broke (libpq marks the
// connection bad), and the station's path for a lost connection takes over
// (SData::noteFailure): close, look for the server off the window thread, reconnect.
//
// Only the sockets handed to watch() are watched, and only the waits of the thread that handed
// them: the window thread's. Long calls on connections of their own (a report's worker, a backup)
// are none of its business. The deadline lies a second above the server's lock time-out, so a
// write that waits for another station's lock fails as locked, as it should, and not as a lost
// connection, also on a PC or server that is slow to answer under load.
class ServerDeadline {
public:
    static constexpr int kDeadlineMs = 2000;
    static constexpr int kLookMs = 100;

    explicit ServerDeadline(int deadlineMs = kDeadlineMs);
    ~ServerDeadline();
    ServerDeadline(const ServerDeadline &) = delete;
    ServerDeadline &operator=(const ServerDeadline &) = delete;

    // Watches the calling thread's waits on a connection's socket (libpq's PQsocket), until
    // forget(). The watchdog starts with the first socket.
    void watch(int socket);

    // The calling thread opens a connection to the server (libpq's connect with its start-up
    // talk, the connection's first statements), whose socket is not known until it is open.
    // While an Opening lives, a wait of the thread on any one socket alone is cut once the
    // opening has lasted the deadline in all: libpq's further tries (with TLS, then without; the
    // server's next address) wait no longer than a look of the watchdog each, so the opening
    // holds the thread for the deadline and no more, whatever the server does. An Opening inside
    // another is part of it (a station that opens its two connections again).
    class Opening {
    public:
        explicit Opening(ServerDeadline *deadline);  // null: watches nothing
        ~Opening();
        Opening(const Opening &) = delete;
        Opening &operator=(const Opening &) = delete;

    private:
        ServerDeadline *m_deadline;
    };
    // Before the connection is closed: its socket's number may then be given to another file.
    void forget(int socket);

    int deadlineMs() const { return m_deadlineMs; }
    // How many waits were cut, and how long the longest of them had lasted when it was cut.
    int cuts() const;
    std::int64_t longestCutMs() const;

private:
    struct Watched {
        int socket = -1;
        dev_t device = 0;  // the socket's identity: a number reused by another file is not it
        ino_t inode = 0;
        pid_t thread = 0;
        clockid_t cpuClock = 0;
    };
    // What the watchdog last saw of one watching thread.
    struct Thread {
        pid_t id = 0;
        clockid_t cpuClock = 0;
        std::int64_t cpuNs = -1;
        std::int64_t stillSinceMs = 0;     // since when it has not run
        bool looked = false;               // this stretch has been looked at once it passed the deadline
        std::int64_t openingSinceMs = -1;  // the outermost Opening lives since then (-1: none)
        int openings = 0;                  // Openings alive (one inside another)
    };

    void beginOpening();
    void endOpening();
    // Adds the calling thread to those looked at (with the mutex held); null when its processor
    // time cannot be read.
    Thread *lookAt(pid_t id);
    bool watchesThread(pid_t id) const;
    void run();
    void look(Thread &thread, std::int64_t nowMs);
    void cutOpening(Thread &thread, std::int64_t nowMs);
    static bool sameFile(const Watched &w);

    const int m_deadlineMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<Watched> m_watched;
    std::vector<Thread> m_threads;
    int m_cuts = 0;
    std::int64_t m_longestCutMs = 0;
    std::thread m_watchdog;
};
