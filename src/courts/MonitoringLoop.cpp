#include "courts/MonitoringLoop.h"

#include "courts/StationJobs.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/OpenWrites.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "platform/IntervalTimer.h"

#include <QScopeGuard>
#include <algorithm>
#include <optional>

namespace {

const QString kLoopSender = QStringLiteral("MonitoringLoop");

}  // namespace

MonitoringLoop::MonitoringLoop(Station &station, StationJobs &jobs, QObject *parent,
                               std::unique_ptr<IntervalTimer> timer)
    : QObject(parent), m_station(station), m_jobs(&jobs),
      m_timer(timer ? std::move(timer) : std::make_unique<QtIntervalTimer>(Qt::PreciseTimer))
{
    BookingCheckDate = station.clock().now().date();
}

MonitoringLoop::~MonitoringLoop() = default;

int MonitoringLoop::mainLoopPeriodMs() const
{
    return m_station.parameters.MainLoopPeriod < 1 ? 100 : m_station.parameters.MainLoopPeriod;
}

void MonitoringLoop::enter()
{
    const std::int64_t now = m_station.clock().monotonicMs();
    m_lastMainLoop = now;
    m_lastSessionLoop = now;
    m_running = true;
    m_station.AddLogbookEntry(QStringLiteral("Start monitoring loop"), 1);
}

void MonitoringLoop::start()
{
    enter();
    m_timerRunning = true;
    schedule();
}

void MonitoringLoop::wake()
{
    m_woken = true;
    if (!m_inPass)
        schedule();
}

bool MonitoringLoop::paused() const
{
    return m_station.monitoringSuspended;
}

bool MonitoringLoop::inputWaiting() const
{
    if (m_woken || m_jobs->InputWaiting())
        return true;
    if (!m_station.parameters.KeyPad)
        return false;  // keys wait in the ring untouched until the keypad is in use
    return std::any_of(m_keys.KeysFound.begin(), m_keys.KeysFound.end(),
                       [](const TKeysFound &key) { return !key.isEmpty(); });
}

void MonitoringLoop::schedule()
{
    if (!m_timerRunning)
        return;
    if (!m_running) {
        m_timer->stop();
        return;
    }
    const std::int64_t now = m_station.clock().monotonicMs();
    std::int64_t next;
    if (paused()) {
        // Nothing runs until the pause ends; look again after one main-loop period.
        next = now + mainLoopPeriodMs();
    } else {
        // "More than" the period: the first moment a scheduler may run is one millisecond later.
        next = m_lastSessionLoop + kSessionPeriodMs + 1;
        if (inputWaiting())
            next = std::min(next, m_lastMainLoop + mainLoopPeriodMs() + 1);
    }
    const std::int64_t wait = std::clamp<std::int64_t>(next - now, 0, kSessionPeriodMs + 1);
    m_timer->start(int(wait), [this] { pass(); });
}

std::optional<std::int64_t> MonitoringLoop::nextPassInMs() const
{
    if (!m_timer->isActive())
        return std::nullopt;
    return m_timer->interval();
}

void MonitoringLoop::reenter()
{
    if (m_running || m_station.terminating)
        return;
    run([this] { m_jobs->DiscardLogon(); });
    enter();
}

bool MonitoringLoop::due(const std::optional<std::int64_t> &last, std::int64_t now, int periodMs)
{
    return !last || now - *last > periodMs;
}

int MonitoringLoop::retryIntervalMs(int periodMs, int failures, bool writes)
{
    if (!writes || failures <= 0)
        return periodMs;
    std::int64_t wait = periodMs;
    for (int n = 0; n < failures && wait < kMaxBackOffMs; ++n)
        wait *= 2;
    return int(std::min<std::int64_t>(wait, std::max(periodMs, kMaxBackOffMs)));
}

bool MonitoringLoop::scheduleDue(const JobSchedule &schedule, int periodMs, bool writes) const
{
    return due(schedule.lastRun, m_station.clock().monotonicMs(), retryIntervalMs(periodMs, schedule.failures, writes));
}

