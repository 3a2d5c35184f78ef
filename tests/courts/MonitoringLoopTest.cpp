#include "courts/MonitoringLoop.h"
#include "station/AppException.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ClockTimers.h"
#include "support/LogLines.h"
#include "support/RecordingJobs.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/TestStation.h"
#include "support/HangBound.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A station with its loop, the application's exception handler wired as the program wires it,
// and a logbook that records its lines. Time moves only when the test moves it.
class LoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        station.isMaster = true;
        station.stationName = QStringLiteral("OFFICE1");
        station.logbookSink = [this](const QString &text, int category) { log.push_back({text, category}); };
        handler.sleep = [this](int ms) {
            sleeps << ms;
            clock.advanceMs(ms);
        };
        loop.hooks().exceptionHandler = [this](std::exception_ptr error, const QString &sender) {
            handler.handle(error, sender);
        };
        handler.hooks().loopEnded = [this] { return loop.hasRun() && !loop.isRunning(); };
        handler.hooks().reenterLoop = [this] { loop.reenter(); };
    }

    // Moves time on and makes one pass; returns the jobs that pass called.
    QStringList passAfter(int ms)
    {
        clock.advanceMs(ms);
        jobs.calls.clear();
        loop.pass();
        return jobs.calls;
    }
    QStringList sessionPass() { return passAfter(1001); }

    QStringList lines(int category) const { return linesOf(log, category); }
    int count(const QString &text) const { return countOf(log, text); }

    ManualClock clock{DateTime(46000.5)};  // 2025-12-09 12:00
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    RecordingJobs jobs;
    MonitoringLoop loop{station, jobs};
    AppException handler{station};
    std::vector<LogLine> log;
    QList<int> sleeps;
};

const QStringList kMasterSessionJobs = {"ClearUsageBookmarks",    "CheckUserTimeout", "SwitchLights(0)",
                                        "CheckEndOfDay",          "UpdateSavedTime",  "UpdateBookingRecord",
                                        "CheckForModifiedTables", "FocusLogonButton", "CheckIOWStatus(1)",
                                        "CheckRS232Status",       "CheckInternetLog", "CheckLogonTimeout",
                                        "CheckSessions",          "TimerControl",     "CheckNightLight(false)",
                                        "UpdateInputs",           "AccessControl(50)"};

TEST_F(LoopTest, FirstPassOfTheMasterRunsEveryGroupInOrder)
{
    loop.enter();
    EXPECT_EQ(lines(1), QStringList{"Start monitoring loop"});

    // Neither scheduler runs before its period has passed since the loop was entered.
    EXPECT_TRUE(passAfter(100).isEmpty());
    EXPECT_EQ(loop.LoopPassCount, 0);

    const QStringList calls = passAfter(901);
    EXPECT_EQ(calls, QStringList({"ServiceComPorts", "HandleScannedCards"}) + kMasterSessionJobs);
}

TEST_F(LoopTest, SlaveRunsItsOwnJobsAndPausesTheMirroringButNotForTheMemberForm)
{
    struct Case {
        const char *name;
        bool Station::*flag;
    };
    const Case cases[] = {{"none", nullptr},
                          {"configuration mode", &Station::configurationMode},
                          {"member form open", &Station::memberDetailsOpen},
                          {"log-on window shown", &Station::logonFormShowing}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock slaveClock;
        Station slave{slaveClock, dialogs};
        RecordingJobs slaveJobs;
        MonitoringLoop slaveLoop{slave, slaveJobs};
        slave.isMaster = false;
        if (c.flag)
            slave.*c.flag = true;
        slaveLoop.enter();
        slaveClock.advanceMs(1001);
        slaveLoop.pass();
        QStringList expected = {"ServiceComPorts",     "HandleScannedCards",     "ClearUsageBookmarks",
                                "CheckUserTimeout",    "CheckMasterStatus",      "UpdateSavedTime",
                                "UpdateBookingRecord", "CheckForModifiedTables", "FocusLogonButton",
                                "CheckIOWStatus(1)",   "CheckRS232Status",       "CheckLogonTimeout",
                                "UpdateInputs"};
        if (!c.flag || c.flag == &Station::memberDetailsOpen)
            expected << "SetOutput(-1,false)"
                     << "UpdateSlaveCourts";
        EXPECT_EQ(slaveJobs.calls, expected);
    }
}

