#pragma once

// A TCP relay in front of a test cluster's socket (scripts/pg-cluster listens on a socket folder
// alone): stations whose settings name 127.0.0.1 and the relay's port reach the server through it,
// as over a network. The test can hold the connections that open from then on (accepted, never
// answered: a server that hangs while a station connects), let a number of them through
// meanwhile, and cut every connection it carries (a network that drops them).

#include "database/DatabaseLocation.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class ServerRelay {
public:
    // `server`: the cluster (its socket folder and port).
    explicit ServerRelay(const PostgresServer &server)
        : m_socketPath(QByteArray(server.host.toUtf8() + "/.s.PGSQL." + QByteArray::number(server.port)))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || listen(m_listen, 64) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_thread = std::thread([this] { run(); });
    }
    ~ServerRelay()
    {
        m_stop = true;
        wake();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        for (const Pair &p : m_pairs)
            closePair(p);
        for (int fd : m_held)
            close(fd);
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                close(fd);
    }
    ServerRelay(const ServerRelay &) = delete;
    ServerRelay &operator=(const ServerRelay &) = delete;

    bool listening() const { return m_port > 0 && m_thread.joinable(); }
    int port() const { return m_port; }
    // The server as a station reaches it through the relay.
    PostgresServer server(const PostgresServer &cluster) const
    {
        PostgresServer s = cluster;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_port;
        return s;
    }

    // New connections are held (true) or carried (false); held ones stay held until cut.
    void holdNew(bool hold)
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    // While holding, the next `count` new connections are carried.
    void passNext(int count)
    {
        std::lock_guard lock(m_mutex);
        m_passes = count;
    }
    // Closes every connection carried or held.
    void cutAll()
    {
        std::lock_guard lock(m_mutex);
        m_cut = true;
        wake();
    }
    // The connections held so far.
    int heldSoFar() const { return m_heldSoFar.load(); }

private:
    struct Pair {
        int client;
        int server;
    };

    void wake()
    {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = write(m_wake[1], &byte, 1);
    }
    static void closePair(const Pair &p)
    {
        close(p.client);
        close(p.server);
    }
    int connectServer() const
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy_n(m_socketPath.constData(), std::min<qsizetype>(m_socketPath.size(), sizeof address.sun_path - 1),
                    address.sun_path);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // Copies what one end sent to the other; false when the end closed or failed.
    static bool carry(int from, int to)
    {
        char buffer[16384];
        const ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            sent += w;
        }
        return true;
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            std::vector<Pair> pairs;
            {
                std::lock_guard lock(m_mutex);
                pairs = m_pairs;
            }
            for (const Pair &p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (poll(fds.data(), nfds_t(fds.size()), 1000) < 0 && errno != EINTR)
                return;
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
            std::lock_guard lock(m_mutex);
            if (m_cut) {
                m_cut = false;
                for (const Pair &p : m_pairs)
                    closePair(p);
                for (int fd : m_held)
                    close(fd);
                m_pairs.clear();
                m_held.clear();
                continue;
            }
            std::vector<Pair> gone;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const pollfd &c = fds[2 + 2 * i];
                const pollfd &s = fds[3 + 2 * i];
                const bool ok = (!(c.revents & (POLLIN | POLLHUP | POLLERR)) || carry(c.fd, s.fd))
                                && (!(s.revents & (POLLIN | POLLHUP | POLLERR)) || carry(s.fd, c.fd));
                if (!ok)
                    gone.push_back(pairs[i]);
            }
            for (const Pair &p : gone) {
                closePair(p);
                std::erase_if(m_pairs, [&p](const Pair &q) { return q.client == p.client; });
            }
            if (fds[0].revents & POLLIN) {
                const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                if (m_hold && m_passes <= 0) {
                    m_held.push_back(client);
                    ++m_heldSoFar;
                    continue;
                }
                if (m_hold)
                    --m_passes;
                const int server = connectServer();
                if (server < 0)
                    close(client);
                else
                    m_pairs.push_back({client, server});
            }
        }
    }

    QByteArray m_socketPath;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    bool m_hold = false;
    int m_passes = 0;
    bool m_cut = false;
    std::vector<Pair> m_pairs;
    std::vector<int> m_held;
    std::atomic<int> m_heldSoFar{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