bool MonitoringLoop::runScheduled(JobSchedule &schedule, int periodMs, bool writes, const std::function<void()> &job)
{
    if (!scheduleDue(schedule, periodMs, writes))
        return true;
    const bool ok = run(job);
    // Once the station is closing the job did not run; its time is left as it was.
    if (!ok && m_station.terminating)
        return false;
    schedule.lastRun = m_station.clock().monotonicMs();
    schedule.failures = ok ? 0 : schedule.failures + 1;
    return ok;
}

bool MonitoringLoop::run(const std::function<void()> &job)
{
    // Once the station is closing (a remote shutdown found by one of this pass's jobs), the
    // rest of the pass would work on closed connections.
    if (m_station.terminating)
        return false;
    // Nor while the club database is gone: the jobs would only fail.
    if (m_station.connectionLost)
        return false;
    try {
        job();
        return true;
    } catch (const Abort &e) {
        // A silent abort has said what it had to say; the group still runs again. (A write the
        // station table's rule gave up may have met a lost connection.)
        if (m_station.hasData())
            m_station.data().noteFailure(e);
        return false;
    } catch (const std::exception &e) {
        // A lost connection is a state the station lives through, not an error of the job.
        if (m_station.hasData() && m_station.data().noteFailure(e))
            return false;
        handOn(std::current_exception());
        return false;
    } catch (...) {
        handOn(std::current_exception());
        return false;
    }
}

void MonitoringLoop::handOn(std::exception_ptr error)
{
    // A pass's own jobs, or a routine run between passes (whose waits run passes of their own).
    (m_inPass ? m_passFailed : m_routineFailed) = true;
    try {
        m_hooks.exceptionHandler(error, kLoopSender);
    } catch (...) {
        // The handler itself must never end the loop.
    }
}

void MonitoringLoop::awayPass(bool nested)
{
    // Keys pressed while nothing can answer them are not kept for later.
    m_keys.ClearKeysFound();
    m_woken = false;
    const std::int64_t t = m_station.clock().monotonicMs();
    if (t - m_lastSessionLoop <= kSessionPeriodMs)
        return;
    m_lastSessionLoop = t;
    m_inAwayPass = true;
    courtControl();
    // Coming back is the top pass's: a routine inside this pass still works on what it holds.
    bool back = false;
    if (!nested) {
        try {
            back = m_jobs->ReconnectDatabase();
        } catch (const Abort &) {
        } catch (const std::exception &e) {
            if (!(m_station.hasData() && m_station.data().noteFailure(e)))
                handOn(std::current_exception());
        } catch (...) {
            handOn(std::current_exception());
        }
    }
    m_inAwayPass = false;
    if (back) {
        // Every job is due again at once, none held back by the failures the time away caused.
        for (JobSchedule *job : {&BookingDataJob, &SwitchLightsJob, &EndOfDayJob, &MasterStatusJob, &SavedTimeJob,
                                 &BookingRecordJob, &ModifiedTablesJob})
            *job = JobSchedule{};
        Last5SecJobs.reset();
    }
    Q_EMIT sessionLoopRan();
}

// Court control while the club database is away, from what the station holds: the court display
// follows the time; with the station database at hand (an exclusive use) the lights' delays and
// flashes, the time switches, the night light, the doors, the inputs and the heartbeat go on
// (a slave's outputs follow the master's). Without it (a lost connection) the outputs stay as
// they are.
void MonitoringLoop::courtControl()
{
    try {
        m_jobs->FollowTheTime();
    } catch (...) {
        // It reads nothing; a display that cannot follow waits for the next pass.
    }
    if (m_station.connectionLost || !m_station.hasData())
        return;
    // A routine that holds the club database may be in the middle of a station-row write, or
    // walking the rows: the court jobs then wait for the next pass, and the routine finds its
    // row where it left it.
    Dataset &status = m_station.data().StatusTable();
    if (!status.isActive() || status.state() != Dataset::State::Browse)
        return;
    const Dataset::Bookmark row = status.bookmark();
    if (m_station.isMaster)
        runScheduled(SwitchLightsJob, kFiveSecondMs, true, [this] { m_jobs->SwitchLights(0, false, false); });
    outputJobs();
    runScheduled(SavedTimeJob, kFiveSecondMs, true, [this] { m_jobs->UpdateSavedTime(); });
    try {
        if (row.valid && status.isActive() && status.state() == Dataset::State::Browse)
            status.gotoBookmark(row);
    } catch (...) {
        // The row is gone: the routine finds the rows again as it walks them.
    }
}

