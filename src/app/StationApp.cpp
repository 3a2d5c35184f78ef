/*
 * Builds a station's objects, wires them together and drives the main window's life: creation, the
 * first activation, closing and restarting. The constructor makes the station, data module,
 * configuration loader, logbook, exception handler, monitoring loop and kiosk helpers, then links
 * them through hooks so that loop errors reach AppException and the data module can reach the
 * jobs. setJobs must supply the StationJobs before anything calls m_jobs. FormActivate runs once
 * and wraps most of its work in step(), so a failure is handled and the next piece still runs.
 * Closing either runs closeSteps at once or, when a routine is running and no questions are to be
 * asked, cancels that routine and waits up to a bound before closing.
 */
#include "app/StationApp.h"

#include "app/MainView.h"
#include "app/SingleInstance.h"
#include "backup/ClubFolderTidy.h"
#include "courts/MonitoringLoop.h"
#include "station/AppException.h"
#include "station/ConfigurationLoader.h"
#include "station/ConfigurationRules.h"
#include "database/Dataset.h"
#include "database/DatasetEdits.h"
#include "database/DatabaseError.h"
#include "station/Logbook.h"
#include "station/StandingWarnings.h"
#include "station/OperatorRules.h"
#include "reports/ReportRules.h"
#include "database/Station.h"
#include "station/UserLevels.h"
#include "platform/DateEditMask.h"
#include "platform/DesktopLock.h"
#include "platform/MousePointer.h"
#include "platform/ScreenSaver.h"
#include "terminal/Kiosk.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include <unistd.h>

namespace {

// Logbook category for the entries about removed leftover files in FormActivate; every other entry
// here passes 0.
constexpr int kMaintenanceCategory = 2;

}  // namespace

const QString StationApp::kTitle = QStringLiteral("Tessoran System");
const QString StationApp::kQuitQuestion = QStringLiteral("Are you sure you wish to quit ?");
const QString StationApp::kCloseNeedsSupervisor = QStringLiteral(
    "The program stays open: only a supervisor may close it. Log in as an operator of level 2 or lower (the User "
    "menu, or a double click on the \"Court\" panel of the court display), then close it with Exit.");
const QString StationApp::kCloseWhileBusy =
    QStringLiteral("The program stays open while a routine is running: close it once the routine has finished.");
const QString StationApp::kRestartQuestion = QStringLiteral("Are you sure you wish to restart the application?");
const QString StationApp::kShareWarning =
    QStringLiteral("Club database on a network share: several PCs on SQLite files over a share risk damaging them "
                   "- PostgreSQL is the supported way to share a club");
const QString StationApp::kWindowStateArgument = QStringLiteral("--window-state");
const QString StationApp::kCloseWaitsText =
    QStringLiteral("Application closing - waiting for the routine in hand to stop: %1");
const QString StationApp::kCloseForcedText =
    QStringLiteral("Application closing - %1 did not stop within %2 seconds, the program ends without it");
const QString StationApp::kLoadRetryText = QStringLiteral("Load configuration failed - %1 (retrying)");

namespace {

const QString kMainFormSender = QStringLiteral("MainForm");
// User level set by closeWithoutQuestions. It is below 3, so FormClose does not refuse it as a
// non-supervisor, and FormClose compares against it exactly to skip the busy check and the quit
// question.
constexpr int kCloseWithoutQuestions = -10;

}  // namespace

// Delegates with default Options: executable path, computer name and endProcess are then filled in
// by the other constructor.
StationApp::StationApp(Clock &clock, Dialogs &dialogs, QObject *parent) : StationApp(clock, dialogs, Options{}, parent)
{
}