TEST_F(LoopTest, GroupsRunWhenMoreThanTheirPeriodHasPassed)
{
    loop.enter();
    // Session passes 1.25 s apart: a group of period P runs at the first pass more than P after
    // its last run, never at exactly P.
    QList<int> fiveSecond, board, serial, internet, userTimeout;
    for (int i = 0; i < 250; ++i) {
        const QStringList calls = passAfter(1250);
        if (calls.contains("UpdateSavedTime"))
            fiveSecond << i;
        if (calls.contains("CheckIOWStatus(1)"))
            board << i;
        if (calls.contains("CheckRS232Status"))
            serial << i;
        if (calls.contains("CheckInternetLog"))
            internet << i;
        if (calls.contains("CheckUserTimeout"))
            userTimeout << i;
    }
    EXPECT_EQ(userTimeout.size(), 250);
    EXPECT_EQ(fiveSecond.mid(0, 4), QList<int>({0, 5, 10, 15}));
    EXPECT_EQ(board.mid(0, 3), QList<int>({0, 9, 18}));
    EXPECT_EQ(serial, QList<int>({0, 49, 98, 147, 196, 245}));
    EXPECT_EQ(internet, QList<int>({0, 241}));
}

TEST_F(LoopTest, DeviceActivityPutsTheDeviceChecksOff)
{
    loop.enter();
    sessionPass();
    for (int i = 0; i < 30; ++i) {
        clock.advanceMs(1001);
        loop.noteKeyMatrixReport();
        loop.noteSerialCharacter();
        const QStringList calls = passAfter(0);
        EXPECT_FALSE(calls.contains("CheckIOWStatus(1)"));
        EXPECT_FALSE(calls.contains("CheckRS232Status"));
    }
    EXPECT_TRUE(passAfter(10001).contains("CheckIOWStatus(1)"));
}

TEST_F(LoopTest, MainLoopPeriodBelowOneCountsAsOneHundred)
{
    struct Case {
        int setting;
        int period;
    };
    for (const Case c : {Case{0, 100}, Case{-5, 100}, Case{1, 1}, Case{250, 250}}) {
        SCOPED_TRACE(c.setting);
        station.parameters.MainLoopPeriod = c.setting;
        loop.enter();
        EXPECT_FALSE(passAfter(c.period).contains("ServiceComPorts"));
        EXPECT_TRUE(passAfter(1).contains("ServiceComPorts"));
    }
}

TEST_F(LoopTest, PassCountWrapsAfterNineHundredNinetyNineThousandNineHundredNinetyNine)
{
    loop.enter();
    loop.LoopPassCount = 999998;
    loop.pass();
    EXPECT_EQ(loop.LoopPassCount, 999999);
    loop.pass();
    EXPECT_EQ(loop.LoopPassCount, 0);
}

TEST_F(LoopTest, SuspendedMonitoringRunsNothingAndCatchesUpAfterwards)
{
    loop.enter();
    station.monitoringSuspended = true;
    EXPECT_TRUE(passAfter(5000).isEmpty());
    EXPECT_EQ(loop.LoopPassCount, 0);
    station.monitoringSuspended = false;
    const QStringList calls = passAfter(0);
    EXPECT_TRUE(calls.contains("ServiceComPorts"));
    EXPECT_TRUE(calls.contains("CheckSessions"));
}

TEST_F(LoopTest, TerminatingEndsTheLoopAtItsNextPass)
{
    loop.enter();
    bool finished = false;
    QObject::connect(&loop, &MonitoringLoop::finished, [&] { finished = true; });
    station.terminating = true;
    EXPECT_TRUE(passAfter(2000).isEmpty());
    EXPECT_TRUE(finished);
    EXPECT_FALSE(loop.isRunning());
    EXPECT_TRUE(passAfter(2000).isEmpty());
}

TEST_F(LoopTest, AJobThatClosesTheStationEndsTheRestOfThePass)
{
    loop.enter();
    // The change-stamp check finds the remote shutdown and the station closes.
    jobs.onCall = [this](const QString &name) {
        if (name == "CheckForModifiedTables")
            station.terminating = true;
    };
    const QStringList calls = sessionPass();
    EXPECT_EQ(calls.last(), "CheckForModifiedTables");
    EXPECT_TRUE(lines(9).isEmpty());
    EXPECT_TRUE(passAfter(2000).isEmpty());
    EXPECT_FALSE(loop.isRunning());
}