void MonitoringLoop::pass()
{
    if (!m_running)
        return;
    // One pass at a time: a job that waits for a person processes messages, and the timer's
    // passes during that wait are skipped rather than nested. A routine of the pass that holds
    // the club database to itself (a backup, a compaction) lets window events run too: while it
    // does, the courts go on from what the station holds.
    if (m_inPass) {
        if (!m_inAwayPass && !paused() && m_station.databaseAway())
            awayPass(true);
        return;
    }
    if (m_station.terminating) {
        m_running = false;
        m_timer->stop();
        Q_EMIT finished();
        return;
    }
    // While the pass runs, the timer comes once a second (a job that processes messages meets
    // no pass of its own, unless its routine holds the club database, above); the pass sets it
    // again when it ends.
    if (m_timerRunning)
        m_timer->start(kSessionPeriodMs, [this] { pass(); });
    else
        m_timer->stop();
    m_inPass = true;
    m_passFailed = false;

    LoopPassCount = LoopPassCount >= kMaxPassCount ? 0 : LoopPassCount + 1;

    // Nothing runs while suspended; while the club database is not there for this station (lost,
    // or held for an exclusive use) the pass keeps court control going and looks for the
    // database. The pass's writes are its own: were it run while a routine has a write open on
    // the club connection (a routine that let window events run inside it), they would be
    // refused and made at a later pass rather than kept or rolled back with that routine's write.
    std::optional<OpenWrites::Separate> ownWrites;
    if (!paused() && !m_station.databaseAway() && m_station.hasData())
        ownWrites.emplace(m_station.data().ADOConnection());
    if (!paused() && m_station.databaseAway()) {
        awayPass(false);
    } else if (!paused()) {
        const std::int64_t t = m_station.clock().monotonicMs();
        if (t - m_lastMainLoop > mainLoopPeriodMs()) {
            m_lastMainLoop = t;
            m_woken = false;
            MainLoop();
        }
        const std::int64_t t2 = m_station.clock().monotonicMs();
        if (t2 - m_lastSessionLoop > kSessionPeriodMs) {
            m_lastSessionLoop = t2;
            SessionLoop();
            Q_EMIT sessionJobsRan();
            Q_EMIT sessionLoopRan();
        }
    }

    m_inPass = false;
    if (m_passFailed && !m_station.terminating) {
        // The exception ended this instance of the loop; it is entered again at once.
        m_running = false;
        reenter();
    }
    if (m_station.terminating) {
        // The loop ends at once rather than at its next due time.
        if (m_timerRunning && m_running)
            m_timer->start(0, [this] { pass(); });
        m_routines.clear();
        return;
    }
    schedule();
    runRoutines();
}

void MonitoringLoop::runAfterPass(std::function<void()> routine, const QString &name)
{
    m_routines.push_back({std::move(routine), name});
    runRoutines();
}

