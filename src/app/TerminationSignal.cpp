/*
 * Makes one process-wide socket pair, points SIGTERM and SIGINT at a handler that writes a byte
 * into one end, and watches the other end with a socket notifier on the thread that built the
 * object. readSignal then drains the pair and emits terminationRequested there. The destructor
 * restores the default actions.
 */
#include "app/TerminationSignal.h"

#include "platform/GuardedConnect.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler can reach nothing but process-wide state: the socket pair it writes one byte
// into. The write end is the only thing the handler touches.
int g_signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char one = 1;
    // The write end is non-blocking, so a full pair drops the byte instead of blocking inside the
    // handler.
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &one, 1);
}

}  // namespace

TerminationSignal::TerminationSignal(QObject *parent) : QObject(parent)
{
    // The pair is made only once; a failure leaves no handler installed and no notifier.
    if (g_signalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    ::fcntl(g_signalFds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalFds[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connectGuarded(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::readSignal);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void TerminationSignal::readSignal()
{
    char buffer[16];
    // Drains every pending byte, so several signals before this runs give one emission.
    while (::read(g_signalFds[1], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT terminationRequested();
}