StationApp::StationApp(Clock &clock, Dialogs &dialogs, Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // The executable path is written to the logbook on activation and is the program started again
    // by RestartApplication.
    if (m_options.executablePath.isEmpty())
        m_options.executablePath = QCoreApplication::applicationFilePath();

    m_station = std::make_unique<Station>(clock, dialogs);
    m_data = std::make_unique<SData>(*m_station, nullptr, m_options.data);
    m_loader = std::make_unique<ConfigurationLoader>(*m_station, *m_data);
    m_logbook = std::make_unique<Logbook>(*m_station);
    m_logbook->attach();
    m_appException = std::make_unique<AppException>(*m_station);
    m_loop = std::make_unique<MonitoringLoop>(*m_station, *m_jobs);
    m_configurationRules = std::make_unique<ConfigurationRules>(*m_station, *m_data);
    OperatorRules operatorRules(*m_data);  // the rules stay attached to the operator table
    ReportRules reportRules(*m_data);      // and these to the report tables
    m_desktopLock = std::make_unique<DesktopLock>();
    m_screenSaver = std::make_unique<ScreenSaver>();
    m_mousePointer = std::make_unique<MousePointer>();
    m_kiosk = std::make_unique<Kiosk>(*m_station, *m_screenSaver, *m_desktopLock, *m_mousePointer);
    m_userLevels = std::make_unique<UserLevels>(*m_station, *m_desktopLock);
    m_standingWarnings = std::make_unique<StandingWarnings>(*m_station);
    // Without a view, changed warnings are still tracked but nothing shows them.
    m_standingWarnings->hooks().Changed = [this](const QStringList &pending) {
        if (m_view)
            m_view->showStandingWarnings(pending);
    };
    m_userLevels->setAppException(m_appException.get());

    m_loop->hooks().exceptionHandler = [this](std::exception_ptr error, const QString &sender) {
        m_appException->handle(error, sender);
    };
    // True only after the loop has run at least once, is not running now and the station is not
    // terminating, that is, when the loop has left by an exception and may be re-entered.
    m_appException->hooks().loopEnded = [this] {
        return m_loop->hasRun() && !m_loop->isRunning() && !m_station->terminating;
    };
    m_appException->hooks().reenterLoop = [this] { m_loop->reenter(); };

    SData::Hooks &hooks = m_data->hooks();
    hooks.removeExceptionHandler = [this] { m_appException->remove(); };
    hooks.installExceptionHandler = [this] { m_appException->install(); };
    hooks.applyWinLockLevel = [this] { m_jobs->SetWinLockLevel(); };
    hooks.updateDownTime = [this] { m_jobs->UpdateDownTime(); };

    // Replaceable starter used only by RestartApplication; it returns whether the detached process
    // could be started.
    startProgram = [](const QString &program, const QStringList &arguments, const QString &folder) {
        return QProcess::startDetached(program, arguments, folder);
    };
    // Default end is _exit, which ends the process at once without running destructors or atexit
    // handlers; only the forced close calls it.
    if (!m_options.endProcess)
        m_options.endProcess = [](int code) { ::_exit(code); };
    // A close that waits for a routine looks at each session pass (the clock tests move) and
    // between them.
    m_closeLook = new QTimer(this);
    // While a close waits for a routine, checkPendingClose also runs every 100 ms, besides after
    // each session pass.
    m_closeLook->setInterval(100);
    connectGuarded(m_closeLook, &QTimer::timeout, this, [this] { checkPendingClose(); });
    connectGuarded(m_loop.get(), &MonitoringLoop::sessionLoopRan, this, [this] { checkPendingClose(); });
}

StationApp::~StationApp()
{
    // The windows' exceptions go back where they went before this station.
    if (m_slotHandlerInstalled)
        SlotExceptions::setHandler(std::move(m_previousSlotHandler));
    // The station's logbook sink points at the logbook, which goes first.
    m_station->logbookSink = nullptr;
    m_station->logbookSinkNow = nullptr;
}

void StationApp::setJobs(StationJobs &jobs)
{
    // The loop keeps its own reference, so both must be given the same jobs; every m_jobs call
    // before this dereferences a null pointer.
    m_jobs = &jobs;
    m_loop->setJobs(jobs);
}

QString StationApp::version()
{
    return QStringLiteral(TESSORAN_VERSION);
}

// Host name up to its first dot, at most 256 characters, in upper case: "court-pc.club.local"
// gives "COURT-PC". A dot at position 0 is not cut, so such a name stays whole.
QString StationApp::ComputerName()
{
    QString name = QSysInfo::machineHostName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name.left(256).toUpper();
}

QString StationApp::stationWord() const
{
    return m_station->isMaster ? QStringLiteral("[Master]") : QStringLiteral("[Slave]");
}

bool StationApp::mainFormActivated() const
{
    return m_station->mainFormActivated;
}

void StationApp::handleException(std::exception_ptr error, const QString &senderClass)
{
    m_appException->handle(error, senderClass);
}