TEST_F(LoopTest, KeysAreDealtInSlotOrderWithDigitsMaskedInTheTrace)
{
    station.parameters.KeyPad = true;
    station.parameters.LogProgress = true;
    auto &ring = loop.keysFound();
    ring.KeysFound[7] = {15, 1, QStringLiteral("[Door A] Enter"), QString(), clock.now()};
    ring.KeysFound[3] = {14, 0, QStringLiteral("[Player] Numeric 0"), QStringLiteral("0"), clock.now()};
    loop.enter();

    const QStringList calls = passAfter(101);
    EXPECT_EQ(calls, QStringList({"ScreenSaver(false)", "DealWithKey(14,0)", "DealWithKey(15,1)", "ServiceComPorts",
                                  "HandleScannedCards"}));
    EXPECT_EQ(lines(99), QStringList({"[3] Deal with code: * Pad: 0", "[7] Deal with code: 15 Pad: 1"}));
    for (const TKeysFound &key : ring.KeysFound)
        EXPECT_TRUE(key.isEmpty());
}

TEST_F(LoopTest, KeysWaitWithoutKeypadAndAreOnlyShownOnTheKeySetupPage)
{
    auto &ring = loop.keysFound();
    ring.KeysFound[0] = {5, 0, QStringLiteral("[Player] Numeric 4"), QStringLiteral("4"), clock.now()};
    loop.enter();

    station.parameters.KeyPad = false;
    EXPECT_FALSE(passAfter(101).contains("DealWithKey(5,0)"));
    EXPECT_EQ(ring.KeysFound[0].KeyNumber, 5);

    station.parameters.KeyPad = true;
    jobs.keySetupPageShowing = true;
    const QStringList calls = passAfter(101);
    EXPECT_TRUE(calls.contains("ShowKeyPress"));
    EXPECT_FALSE(calls.contains("DealWithKey(5,0)"));
    EXPECT_TRUE(ring.KeysFound[0].isEmpty());
}

TEST_F(LoopTest, AFailingJobIsLoggedTheOtherJobsRunAndTheLoopIsEnteredAgain)
{
    loop.enter();
    jobs.failing = {"CheckSessions", "UpdateBookingRecord"};
    const QStringList calls = sessionPass();

    EXPECT_EQ(lines(9), QStringList({"EXCEPTION - DatabaseError", "EXCEPTION - UpdateBookingRecord failed",
                                     "EXCEPTION - MonitoringLoop", "EXCEPTION - DatabaseError",
                                     "EXCEPTION - CheckSessions failed", "EXCEPTION - MonitoringLoop"}));
    EXPECT_EQ(sleeps, QList<int>({1000, 1000}));
    // The jobs behind the failing ones still ran: the doors are served though the session check failed.
    for (const char *job :
         {"CheckForModifiedTables", "TimerControl", "CheckNightLight(false)", "UpdateInputs", "AccessControl(50)"})
        EXPECT_TRUE(calls.contains(job)) << job;
    // The exception ended the loop: a log-on in progress is discarded and the loop entered again.
    EXPECT_EQ(calls.count("DiscardLogon"), 1);
    EXPECT_EQ(count("Start monitoring loop"), 2);
    EXPECT_TRUE(loop.isRunning());

    // The failing job is not run again at the next pass; the every-second jobs are.
    jobs.failing.clear();
    const QStringList next = sessionPass();
    EXPECT_FALSE(next.contains("UpdateBookingRecord"));
    EXPECT_FALSE(next.contains("UpdateSavedTime"));
    EXPECT_TRUE(next.contains("CheckSessions"));
    EXPECT_FALSE(next.contains("DiscardLogon"));
    EXPECT_EQ(lines(9).size(), 6);
}

