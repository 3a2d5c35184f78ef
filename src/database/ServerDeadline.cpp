#include "database/ServerDeadline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The processor time a thread has used; -1 when it cannot be read (the thread has ended).
std::int64_t cpuNs(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return -1;
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The socket a thread of this process is blocked on in a wait for one socket (libpq waits with
// poll() on its connection's socket alone), from the system's view of the thread's system call;
// -1 when it is not in such a wait. The waited-for descriptor is read from the thread's own
// memory through the system, so a stale address gives an error rather than a fault.
int waitedSocket(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(thread));
    std::FILE *file = std::fopen(path, "re");
    if (!file)
        return -1;
    long number = -1;
    unsigned long fds = 0;
    unsigned long count = 0;
    const int read = std::fscanf(file, "%ld %lx %lx", &number, &fds, &count);
    std::fclose(file);
    if (read != 3 || count != 1)
        return -1;
    bool poll = false;
#ifdef SYS_poll
    poll = poll || number == SYS_poll;
#endif
#ifdef SYS_ppoll
    poll = poll || number == SYS_ppoll;
#endif
    if (!poll)
        return -1;
    pollfd waited{};
    iovec local{&waited, sizeof waited};
    iovec remote{reinterpret_cast<void *>(fds), sizeof waited};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != ssize_t(sizeof waited))
        return -1;
    return waited.fd;
}

}  // namespace

ServerDeadline::ServerDeadline(int deadlineMs) : m_deadlineMs(deadlineMs) {}

ServerDeadline::~ServerDeadline()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
}

ServerDeadline::Thread *ServerDeadline::lookAt(pid_t id)
{
    const auto known = std::find_if(m_threads.begin(), m_threads.end(), [id](const Thread &t) { return t.id == id; });
    if (known != m_threads.end())
        return &*known;
    Thread thread;
    thread.id = id;
    if (pthread_getcpuclockid(pthread_self(), &thread.cpuClock) != 0)
        return nullptr;
    m_threads.push_back(thread);
    if (!m_watchdog.joinable())
        m_watchdog = std::thread([this] { run(); });
    return &m_threads.back();
}

bool ServerDeadline::watchesThread(pid_t id) const
{
    return std::any_of(m_watched.begin(), m_watched.end(), [id](const Watched &w) { return w.thread == id; });
}

void ServerDeadline::watch(int socket)
{
    struct stat status {};
    if (socket < 0 || fstat(socket, &status) != 0)
        return;
    Watched w;
    w.socket = socket;
    w.device = status.st_dev;
    w.inode = status.st_ino;
    w.thread = gettid();
    {
        std::lock_guard lock(m_mutex);
        if (!lookAt(w.thread))
            return;
        std::erase_if(m_watched, [socket](const Watched &o) { return o.socket == socket; });
        m_watched.push_back(w);
    }
    m_wake.notify_all();
}

void ServerDeadline::forget(int socket)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_watched, [socket](const Watched &w) { return w.socket == socket; });
    std::erase_if(m_threads, [this](const Thread &t) { return t.openings == 0 && !watchesThread(t.id); });
}

ServerDeadline::Opening::Opening(ServerDeadline *deadline) : m_deadline(deadline)
{
    if (m_deadline)
        m_deadline->beginOpening();
}

ServerDeadline::Opening::~Opening()
{
    if (m_deadline)
        m_deadline->endOpening();
}

void ServerDeadline::beginOpening()
{
    {
        std::lock_guard lock(m_mutex);
        Thread *thread = lookAt(gettid());
        if (!thread)
            return;
        // An opening inside another is part of it: the outer one's time counts.
        if (thread->openings++ == 0)
            thread->openingSinceMs = steadyMs();
    }
    m_wake.notify_all();
}

void ServerDeadline::endOpening()
{
    std::lock_guard lock(m_mutex);
    const pid_t id = gettid();
    for (Thread &thread : m_threads)
        if (thread.id == id && thread.openings > 0 && --thread.openings == 0)
            thread.openingSinceMs = -1;
    std::erase_if(m_threads,
                  [this, id](const Thread &t) { return t.id == id && t.openings == 0 && !watchesThread(id); });
}

int ServerDeadline::cuts() const
{
    std::lock_guard lock(m_mutex);
    return m_cuts;
}

std::int64_t ServerDeadline::longestCutMs() const
{
    std::lock_guard lock(m_mutex);
    return m_longestCutMs;
}

void ServerDeadline::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_threads.empty()) {
            m_wake.wait(lock, [this] { return m_stop || !m_threads.empty(); });
            continue;
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(kLookMs), [this] { return m_stop; });
        const std::int64_t now = steadyMs();
        for (Thread &thread : m_threads)
            look(thread, now);
    }
}

// Called with the mutex held, so a socket cannot be forgotten (and closed) while it is cut.
void ServerDeadline::look(Thread &thread, std::int64_t nowMs)
{
    const std::int64_t used = cpuNs(thread.cpuClock);
    if (used != thread.cpuNs) {
        // It has run since the last look: whatever it waits for now began after that.
        thread.cpuNs = used;
        thread.stillSinceMs = nowMs;
        thread.looked = false;
        return;
    }
    if (thread.openingSinceMs >= 0 && nowMs - thread.openingSinceMs >= m_deadlineMs) {
        cutOpening(thread, nowMs);
        return;
    }
    if (thread.looked || nowMs - thread.stillSinceMs < m_deadlineMs)
        return;
    // A thread that has not run cannot have gone from one wait to another: one look at what it
    // waits for holds for the whole stretch.
    thread.looked = true;
    const int socket = waitedSocket(thread.id);
    if (socket < 0)
        return;
    const auto waited = std::find_if(m_watched.begin(), m_watched.end(), [&](const Watched &w) {
        return w.socket == socket && w.thread == thread.id && sameFile(w);
    });
    // Still the same stretch: it has not run while it was looked at.
    if (waited == m_watched.end() || cpuNs(thread.cpuClock) != thread.cpuNs)
        return;
    // A server that does not answer one connection answers none: the others are shut with it, so
    // the next call on one of them fails at once instead of waiting out the deadline again.
    for (const Watched &w : m_watched)
        if (sameFile(w))
            shutdown(w.socket, SHUT_RDWR);
    ++m_cuts;
    m_longestCutMs = std::max(m_longestCutMs, nowMs - thread.stillSinceMs);
}

// An opening that has lasted the deadline: the one socket the thread waits on now, whichever it
// is (the connection's, or the name lookup's), is shut. It has not run since the last look, so it
// is in that wait still.
void ServerDeadline::cutOpening(Thread &thread, std::int64_t nowMs)
{
    if (thread.looked)
        return;  // cut already in this stretch
    const int socket = waitedSocket(thread.id);
    struct stat status {};
    if (socket < 0 || fstat(socket, &status) != 0 || !S_ISSOCK(status.st_mode))
        return;
    if (cpuNs(thread.cpuClock) != thread.cpuNs)
        return;
    shutdown(socket, SHUT_RDWR);
    thread.looked = true;
    ++m_cuts;
    m_longestCutMs = std::max(m_longestCutMs, nowMs - std::max(thread.stillSinceMs, thread.openingSinceMs));
}

// Whether a watched socket's number still names that socket: libpq closes the socket of a
// connection that broke, and the number may then be given to another file.
bool ServerDeadline::sameFile(const Watched &w)
{
    struct stat status {};
    return fstat(w.socket, &status) == 0 && status.st_dev == w.device && status.st_ino == w.inode;
}