// Any exception from fn goes to the exception handler as coming from "MainForm" and is not
// rethrown, so a caller's following steps still run.
void StationApp::step(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (...) {
        handleException(std::current_exception(), kMainFormSender);
    }
}

// --- creation ---

void StationApp::FormCreate()
{
    step([this] {
        if (m_view)
            m_view->prepareOnCreate();
    });
    m_appException->install();
    // What a window's slot throws reaches the same handler (connectGuarded).
    if (!m_slotHandlerInstalled) {
        m_previousSlotHandler = SlotExceptions::setHandler(
            [this](std::exception_ptr error, const QString &sender) { handleException(error, sender); });
        m_slotHandlerInstalled = true;
    }
    // An explicit computer name from the options overrides the host name and is upper-cased the
    // same way.
    const QString name = m_options.computerName.isEmpty() ? ComputerName() : m_options.computerName.toUpper();
    m_station->stationName = name;
    m_station->parameters.StationName = name;
    step([this] { m_jobs->LogonReset(true); });
}

bool StationApp::createDataModule()
{
    // False when the data module's creation set terminating, so the caller should not go on to
    // activation.
    m_data->FormCreate();
    return !m_station->terminating;
}

// --- the first activation ---

void StationApp::loadConfiguration()
{
    // Retries DataInit while the database is only briefly unavailable. Each attempt's wait comes
    // from kLoadRetryWaitsMs by attempt number, and attempts past the table's end reuse its last
    // entry. Any other error, a terminating station, a wait that would carry the total past
    // kLoadRetryBoundMs, or a failure that noteFailure accepts is rethrown to the caller's step().
    const std::int64_t start = m_station->clock().monotonicMs();
    bool said = false;
    for (std::size_t attempt = 0;; ++attempt) {
        const int waitMs = kLoadRetryWaitsMs[std::min(attempt, std::size(kLoadRetryWaitsMs) - 1)];
        try {
            m_loader->DataInit();
            return;
        } catch (const DatabaseError &e) {
            const std::int64_t spent = m_station->clock().monotonicMs() - start;
            // A database that went away for longer (a server gone, a file that can no longer be
            // written) is the data module's to look for: the handler leaves it to the loop, which
            // loads the configuration once the station is back.
            if (!e.databaseUnavailable() || m_station->terminating || spent + waitMs > kLoadRetryBoundMs
                || m_data->noteFailure(e))
                throw;
            // Only the first failure goes into the logbook, so a run of retries writes a single
            // entry.
            if (!said)
                m_station->AddLogbookEntry(kLoadRetryText.arg(SData::errorText(e)), 0);
            said = true;
        }
        // The rows a step left half written are dropped; the next try reads and writes them again.
        for (const SData::ComponentInfo &ci : SData::catalogue())
            cancelQuietly(m_data->component(ci.id));
        // Without a waitMilliSec hook the next try follows at once.
        if (m_station->waitMilliSec)
            m_station->waitMilliSec(waitMs);
    }
}