// Each job of the timed groups keeps its own schedule: a job that keeps failing (raising or
// aborting silently) is tried again at its own interval, a job that writes waits twice as long
// after each failure in a row (up to a minute), and the other jobs keep their 5-second rhythm.
TEST_F(LoopTest, AFailingJobIsRetriedAtItsOwnIntervalAndTheOthersKeepTheirRhythm)
{
    struct Case {
        const char *job;
        bool abort;
        QList<int> runs;  // the seconds at which it ran in the first three minutes
    };
    const Case cases[] = {
        // The heartbeat writes: 10, 20, 40 and then 60 s between tries (at the group's passes).
        {"UpdateSavedTime", false, {1, 11, 31, 71, 131}},
        {"UpdateSavedTime", true, {1, 11, 31, 71, 131}},
        {"CheckEndOfDay", true, {1, 11, 31, 71, 131}},
        // The change-stamp check only reads: every 5 s.
        {"CheckForModifiedTables", false, {1, 6, 11, 16, 21, 26}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.job) + (c.abort ? " aborting" : " raising"));
        ManualClock clk;
        Station st{clk, dialogs};
        st.isMaster = true;
        RecordingJobs rec;
        MonitoringLoop lp{st, rec};
        (c.abort ? rec.aborting : rec.failing).insert(QString::fromLatin1(c.job));
        lp.enter();
        QList<int> runs, bookingRecords;
        int sessionChecks = 0;
        for (int second = 1; second <= 180; ++second) {
            clk.advanceMs(1001);
            rec.calls.clear();
            lp.pass();
            if (rec.calls.contains(QString::fromLatin1(c.job)))
                runs << second;
            if (rec.calls.contains("UpdateBookingRecord"))
                bookingRecords << second;
            sessionChecks += rec.calls.contains("CheckSessions");
        }
        EXPECT_EQ(runs.mid(0, c.runs.size()), c.runs);
        if (c.runs.size() == 5) {
            EXPECT_EQ(runs.size(), 5);
        }
        // The others: every 5 s (a pass each 1.001 s runs them at every fifth pass), every second.
        EXPECT_EQ(bookingRecords.mid(0, 4), QList<int>({1, 6, 11, 16}));
        EXPECT_EQ(bookingRecords.size(), 36);
        EXPECT_EQ(sessionChecks, 180);
        // Once it works again it is back on the 5-second rhythm.
        rec.failing.clear();
        rec.aborting.clear();
        QList<int> after;
        for (int second = 181; second <= 260; ++second) {
            clk.advanceMs(1001);
            rec.calls.clear();
            lp.pass();
            if (rec.calls.contains(QString::fromLatin1(c.job)))
                after << second;
        }
        ASSERT_GE(after.size(), 3);
        EXPECT_LE(after[2] - after[1], 6);
    }
    EXPECT_EQ(MonitoringLoop::retryIntervalMs(5000, 0, true), 5000);
    EXPECT_EQ(MonitoringLoop::retryIntervalMs(5000, 9, true), MonitoringLoop::kMaxBackOffMs);
    EXPECT_EQ(MonitoringLoop::retryIntervalMs(5000, 9, false), 5000);
    EXPECT_EQ(MonitoringLoop::retryIntervalMs(300000, 3, true), 300000);
}

TEST_F(LoopTest, FailingSlowChecksWaitTheirOwnInterval)
{
    loop.enter();
    jobs.failing = {"CheckIOWStatus(1)", "CheckInternetLog"};
    sessionPass();
    jobs.failing.clear();
    const QStringList next = sessionPass();
    EXPECT_FALSE(next.contains("CheckIOWStatus(1)"));
    EXPECT_FALSE(next.contains("CheckInternetLog"));
    EXPECT_TRUE(passAfter(9000).contains("CheckIOWStatus(1)"));
}

TEST_F(LoopTest, TestExceptionIsRaisedOnceAndTheGroupKeepsItsRhythm)
{
    loop.enter();
    sessionPass();
    loop.requestTestException();
    EXPECT_FALSE(sessionPass().contains("UpdateSavedTime"));  // the group waits its 5 s
    EXPECT_TRUE(passAfter(4000).contains("UpdateSavedTime"));
    EXPECT_EQ(lines(9), QStringList({"EXCEPTION - DatabaseError",
                                     "EXCEPTION - Test exception handling - system should recover after a few seconds!",
                                     "EXCEPTION - MonitoringLoop"}));
    EXPECT_TRUE(loop.TestExceptionDone);
    EXPECT_EQ(count("Start monitoring loop"), 2);
    EXPECT_FALSE(sessionPass().contains("UpdateSavedTime"));
    EXPECT_EQ(lines(9).size(), 3);
}

TEST_F(LoopTest, SilentAbortIsNotLoggedAndDoesNotEndTheLoop)
{
    loop.enter();
    jobs.aborting = {"CheckEndOfDay"};
    sessionPass();
    EXPECT_TRUE(lines(9).isEmpty());
    EXPECT_EQ(count("Start monitoring loop"), 1);
    jobs.aborting.clear();
    EXPECT_FALSE(sessionPass().contains("CheckEndOfDay"));
}

TEST_F(LoopTest, ExceptionFromWorkTheLoopDispatchedIsOnlyLogged)
{
    // Before the loop has run, and while it runs, the handler logs and pauses; the loop is not
    // entered a second time.
    handler.handle(std::make_exception_ptr(std::runtime_error("early")), QStringLiteral("MainForm"));
    loop.enter();
    sessionPass();
    handler.handle(std::make_exception_ptr(std::runtime_error("key handler")), QStringLiteral("CourtLogonForm"));
    EXPECT_EQ(lines(9),
              QStringList({"EXCEPTION - std::runtime_error", "EXCEPTION - early", "EXCEPTION - MainForm",
                           "EXCEPTION - std::runtime_error", "EXCEPTION - key handler", "EXCEPTION - CourtLogonForm"}));
    EXPECT_EQ(count("Start monitoring loop"), 1);
    EXPECT_EQ(jobs.count("DiscardLogon"), 0);
}