void MonitoringLoop::runRoutines()
{
    if (m_inPass || m_inRoutine)
        return;
    m_inRoutine = true;
    const auto ended = qScopeGuard([this] { m_inRoutine = false; });
    while (!m_routines.empty()) {
        // Once the program closes (or waits for a routine to stop before it closes), the routines
        // not yet begun are left for the next start.
        if (m_station.terminating || m_station.routines().cancelRequested()) {
            m_routines.clear();
            return;
        }
        // A routine asked for before the club database was lost (the daily close found due) waits
        // for it: passed over, it would never come again (its job holds it as begun).
        if (m_station.connectionLost)
            return;
        // One routine at a time: while another is at work (this pass ran inside its wait) this
        // one begins at the first pass after that work has ended. A routine that waits for a
        // person (a question, a preview) holds nothing back.
        if (m_station.routines().atWork())
            return;
        const Routine routine = std::move(m_routines.front());
        m_routines.pop_front();
        m_routineFailed = false;
        const RoutineAtWork work(m_station, routine.name, {}, RoutineAtWork::Start::Loop);
        run(routine.work);
        if (m_routineFailed && !m_station.terminating) {
            // As after a pass whose job raised: the loop is entered again.
            m_running = false;
            reenter();
        }
    }
}

void MonitoringLoop::noteKeyMatrixReport()
{
    LastIOWCheck = m_station.clock().monotonicMs();
    wake();
}

void MonitoringLoop::noteSerialCharacter()
{
    LastRS232Check = m_station.clock().monotonicMs();
    wake();
}

void MonitoringLoop::dealWithKeys()
{
    if (!m_station.parameters.KeyPad)
        return;  // the keypad is not in use: the keys stay in the ring
    if (m_jobs->KeySetupPageShowing()) {
        run([this] { m_jobs->ShowKeyPress(); });
        m_keys.ClearKeysFound();
        return;
    }
    // Oldest first: the slot after the one written last holds the oldest key, also once the ring
    // has wrapped.
    const int oldest = (m_keys.KeysFoundIndex + 1) % KeysFoundRing::kSlots;
    for (int n = 0; n < KeysFoundRing::kSlots; ++n) {
        const int slot = (oldest + n) % KeysFoundRing::kSlots;
        const TKeysFound key = m_keys.KeysFound[std::size_t(slot)];
        if (key.isEmpty())
            continue;
        if (key.Pad == 0)
            run([this] { m_jobs->ScreenSaver(false); });
        // A digit key stands for a PIN digit: the trace shows it masked.
        const QString code = key.KeyChar.isEmpty() ? QString::number(key.KeyNumber) : QStringLiteral("*");
        m_station.AddLogbookEntry(QStringLiteral("[%1] Deal with code: %2 Pad: %3").arg(slot).arg(code).arg(key.Pad),
                                  99);
        run([this, &key] { m_jobs->DealWithKey(key); });
        // Emptied even when the key's handling raised, so a key is never handled twice.
        m_keys.KeysFound[std::size_t(slot)] = TKeysFound{};
    }
}

void MonitoringLoop::MainLoop()
{
    dealWithKeys();
    run([this] { m_jobs->ServiceComPorts(); });
    run([this] { m_jobs->HandleScannedCards(); });
}

void MonitoringLoop::dayRollOver()
{
    const int today = m_station.clock().now().dayNumber();
    if (today == CurrentDay)
        return;
    // Done only once both day queries are open on the new day: a failed reopen is tried again
    // at the next pass, so the session check never works a whole day on the old day's rows.
    run([this] { m_jobs->ClearUsageBookmarks(); });
    QString error;
    try {
        if (m_station.hasData()) {
            m_station.data().SetUsageQueryDay(today);
            m_station.data().SetBookingQueryDay(today);
        }
    } catch (const Abort &) {
        error = QStringLiteral("operation aborted");
    } catch (const std::exception &e) {
        error = SData::errorText(e);
    }
    if (!error.isEmpty()) {
        if (m_rollOverFailing != today)
            m_station.AddLogbookEntry(QStringLiteral("Day roll-over failed, retried at the next pass - ") + error, 1);
        m_rollOverFailing = today;
        return;
    }
    if (m_rollOverFailing >= 0)
        m_station.AddLogbookEntry(QStringLiteral("Day roll-over done after failed attempts"), 1);
    m_rollOverFailing = -1;
    CurrentDay = today;
}