void StationApp::FormActivate()
{
    // Runs once: the flag is set before any step, so an activation that arrives again while a step
    // runs returns here.
    if (m_station->mainFormActivated || m_station->terminating)
        return;

    // The version is compiled in; there is no version record to read.
    const QString ver = version();
    m_station->mainFormActivated = true;

    const QString word = stationWord();
    m_station->AddLogbookEntry(QStringLiteral("Application path+name - ") + word + QStringLiteral(" - ")
                                   + m_options.executablePath,
                               0);
    m_station->AddLogbookEntry(QStringLiteral("Application activate - ") + word + QStringLiteral(" - Version: ") + ver,
                               0);
    // Only the master tidies what an interrupted archive or compaction left in the club folder,
    // one logbook entry per removed file.
    if (m_station->isMaster)
        step([this] {
            for (const QString &file : ClubFolderTidy::tidy(m_data->AppPath()))
                m_station->AddLogbookEntry(QStringLiteral("Removed what an interrupted archive or compaction left - ")
                                               + file,
                                           kMaintenanceCategory);
        });
    step([this] {
        // SQLite's safety rests on the share's byte-range locks and on every PC seeing the other
        // PCs' writes at once; many shares (FUSE mounts, SMB with caching) give neither.
        if (m_data->SqliteOverShare()) {
            m_station->AddLogbookEntry(kShareWarning, 0);
            if (m_view)
                m_view->showShareWarning(kShareWarning);
        }
    });
    step([this] {
        if (m_data->StatusMadeAnew())
            m_station->AddLogbookEntry(SData::StatusMadeAnewText(m_data->statusFile()), 0);
    });
    // The warnings no operator has seen yet, also those of the copy this one replaces.
    step([this] { m_standingWarnings->Read(); });
    step([this] {
        if (!m_data->InternetLogTable().isActive())
            m_station->AddLogbookEntry(QStringLiteral("Internet features disabled - tables not found"), 0);
    });
    step([this] { m_jobs->SetPasswordLevels(); });
    step([this] {
        if (m_view)
            m_view->ResetBusyPanel();
    });
    step([this] { m_station->DateEditMask = SystemDateEditMask(); });
    step([this] {
        if (m_view)
            m_view->showCourtHints(m_station->isMaster);
    });
    step([this] {
        if (m_data->EMailTable().isActive())
            m_data->EMailTable().last();
    });
    step([this] {
        // The crash-reporting settings table is never opened, so its page stays hidden.
        if (m_view)
            m_view->showOptionalPages(m_data->InternetLogTable().isActive(), false);
    });
    step([this] {
        if (m_view)
            m_view->showStartPages();
    });
    // A load error rethrown by loadConfiguration is handled by step() and activation goes on; the
    // master's booking check comes after the load.
    step([this] { loadConfiguration(); });
    if (m_station->isMaster)
        step([this] { m_jobs->CheckBookingData(); });
    step([this] {
        if (m_view)
            m_view->setMainTitle(kTitle + QStringLiteral(" - ") + m_station->parameters.ClubDetails.Customer);
    });
    step([this, ver] {
        if (m_view) {
            const QString role = m_station->isMaster ? QStringLiteral("Master [") : QStringLiteral("Slave [");
            m_view->setComputerPanel(role + m_station->parameters.StationName + QStringLiteral("]")
                                     + QStringLiteral("[Ver: ") + ver + QStringLiteral("]"));
        }
    });
    if (m_station->isMaster)
        step([this] { m_jobs->CheckExpiredUsage(); });
    step([this] {
        if (m_data->ClublistTable().isActive())
            m_data->ClublistTable().setIndexFieldNames(QStringLiteral("Surname;First"));
    });
    for (Dataset *table : {&m_data->LogBookTable(), &m_data->EventTable(), &m_data->UsageTable(),
                           &m_data->LightsAccountTable(), &m_data->DownTimeTable()}) {
        step([table] {
            if (table->isActive())
                table->last();
        });
    }
    step([this] { m_jobs->LogonReset(true); });
    // Output 20 is switched on when the parameters are not in Manual mode and off when they are.
    step([this] { m_jobs->SetOutput(20, !m_station->parameters.Manual); });

    if (m_options.loopTimer)
        m_loop->start();
    else
        m_loop->enter();
}

// --- closing ---

bool StationApp::FormClose()
{
    // A close after closeSteps has run is always allowed, so the window's own later close requests
    // pass.
    if (m_closed)
        return true;
    const int level = m_station->CurrentUser.Level;
    // Levels 3 and above are refused; levels 2 and below, and kCloseWithoutQuestions, continue.
    if (level >= 3) {
        // An operator, the default or the timed-out user.
        m_station->dialogs().information(kCloseNeedsSupervisor);
        return false;
    }
    if (level != kCloseWithoutQuestions) {
        if (m_station->UserInterfaceLocked || m_station->routines().running()) {
            m_station->dialogs().information(kCloseWhileBusy);
            return false;
        }
        if (!m_station->dialogs().confirm(kQuitQuestion))
            return false;
    } else if (m_station->routines().running()) {
        // Asked from inside a routine's wait: closed here, the routine would go on over closed
        // connections and ports.
        closeAfterRoutine();
        return false;
    }
    closeSteps();
    return true;
}

void StationApp::closeAfterRoutine()
{
    // A second request while one is pending changes nothing, and the deadline is kept from the
    // first request.
    if (m_closePending)
        return;
    m_closePending = true;
    m_closeBoundAt = m_station->clock().monotonicMs() + kCloseBoundMs;
    m_station->AddLogbookEntry(kCloseWaitsText.arg(m_station->routines().inHand()), 0);
    // The routine is asked to cancel, then checkPendingClose watches it from the timer and from
    // each session pass.
    m_station->routines().requestCancel();
    m_closeLook->start();
}