TEST_F(LoopTest, RemovedHandlerShowsTheMessageInsteadOfLogging)
{
    handler.remove();
    handler.handle(std::make_exception_ptr(DatabaseError("Value refused")), QStringLiteral("MemberDetailsForm"));
    EXPECT_TRUE(lines(9).isEmpty());
    EXPECT_EQ(dialogs.texts(), QStringList{"Value refused"});
}

TEST_F(LoopTest, APassNeverStartsInsideAnotherPass)
{
    loop.enter();
    // A job that waits for a person: the passes that come due meanwhile are skipped, not nested.
    jobs.onCall = [this](const QString &name) {
        if (name == "CheckSessions") {
            clock.advanceMs(3000);
            loop.pass();
        }
    };
    sessionPass();
    EXPECT_EQ(jobs.count("CheckUserTimeout"), 1);
    EXPECT_EQ(jobs.count("ServiceComPorts"), 1);
}

TEST_F(LoopTest, TimerPassesGoOnInsideADialogButNotInsideAJob)
{
    loop.start();
    // A question shown by the office (a nested event loop outside the loop's jobs): the timer's
    // passes go on.
    clock.advanceMs(1001);
    {
        QEventLoop dialog;
        QObject::connect(&loop, &MonitoringLoop::sessionLoopRan, &dialog, &QEventLoop::quit);
        QTimer::singleShot(kHangMs, &dialog, &QEventLoop::quit);
        dialog.exec();
    }
    EXPECT_EQ(jobs.count("CheckUserTimeout"), 1);

    // A question shown by a job: the timer's passes that come due meanwhile are skipped.
    int passesDuringJob = -1;
    jobs.onCall = [&](const QString &name) {
        if (name != "CheckSessions")
            return;
        clock.advanceMs(5000);
        const int before = loop.LoopPassCount;
        QEventLoop dialog;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &dialog, [&] {
            if (++ticks == 10)
                dialog.quit();
        });
        ticker.start(10);
        dialog.exec();
        passesDuringJob = loop.LoopPassCount - before;
    };
    clock.advanceMs(1001);
    {
        QEventLoop wait;
        QObject::connect(&loop, &MonitoringLoop::sessionLoopRan, &wait, &QEventLoop::quit);
        QTimer::singleShot(kHangMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    EXPECT_EQ(passesDuringJob, 0);
    jobs.onCall = nullptr;
}

TEST_F(LoopTest, AWallClockSetBackStallsNothing)
{
    loop.enter();
    sessionPass();
    clock.setWallClock(clock.now().addSeconds(-3600));
    int runs = 0;
    for (int i = 0; i < 11; ++i)
        runs += sessionPass().contains("UpdateSavedTime");
    EXPECT_EQ(runs, 2);
}

// The loop on timers that run on the test's clock: it wakes when something is due, not on a
// fixed tick.
class LoopTimingTest : public LoopTest {
protected:
    ClockTimers timers{clock};
    RecordingJobs timedJobs;
    MonitoringLoop timed{station, timedJobs, nullptr, timers.make()};
};

TEST_F(LoopTimingTest, AnIdleLoopWakesOnlyForItsSessionPasses)
{
    timed.start();
    const int before = timed.LoopPassCount;
    timers.advanceMs(60000);
    // One pass a second (the session pass), not a hundred.
    EXPECT_LE(timed.LoopPassCount - before, 61);
    EXPECT_GE(timedJobs.count("CheckSessions"), 59);
    EXPECT_GE(timedJobs.count("UpdateSavedTime"), 11);
    ASSERT_TRUE(timed.nextPassInMs().has_value());
    EXPECT_LE(*timed.nextPassInMs(), MonitoringLoop::kSessionPeriodMs + 1);
}

TEST_F(LoopTimingTest, AKeyOrACharacterWakesTheLoopWithinOneMainLoopPeriod)
{
    station.parameters.KeyPad = true;
    station.parameters.MainLoopPeriod = 100;
    timed.start();
    timers.advanceMs(10500);
    const int passes = timed.LoopPassCount;

    // A key comes in between two session passes: it is dealt with within one period.
    timed.keysFound().KeysFound[0] = {5, 0, QStringLiteral("[Player] Numeric 4"), QStringLiteral("4"), clock.now()};
    timed.noteKeyMatrixReport();
    ASSERT_TRUE(timed.nextPassInMs().has_value());
    EXPECT_LE(*timed.nextPassInMs(), 101);
    timers.advanceMs(101);
    EXPECT_EQ(timedJobs.count("DealWithKey(5,0)"), 1);
    EXPECT_LE(timed.LoopPassCount - passes, 2);

    // Serial characters waiting for the quiet line keep the main pass on its period until taken.
    timedJobs.inputWaiting = true;
    timed.noteSerialCharacter();
    const int services = timedJobs.count("ServiceComPorts");
    timers.advanceMs(1000);
    EXPECT_GE(timedJobs.count("ServiceComPorts") - services, 9);
    timedJobs.inputWaiting = false;
    timers.advanceMs(1000);
    const int idle = timedJobs.count("ServiceComPorts");
    timers.advanceMs(5000);
    EXPECT_LE(timedJobs.count("ServiceComPorts") - idle, 6);
}

TEST_F(LoopTimingTest, PausedLoopLooksAgainEachPeriodAndCatchesUp)
{
    timed.start();
    timers.advanceMs(2000);
    station.monitoringSuspended = true;
    const int checks = timedJobs.count("CheckSessions");
    timers.advanceMs(10000);
    EXPECT_EQ(timedJobs.count("CheckSessions"), checks);
    station.monitoringSuspended = false;
    timers.advanceMs(101);
    EXPECT_EQ(timedJobs.count("CheckSessions"), checks + 1);
}

TEST_F(LoopTimingTest, TerminatingEndsTheLoopAndStopsItsTimer)
{
    timed.start();
    timers.advanceMs(1500);
    station.terminating = true;
    timers.advanceMs(1002);
    EXPECT_FALSE(timed.isRunning());
    EXPECT_FALSE(timed.nextPassInMs().has_value());
}

// A long routine a job starts (the internet log, the daily close) runs after the pass, and the
// passes that fall due while it works run between its slices; a routine asked for meanwhile waits
// for it, and one that raises ends the loop as a job does, which is entered again.
TEST_F(LoopTimingTest, ALongRoutineOfAJobRunsAfterThePassWithPassesBetweenItsSlices)
{
    timed.hooks().exceptionHandler = loop.hooks().exceptionHandler;
    handler.hooks().loopEnded = [this] { return timed.hasRun() && !timed.isRunning(); };
    handler.hooks().reenterLoop = [this] { timed.reenter(); };
    std::vector<int> slicePasses;  // the session passes made before each slice
    bool inRoutine = false;
    bool secondRan = false;
    const auto routine = [&] {
        EXPECT_FALSE(inRoutine) << "a routine ran inside another";
        inRoutine = true;
        const auto ended = qScopeGuard([&inRoutine] { inRoutine = false; });
        for (int slice = 0; slice < 20; ++slice) {
            if (slice == 10) {
                // Another routine asked for meanwhile waits for this one.
                timed.runAfterPass([&] {
                    EXPECT_FALSE(inRoutine);
                    secondRan = true;
                });
                EXPECT_FALSE(secondRan);
            }
            slicePasses.push_back(timedJobs.count("CheckSessions"));
            clock.advanceMs(300);  // the slice's work
            timers.advanceMs(0);   // its wait: what fell due runs
        }
    };
    timedJobs.onCall = [&](const QString &name) {
        if (name != "CheckInternetLog")
            return;
        timed.runAfterPass(routine);
        // Asked inside the pass, it waits for the pass to end.
        EXPECT_TRUE(slicePasses.empty());
    };
    timed.start();
    timers.advanceMs(1001);
    ASSERT_EQ(slicePasses.size(), 20u);
    EXPECT_EQ(slicePasses.front(), 1);  // the pass that asked for it ended first
    // 6 s of slices of 300 ms: each session pass at the first wait after it fell due, so one at
    // least every fourth slice.
    EXPECT_GE(slicePasses.back() - slicePasses.front(), 4);
    for (size_t i = 4; i < slicePasses.size(); ++i)
        EXPECT_GT(slicePasses[i], slicePasses[i - 4]) << "no pass for four slices before slice " << i;
    EXPECT_TRUE(secondRan);
    EXPECT_FALSE(timed.routineRunning());

    // A routine that raises: logged as a job's exception, and the loop is entered again.
    timedJobs.onCall = nullptr;
    const int entered = count(QStringLiteral("Start monitoring loop"));
    timed.runAfterPass([] { throw DatabaseError(QStringLiteral("The routine failed")); });
    EXPECT_EQ(count(QStringLiteral("Start monitoring loop")), entered + 1);
    EXPECT_TRUE(timed.isRunning());
    const int checks = timedJobs.count("CheckSessions");
    timers.advanceMs(1001);
    EXPECT_EQ(timedJobs.count("CheckSessions"), checks + 1);

    // A routine asked for just before the club database was lost (the daily close found due)
    // waits for the database instead of being passed over, and then runs once.
    int closes = 0;
    timedJobs.onCall = [&](const QString &name) {
        if (name == "CheckSessions" && closes == 0 && !station.connectionLost) {
            station.connectionLost = true;
            timed.runAfterPass([&] { ++closes; });
        }
    };
    timers.advanceMs(1001);
    timers.advanceMs(5000);
    EXPECT_EQ(closes, 0) << "ran without its database";
    timedJobs.onCall = nullptr;
    station.connectionLost = false;
    timers.advanceMs(1001);
    timers.advanceMs(1001);
    EXPECT_EQ(closes, 1);
}

// The day roll-over on a real club database.
class DayRollOverTest : public LoopTest {
protected:
    void SetUp() override
    {
        LoopTest::SetUp();
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        for (double date : {45999.6, 46000.4, 46001.3})
            raw->exec("INSERT INTO \"CourtUsage\" (\"Date\", \"Court\", \"Active\") VALUES (?, 1, 2)", {date});
        for (double date : {45999.0, 46000.0, 46001.0})
            raw->exec("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\") VALUES (?, 0.25)", {date});
        station.exitHook = [](int) {};
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        data = std::make_unique<SData>(station, nullptr, clubFolderOptions(club.path(), true));
        data->FormCreate();
        ASSERT_TRUE(data->UsageQuery().isActive());
    }
    void TearDown() override
    {
        data.reset();
        raw.reset();
    }
    QList<double> dates(Dataset &query)
    {
        QList<double> out;
        for (query.first(); !query.eof(); query.next())
            out << query.fieldByName("Date").asDouble();
        return out;
    }

    TestClub club{clock};
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<SData> data;
};

TEST_F(DayRollOverTest, FirstPassAndMidnightReopenTheDayQueries)
{
    // Opened with the data module, before any pass: today's rows already, never every row.
    EXPECT_EQ(dates(data->UsageQuery()), QList<double>({46000.4, 46001.3}));
    EXPECT_EQ(dates(data->BookingQuery()), QList<double>({46000.0}));

    loop.enter();
    EXPECT_TRUE(sessionPass().contains("ClearUsageBookmarks"));
    EXPECT_EQ(loop.CurrentDay, 46000);
    EXPECT_EQ(dates(data->UsageQuery()), QList<double>({46000.4, 46001.3}));
    EXPECT_EQ(dates(data->BookingQuery()), QList<double>({46000.0}));
    EXPECT_FALSE(sessionPass().contains("ClearUsageBookmarks"));

    // Just before midnight, then across it.
    clock.setWallClock(DateTime(46001.0 - 2 * DateTime::kSecond));
    const QStringList calls = passAfter(6000);
    EXPECT_EQ(calls.count("ClearUsageBookmarks"), 1);
    EXPECT_EQ(loop.CurrentDay, 46001);
    EXPECT_EQ(dates(data->UsageQuery()), QList<double>({46001.3}));
    EXPECT_EQ(dates(data->BookingQuery()), QList<double>({46001.0}));
    // The master builds the new day's booking slots once, in the 5-second group.
    EXPECT_EQ(calls.count("CheckBookingData"), 1);
    EXPECT_EQ(passAfter(6000).count("CheckBookingData"), 0);
}

TEST_F(DayRollOverTest, AFailedReopenAtMidnightIsRetriedAtTheNextPassAndLogged)
{
    loop.enter();
    sessionPass();
    ASSERT_EQ(loop.CurrentDay, 46000);

    // Another program holds the club database at midnight: the day queries cannot be read.
    clock.setWallClock(DateTime(46001.0 - 2 * DateTime::kSecond));
    if (testOnPostgres()) {
        raw->exec("BEGIN");
        raw->exec("LOCK TABLE \"CourtUsage\", \"BOOKFILE\" IN ACCESS EXCLUSIVE MODE");
    } else {
        raw->exec("BEGIN EXCLUSIVE");
    }
    passAfter(6000);
    EXPECT_EQ(loop.CurrentDay, 46000);
    passAfter(1001);
    const QStringList failures = lines(1).filter("Day roll-over failed, retried at the next pass - ");
    EXPECT_EQ(failures.size(), 1) << lines(1).join(u'\n').toStdString();
    EXPECT_EQ(loop.CurrentDay, 46000);

    raw->exec("ROLLBACK");
    passAfter(1001);
    EXPECT_EQ(loop.CurrentDay, 46001);
    EXPECT_EQ(dates(data->UsageQuery()), QList<double>({46001.3}));
    EXPECT_EQ(dates(data->BookingQuery()), QList<double>({46001.0}));
    EXPECT_EQ(count("Day roll-over done after failed attempts"), 1);
    EXPECT_EQ(passAfter(1001).count("ClearUsageBookmarks"), 0);
}

// A routine that holds the club database to itself (a backup, a compaction) processes messages
// while it works. The passes that fall due meanwhile keep court control going from what the
// station holds (the lights' delays, the time switches, the night light, the inputs, the doors,
// the heartbeat through the station database), start, end and charge nothing, and drop the keys
// pressed meanwhile; every job runs at the first pass after the tables are open again. The same
// holds whether the routine was started by a job of a pass (the nightly close: its passes come
// inside that pass) or from a menu (passes of their own).
TEST_F(DayRollOverTest, WhileARoutineHoldsTheClubDatabaseTheCourtsGoOnFromWhatTheStationHolds)
{
    const QStringList courtControl = {"SwitchLights(0)", "TimerControl",      "CheckNightLight(false)",
                                      "UpdateInputs",    "AccessControl(50)", "UpdateSavedTime"};
    const QStringList needTheDatabase = {"CheckSessions",       "CheckEndOfDay",          "CheckInternetLog",
                                         "UpdateBookingRecord", "CheckForModifiedTables", "ServiceComPorts",
                                         "HandleScannedCards"};
    for (const bool insideAPass : {true, false}) {
        SCOPED_TRACE(insideAPass ? "started by a job of a pass" : "started from a menu");
        loop.enter();
        sessionPass();
        QStringList during;
        // The heartbeat flashes through the time away; the passes that ran the jobs say when the
        // sessions were last checked.
        int passes = 0, jobPasses = 0;
        const QMetaObject::Connection passed =
            QObject::connect(&loop, &MonitoringLoop::sessionLoopRan, [&] { ++passes; });
        const QMetaObject::Connection checked =
            QObject::connect(&loop, &MonitoringLoop::sessionJobsRan, [&] { ++jobPasses; });
        station.parameters.KeyPad = true;
        const auto routine = [&] {
            station.waitMilliSec = [&](int ms) {
                for (int left = std::max(ms, 1); left > 0; left -= 1001) {
                    clock.advanceMs(std::min(left, 1001));
                    // A key pressed at the terminal meanwhile.
                    loop.keysFound().KeysFound[0] = {5, 0, QStringLiteral("[Player] Numeric 4"), QStringLiteral("4"),
                                                     clock.now()};
                    jobs.calls.clear();
                    loop.pass();
                    during << jobs.calls;
                }
            };
            ASSERT_TRUE(data->CloseDataConnections(false));
            EXPECT_FALSE(data->UsageQuery().isActive());
            station.waitMilliSec(12000);  // the routine's work
            ASSERT_TRUE(data->OpenDataConnections());
            station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        };
        if (insideAPass) {
            bool ran = false;
            jobs.onCall = [&](const QString &name) {
                if (name == "CheckEndOfDay" && !ran) {
                    ran = true;
                    routine();
                }
            };
            passAfter(5001);
            jobs.onCall = nullptr;
            ASSERT_TRUE(ran);
        } else {
            routine();
        }
        for (const QString &job : courtControl)
            EXPECT_TRUE(during.contains(job)) << job.toStdString() << ": " << during.join(u',').toStdString();
        for (const QString &job : needTheDatabase + QStringList{"DealWithKey(5,0)"})
            EXPECT_FALSE(during.contains(job)) << job.toStdString();
        EXPECT_GE(during.count("TimerControl"), 10) << "once a second";
        EXPECT_EQ(passes, during.count("TimerControl") + (insideAPass ? 1 : 0));
        EXPECT_EQ(jobPasses, insideAPass ? 1 : 0) << "only the pass whose job ran the routine";

        const QStringList after = passAfter(1001);
        EXPECT_EQ(jobPasses, insideAPass ? 2 : 1);
        QObject::disconnect(passed);
        QObject::disconnect(checked);
        EXPECT_TRUE(after.contains("ServiceComPorts"));
        EXPECT_TRUE(after.contains("CheckSessions"));
        EXPECT_FALSE(after.contains("DealWithKey(5,0)")) << "the keys pressed meanwhile are not dealt with later";
        loop.keysFound().ClearKeysFound();
    }
}

}  // namespace
