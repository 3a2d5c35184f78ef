#pragma once

#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

// Runs `work` on a thread of its own and returns when it has ended, while this thread's event
// loop goes on: the monitoring loop, the devices and the windows keep running meanwhile. An
// exception of the work is raised again here. When the application quits meanwhile, `cancel`
// (if given) is set, so the run stops after the work in hand.
template <typename Work>
void runOffThread(Work &&work, std::atomic<bool> *cancel = nullptr)
{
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