void StationApp::checkPendingClose()
{
    if (!m_closePending || m_closed)
        return;
    // Once the routine has stopped, the close goes through closeWithoutQuestions, so the window's
    // close path runs FormClose with the no-questions level.
    if (!m_station->routines().running()) {
        m_closePending = false;
        m_closeLook->stop();
        closeWithoutQuestions();
        return;
    }
    // With the request made at time t, the checks return until monotonicMs reaches t +
    // kCloseBoundMs; after that the close is forced.
    if (m_station->clock().monotonicMs() < m_closeBoundAt)
        return;
    // The routine does not stop (a worker the system holds): the program closes without it and
    // ends at once, never returning into the routine, which would go on over closed connections.
    m_closePending = false;
    m_closeLook->stop();
    // The seconds in the message are kCloseBoundMs / 1000 in integer division, so any part of a
    // second is dropped.
    m_station->AddLogbookEntry(kCloseForcedText.arg(m_station->routines().inHand()).arg(kCloseBoundMs / 1000), 0);
    closeSteps();
    m_options.endProcess(0);
}

void StationApp::closeSteps()
{
    // m_closed is set first, so a close reached again from inside a step returns here.
    if (m_closed)
        return;
    m_closed = true;
    m_station->terminating = true;  // the loop ends at its next pass
    // Order of closing: serial ports, logbook entry, a 200 ms wait, data connections, USB events,
    // then the desktop lock for level 0; each job is a step, so one failing does not stop the
    // rest.
    step([this] { m_jobs->CloseComPorts(); });
    m_station->AddLogbookEntry(QStringLiteral("Application terminated"), 0);
    step([this] {
        if (m_station->waitMilliSec)
            m_station->waitMilliSec(200);
    });
    step([this] { m_data->CloseDataConnections(true); });
    step([this] { m_jobs->DetachUsbEvents(); });
    // Level 0 is set before SetWinLockLevel, so the lock level applied is that of level 0.
    m_station->CurrentUser.Level = 0;
    step([this] { m_jobs->SetWinLockLevel(); });
}

void StationApp::closeWithoutQuestions()
{
    // The level is set before the close so FormClose neither refuses it nor asks anything.
    m_station->CurrentUser.Level = kCloseWithoutQuestions;
    if (m_view) {
        // With a window the close is asked through the view; without one FormClose runs directly
        // and its result is not used.
        m_view->requestClose();
    } else if (FormClose()) {
        // No window: nothing more to close.
    }
}

// --- restart and the exception test ---

void StationApp::RestartClick()
{
    // Unlike FormClose, restart does not check UserInterfaceLocked, only whether a routine runs.
    if (m_station->routines().running()) {
        m_station->dialogs().information(kCloseWhileBusy);
        return;
    }
    if (!m_station->dialogs().confirm(kRestartQuestion))
        return;
    m_station->AddLogbookEntry(QStringLiteral("Restart application - user clicked on menu option"), 0);
    RestartApplication();
}

void StationApp::RestartApplication()
{
    const QString program = m_options.executablePath;
    const QString folder = m_station->appPath;
    QString state;
    // The window state is read before closing. Maximized gives the arguments "--window-state
    // maximized"; Normal leaves the state empty, so no argument is passed.
    if (m_view) {
        switch (m_view->windowState()) {
        case MainView::WindowState::Maximized:
            state = QStringLiteral("maximized");
            break;
        case MainView::WindowState::Minimized:
            state = QStringLiteral("minimized");
            break;
        case MainView::WindowState::Normal:
            break;
        }
    }
    m_station->terminating = true;
    closeSteps();
    // The new copy must find the single-instance lock free.
    if (m_singleInstance)
        m_singleInstance->release();
    QStringList arguments;
    if (!state.isEmpty())
        arguments << kWindowStateArgument << state;
    // When no starter is set or it fails, only a warning is written; the application still quits
    // below.
    if (!startProgram || !startProgram(program, arguments, folder))
        qWarning("Restart: the program %s could not be started", qPrintable(program));
    if (m_view)
        m_view->quitApplication();
}

void StationApp::Panel8DblClick()
{
    m_station->AddLogbookEntry(QStringLiteral("MainForm - Click on panel to test exception behaviour"), 0);
    // The loop is asked to raise a test exception, which then goes through the same handler as
    // real loop errors.
    m_loop->requestTestException();
}
