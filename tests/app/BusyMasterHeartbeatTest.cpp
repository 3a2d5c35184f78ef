// The master's heartbeat while a routine of its own keeps the loop from beating: a slave must not
// take a busy master for a dead one, nor a stuck one for a busy one.

#include "courts/MonitoringLoop.h"
#include "database/SData.h"
#include "database/WriteTransaction.h"
#include "station/HeartbeatStandIn.h"
#include "station/StationStatus.h"
#include "support/HangBound.h"
#include "support/ProgramOnClock.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

TEST(BusyMasterHeartbeatTest, ABusyMasterGoesOnBeatingAStuckOneDoesNot)
{
    DemoProgramOnClock program(DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0))));
    ASSERT_NO_FATAL_FAILURE(program.open());
    ASSERT_NO_FATAL_FAILURE(program.start());
    ASSERT_TRUE(program.app->station().isMaster);
    StationStatus &status = program.jobs->status();
    // Late after 200 ms of the machine's time, looked at every 20 ms: the test need not wait
    // for the program's seconds.
    status.standInWhileBusy(200, 20);
    program.passes(6);
    const HeartbeatStandIn *standIn = status.heartbeatStandIn();
    ASSERT_NE(standIn, nullptr);
    RawConnection stations(program.club.statusFile());
    const auto masterBeat = [&stations] {
        return stations.value(QStringLiteral("SELECT \"Date\" FROM \"Status\" WHERE \"Master\" = 'Master'")).toDouble();
    };
    const double before = masterBeat();
    ASSERT_GT(before, 0.0);

    // A routine of the master that holds a write open on the club database: no window event,
    // and so no pass of the loop, runs until it commits. The window thread works all the while.
    double during = before;
    program.app->loop().runAfterPass([&] {
        WriteTransaction write(program.app->data().ADOConnection());
        QDeadlineTimer guard(kHangMs);
        while (during == before && !guard.hasExpired())
            during = masterBeat();
        write.rollback();
    });
    EXPECT_GT(during, before) << "the heartbeat went on through the master's routine";
    // (Counted a moment after the row is written.)
    EXPECT_TRUE(waitUntil([standIn] { return standIn->written() >= 1; }));

    // The loop beats again by itself; then the window thread stops running altogether (it waits
    // for the test's own thread here, as a hung program would for ever): the heartbeat stops too.
    program.passes(6);
    const int written = standIn->written();
    const double beforeStuck = masterBeat();
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::thread watcher([&] {
        // Long enough for the loop's heartbeat to be late many times over.
        const int looks = standIn->looks() + 3 * (200 / 20);
        QDeadlineTimer guard(kHangMs);
        while (standIn->looks() < looks && !guard.hasExpired())
            std::this_thread::yield();
        std::lock_guard lock(mutex);
        release = true;
        released.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        released.wait(lock, [&release] { return release; });
    }
    watcher.join();
    EXPECT_EQ(standIn->written(), written) << "no heartbeat for a window thread that does not run";
    EXPECT_EQ(masterBeat(), beforeStuck);
}

}  // namespace
