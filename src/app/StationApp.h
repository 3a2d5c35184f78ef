#pragma once

#include "courts/StationJobs.h"
#include "database/SData.h"
#include "platform/GuardedConnect.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class AppException;
class Clock;
class QTimer;
class ConfigurationLoader;
class ConfigurationRules;
class DesktopLock;
class Dialogs;
class Kiosk;
class Logbook;
class MainView;
class MonitoringLoop;
class MousePointer;
class ScreenSaver;
class SingleInstance;
class StandingWarnings;
class Station;
class UserLevels;

// One running station as a program: its state, data module, configuration loader, logbook,
// exception handler and monitoring loop, and the steps that start, close and restart it. The
// windows only show; the order of the steps and their rules live here.
//
// Order of life: FormCreate (the main window is made), createDataModule (the databases open),
// FormActivate (the first activation: the start-up steps, ending in the monitoring loop), then
// FormClose, closeWithoutQuestions or RestartApplication.
class StationApp : public QObject {
    Q_OBJECT
public:
    static const QString kTitle;  // "Tessoran System"
    static const QString kQuitQuestion;
    // Why a close was refused: the user's level, a long routine.
    static const QString kCloseNeedsSupervisor;
    static const QString kCloseWhileBusy;
    static const QString kRestartQuestion;
    // Logged and shown on the status bar when the club's SQLite files are reached over a share.
    static const QString kShareWarning;
    // The argument that tells a restarted copy the window state of the copy it replaces.
    static const QString kWindowStateArgument;  // "--window-state"

    struct Options {
        SData::Options data;
        // The running program (restart, logbook); default QCoreApplication::applicationFilePath().
        QString executablePath;
        // Whether the monitoring loop runs on its own timer (tests make the passes themselves).
        bool loopTimer = true;
        // This computer's name; default ComputerName().
        QString computerName;
        // Ends the process at once with an exit code, without returning: the close that a routine
        // did not let happen within kCloseBoundMs. Default: the system's _exit.
        std::function<void(int code)> endProcess;
    };

    // How long a close without questions (the system's SIGTERM, a remote shutdown) waits for the
    // routine in hand to stop (station clock), and what it writes meanwhile and at the bound.
    static constexpr int kCloseBoundMs = 30000;
    static const QString kCloseWaitsText;   // %1 the routine
    static const QString kCloseForcedText;  // %1 the routine, %2 the seconds
    // The start's load of the configuration is tried again while the club database refuses it
    // for a moment (locked, a file a share will not open just now): after each of these waits,
    // the last one repeated, up to the bound (station clock, from the first failure). Logged once
    // with the engine's text.
    static constexpr int kLoadRetryWaitsMs[] = {250, 500, 1000, 2000};
    static constexpr int kLoadRetryBoundMs = 8000;
    static const QString kLoadRetryText;  // %1 what the database said

    StationApp(Clock &clock, Dialogs &dialogs, QObject *parent = nullptr);
    StationApp(Clock &clock, Dialogs &dialogs, Options options, QObject *parent = nullptr);
    ~StationApp() override;

    Station &station() const { return *m_station; }
    SData &data() const { return *m_data; }
    ConfigurationLoader &loader() const { return *m_loader; }
    Logbook &logbook() const { return *m_logbook; }
    AppException &appException() const { return *m_appException; }
    MonitoringLoop &loop() const { return *m_loop; }
    // The data-entry rules of the configuration tables (attached to the data module's tables).
    ConfigurationRules &configurationRules() const { return *m_configurationRules; }
    // The operators' levels, the log-in and the menus' lock around long routines.
    UserLevels &userLevels() const { return *m_userLevels; }
    // The kiosk behaviour (screen saver, parked pointer, operator activity) and its layers.
    Kiosk &kiosk() const { return *m_kiosk; }
    DesktopLock &desktopLock() const { return *m_desktopLock; }
    // The warnings the club must act on, shown on the status bar until an operator has seen them;
    // read from the logbook at the start.
    StandingWarnings &standingWarnings() const { return *m_standingWarnings; }

    // The routines of the other subsystems (not owned; a set of no-ops until one is given).
    StationJobs &jobs() const { return *m_jobs; }
    void setJobs(StationJobs &jobs);

