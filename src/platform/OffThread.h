#pragma once

#include "platform/EventWait.h"
#include "platform/GuardedConnect.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

// Runs `work` on a thread of its own and returns when it has ended, while this thread's event
// loop goes on: the monitoring loop, the devices and the windows keep running meanwhile (an
// EventWait). An exception of the work is raised again here. When the application quits
// meanwhile, `cancel` (if given) is set, so the run stops after the work in hand.
template <typename Work>
void runOffThread(Work &&work, std::atomic<bool> *cancel = nullptr)
{
    const EventWait serving;
    QEventLoop loop;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    if (!done && cancel)
        *cancel = true;  // the loop ended early: the application is quitting
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

// What a watched worker (runWatched) and the thread that waits for it share: the worker says
// that it made progress (a block written, a step copied, its output grown) and looks whether it
// is asked to stop. Held by both, so a worker that was given up still has it.
class WorkerLink {
public:
    void progressed() { m_progress.fetch_add(1, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stop.load(); }
    void requestStop() { m_stop = true; }
    std::uint64_t progress() const { return m_progress.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> m_progress{0};
    std::atomic<bool> m_stop{false};
};

// The end of a watched wait: the work made no progress for `stallMs` (or `stop` said so) and was
// asked to stop; when it has not ended `giveUpMs` after that, the wait gives it up.
struct WatchedWait {
    // The clock the bounds are measured on (monotonic milliseconds).
    std::function<std::int64_t()> nowMs;
    std::int64_t stallMs = 60000;
    std::int64_t giveUpMs = 5000;
    // Looked at with the progress: true asks the work to stop (the program is closing).
    std::function<bool()> stop;
    // How often the waiting thread looks (real milliseconds).
    int lookMs = 50;
};

enum class WaitEnd {
    Ended,    // the work ended (by itself, or after it was asked to stop)
    Stalled,  // it was asked to stop for want of progress, and then ended
    GivenUp,  // it did not end once asked to stop: it goes on by itself, detached
};

// Runs `work(link)` on a thread of its own while this thread's event loop goes on, as
// runOffThread, and watches it: a work that makes no progress for the stall bound (a server or
// a network folder that does not answer) or that `bound.stop` stops is asked to stop
// (WorkerLink::stopRequested); one that does not end within the give-up bound after that is
// given up. A work given up goes on by itself, so it must own everything it uses (capture by
// value, shared pointers) and report through what it owns. What the work throws is caught and
// dropped: it reports its outcome itself.
template <typename Work>
WaitEnd runWatched(Work work, const WatchedWait &bound,
                   std::shared_ptr<WorkerLink> link = std::make_shared<WorkerLink>())
{
    // Shared with the worker, which may outlive this call.
    struct Shared {
        std::atomic<bool> done{false};
        QEventLoop *loop = nullptr;  // this thread's, while it waits; only this thread reads it
    };
    const auto shared = std::make_shared<Shared>();
    const EventWait serving;
    QEventLoop loop;
    shared->loop = &loop;
    std::thread worker([shared, link, work = std::move(work)]() mutable {
        try {
            work(*link);
        } catch (...) {
        }
        shared->done = true;
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [shared] {
                    if (shared->loop)
                        shared->loop->quit();
                },
                Qt::QueuedConnection);
    });

    std::uint64_t seen = link->progress();
    std::int64_t lastProgress = bound.nowMs();
    std::optional<std::int64_t> stopAsked;
    bool stalled = false;
    QTimer look;
    look.setInterval(bound.lookMs);
    connectGuarded(&look, &QTimer::timeout, &loop, [&] {
        if (shared->done) {
            loop.quit();
            return;
        }
        const std::int64_t now = bound.nowMs();
        if (link->progress() != seen) {
            seen = link->progress();
            lastProgress = now;
        }
        if (!stopAsked) {
            const bool noProgress = now - lastProgress > bound.stallMs;
            if (noProgress || (bound.stop && bound.stop())) {
                stalled = noProgress;
                link->requestStop();
                stopAsked = now;
            }
        } else if (now - *stopAsked > bound.giveUpMs) {
            loop.quit();
        }
    });
    look.start();
    if (!shared->done)
        loop.exec();
    look.stop();
    shared->loop = nullptr;
    if (!shared->done) {
        // Given up (or the application quits without waiting for it): the window thread never
        // waits for the worker in join().
        link->requestStop();
        worker.detach();
        return WaitEnd::GivenUp;
    }
    worker.join();
    return stalled ? WaitEnd::Stalled : WaitEnd::Ended;
}
