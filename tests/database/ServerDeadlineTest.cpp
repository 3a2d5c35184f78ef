#include "database/ServerDeadline.h"

#include <gtest/gtest.h>

#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Two ends of a connection: the station's, and a server's that never answers.
struct Link {
    Link() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~Link()
    {
        close(ends[0]);
        close(ends[1]);
    }
    int station() const { return ends[0]; }
    int ends[2] = {-1, -1};
};

// Waits for an answer on the sockets as libpq does (poll), at most `ms` (-1: without end); the
// number of sockets that became ready.
int waitFor(std::initializer_list<int> sockets, int ms)
{
    std::vector<pollfd> fds;
    for (int s : sockets)
        fds.push_back({s, POLLIN, 0});
    return poll(fds.data(), nfds_t(fds.size()), ms);
}

// The watchdog cuts the window thread's wait for a server that never answers, and no other wait:
// not one on another file, not the event loop's wait on many at once, not another thread's, not
// one on a socket it was told to forget. (The deadline is short here; the waits that must not be
// cut last several deadlines.)
TEST(ServerDeadlineTest, OnlyTheWatchingThreadsWaitOnAWatchedSocketAloneIsCut)
{
    ServerDeadline deadline(150);
    const int longer = 5 * deadline.deadlineMs();
    Link server;
    Link unwatched;
    Link forgotten;
    deadline.watch(server.station());
    deadline.watch(forgotten.station());
    deadline.forget(forgotten.station());

    EXPECT_EQ(waitFor({unwatched.station()}, longer), 0) << "another file";
    EXPECT_EQ(waitFor({server.station(), unwatched.station()}, longer), 0)
        << "several at once, as the event loop waits";
    EXPECT_EQ(waitFor({forgotten.station()}, longer), 0) << "a socket forgotten";
    int otherThread = -1;
    std::thread([&] { otherThread = waitFor({server.station()}, longer); }).join();
    EXPECT_EQ(otherThread, 0) << "another thread's wait";
    EXPECT_EQ(deadline.cuts(), 0);

    // libpq's wait for the answer: it ends only because the socket was shut (the guard of a
    // minute keeps a failing watchdog from holding the test for good).
    EXPECT_EQ(waitFor({server.station()}, 60000), 1);
    char byte = 0;
    EXPECT_EQ(recv(server.station(), &byte, 1, MSG_DONTWAIT), 0) << "read as a connection the server closed";
    EXPECT_EQ(deadline.cuts(), 1);
    EXPECT_GE(deadline.longestCutMs(), deadline.deadlineMs());
}

// While a connection opens, its socket is not known: any wait of the opening thread on one socket
// alone is cut once the opening has lasted the deadline in all, and a further try (libpq's second
// try, without TLS) is cut as soon as the watchdog sees it wait. Outside an opening, and on
// another thread, such waits are none of its business.
TEST(ServerDeadlineTest, AnOpeningIsCutOnceItHasLastedTheDeadlineWhateverSocketItWaitsOn)
{
    ServerDeadline deadline(150);
    const int longer = 5 * deadline.deadlineMs();
    Link before;
    EXPECT_EQ(waitFor({before.station()}, longer), 0) << "no opening yet";
    {
        const ServerDeadline::Opening opening(&deadline);
        int otherThread = -1;
        Link other;
        std::thread([&] { otherThread = waitFor({other.station()}, longer); }).join();
        EXPECT_EQ(otherThread, 0) << "another thread's wait";

        Link first;
        Link second;
        EXPECT_EQ(waitFor({first.station()}, 60000), 1);
        EXPECT_EQ(deadline.cuts(), 1);
        EXPECT_EQ(waitFor({second.station()}, 60000), 1) << "a try after the deadline";
        EXPECT_EQ(deadline.cuts(), 2);
        char byte = 0;
        EXPECT_EQ(recv(second.station(), &byte, 1, MSG_DONTWAIT), 0) << "read as a connection the server closed";
    }
    Link after;
    EXPECT_EQ(waitFor({after.station()}, longer), 0) << "the opening has ended";
    EXPECT_EQ(deadline.cuts(), 2);
}

}  // namespace