void MonitoringLoop::SessionLoop()
{
    const bool master = m_station.isMaster;

    dayRollOver();

    run([this] { m_jobs->CheckUserTimeout(); });

    if (due(Last5SecJobs, m_station.clock().monotonicMs(), kFiveSecondMs)) {
        // Each job on its own schedule: a failing one waits its own interval (longer after each
        // failure when it writes), the others keep their rhythm.
        if (master) {
            const DateTime today = m_station.clock().now().date();
            if (today > BookingCheckDate && scheduleDue(BookingDataJob, kFiveSecondMs, true)
                && runScheduled(BookingDataJob, kFiveSecondMs, true, [this] { m_jobs->CheckBookingData(); }))
                BookingCheckDate = today;
            runScheduled(SwitchLightsJob, kFiveSecondMs, true, [this] { m_jobs->SwitchLights(0, false, false); });
            runScheduled(EndOfDayJob, kFiveSecondMs, true, [this] { m_jobs->CheckEndOfDay(); });
        } else {
            runScheduled(MasterStatusJob, kFiveSecondMs, false, [this] { m_jobs->CheckMasterStatus(); });
        }
        runScheduled(SavedTimeJob, kFiveSecondMs, true, [this] { m_jobs->UpdateSavedTime(); });
        runScheduled(BookingRecordJob, kFiveSecondMs, true, [this] { m_jobs->UpdateBookingRecord(); });
        runScheduled(ModifiedTablesJob, kFiveSecondMs, false, [this] { m_jobs->CheckForModifiedTables(); });
        if (!TestExceptionDone) {
            TestExceptionDone = true;
            run([] { throw DatabaseError(QString::fromLatin1(kTestExceptionMessage)); });
        }
        Last5SecJobs = m_station.clock().monotonicMs();
        run([this] { m_jobs->FocusLogonButton(); });
    }

    // The slow checks: a failure is tried again at the check's own interval.
    if (due(LastIOWCheck, m_station.clock().monotonicMs(), kIOWCheckMs)) {
        run([this] { m_jobs->CheckIOWStatus(1); });
        LastIOWCheck = m_station.clock().monotonicMs();
    }

    if (due(LastRS232Check, m_station.clock().monotonicMs(), kRS232CheckMs)) {
        run([this] { m_jobs->CheckRS232Status(); });
        LastRS232Check = m_station.clock().monotonicMs();
    }

    if (due(LastInternetCheck, m_station.clock().monotonicMs(), kInternetCheckMs)) {
        if (master)
            run([this] { m_jobs->CheckInternetLog(); });
        LastInternetCheck = m_station.clock().monotonicMs();
    }

    run([this] { m_jobs->CheckLogonTimeout(); });

    // Each job on its own: a failing session check must not keep the doors from closing.
    if (master)
        run([this] { m_jobs->CheckSessions(); });
    outputJobs();
    if (!master && !m_station.configurationMode && !m_station.logonFormShowing)
        run([this] { m_jobs->UpdateSlaveCourts(); });
}

// The outputs' and inputs' jobs of a session pass, which need the station database alone: on the
// master the time switches, the night light, the inputs and the doors; on a slave its inputs (a
// change waiting for its debounce is taken as on the master) and the mirror of the master's
// bytes, which a member form left open in the office does not hold.
void MonitoringLoop::outputJobs()
{
    if (m_station.isMaster) {
        run([this] { m_jobs->TimerControl(); });
        run([this] { m_jobs->CheckNightLight(false); });
        run([this] { m_jobs->UpdateInputs(); });
        run([this] { m_jobs->AccessControl(50, QString()); });
        return;
    }
    run([this] { m_jobs->UpdateInputs(); });
    if (!m_station.configurationMode && !m_station.logonFormShowing)
        run([this] { m_jobs->SetOutput(-1, false); });
}