    // The main window (not owned; may be null).
    void setView(MainView *view) { m_view = view; }
    MainView *view() const { return m_view; }
    // The single-instance guard, released before a restart starts the new copy.
    void setSingleInstance(SingleInstance *guard) { m_singleInstance = guard; }

    // Starts the new copy of a restart; default QProcess::startDetached. Returns success.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &folder)> startProgram;

    // --- life cycle ---
    // The main window's creation: pages, AppException installed (also for what the windows' slots
    // throw, until this station goes), the station name, the terminal reset.
    void FormCreate();
    // The data module's creation: data folder and role, both databases, every table. False
    // when the program must end (no database, a missing table).
    bool createDataModule();
    // The main window's activation: the start-up steps the first time, nothing later. Every step
    // that fails is logged and the next one runs; the last step enters the monitoring loop. The
    // load of the configuration (DataInit) is tried again while the club database is away for a
    // moment; one that still fails is loaded by the loop once the database is back
    // (TableStamps::CheckForModifiedTables).
    void FormActivate();
    bool mainFormActivated() const;

    // The main window is asked to close (Exit menu, the window's close button): true when it
    // closes. Operators and the terminal-only user cannot close it; nor can anyone while a long
    // routine holds the menus, except a close without questions (level -10). Others are asked
    // first. A refusal says why. Closing ends the loop, logs "Application terminated" and closes
    // the databases.
    bool FormClose();
    // Closes the main window without the quit question (remote shutdown, the end of the
    // process asked by the system). While a routine runs (StationRoutines), this comes from inside
    // one of its waits: the routine is cancelled, and the program closes once it has stopped at
    // its next safe point; a routine that has not stopped within kCloseBoundMs is left as it is
    // and the program closes and ends at once (Options::endProcess). The court loop goes on
    // meanwhile.
    void closeWithoutQuestions();
    // Whether a close waits for the routine in hand to stop.
    bool closePending() const { return m_closePending; }

    // The menu item "Restart Application": asks, logs, restarts.
    void RestartClick();
    // Ends this copy (close steps, single-instance lock released) and starts the program again in
    // the data folder with the main window's state.
    void RestartApplication();
    // The exception test panel: the next 5-second group raises the test exception.
    void Panel8DblClick();

    // The version compiled into the program.
    static QString version();
    // The computer's name in upper case, without its domain; empty when it cannot be read.
    static QString ComputerName();
    // "[Master]" or "[Slave]".
    QString stationWord() const;

    // Routes an exception to the application's handler with the sender's class name.
    void handleException(std::exception_ptr error, const QString &senderClass);

private:
    // Runs one start-up or close step; a failure goes to the exception handler.
    void step(const std::function<void()> &fn);
    // The start's DataInit, tried again while the club database refuses it for a moment
    // (kLoadRetryWaitsMs); what still fails, or fails otherwise, is raised.
    void loadConfiguration();
    void closeSteps();
    // A close without questions while a routine runs: cancel it and look (checkPendingClose)
    // until it has stopped or the bound has passed.
    void closeAfterRoutine();
    void checkPendingClose();

    Options m_options;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<SData> m_data;
    std::unique_ptr<ConfigurationLoader> m_loader;
    std::unique_ptr<Logbook> m_logbook;
    std::unique_ptr<AppException> m_appException;
    std::unique_ptr<MonitoringLoop> m_loop;
    std::unique_ptr<ConfigurationRules> m_configurationRules;
    std::unique_ptr<DesktopLock> m_desktopLock;
    std::unique_ptr<ScreenSaver> m_screenSaver;
    std::unique_ptr<MousePointer> m_mousePointer;
    std::unique_ptr<Kiosk> m_kiosk;
    std::unique_ptr<UserLevels> m_userLevels;
    std::unique_ptr<StandingWarnings> m_standingWarnings;
    StationJobs m_noJobs;
    StationJobs *m_jobs = &m_noJobs;
    MainView *m_view = nullptr;
    SingleInstance *m_singleInstance = nullptr;
    bool m_closed = false;
    bool m_closePending = false;
    std::int64_t m_closeBoundAt = 0;  // monotonic, station clock
    QTimer *m_closeLook = nullptr;
    // The windows' handler this station replaced when its main window was made.
    SlotExceptions::Handler m_previousSlotHandler;
    bool m_slotHandlerInstalled = false;
};
