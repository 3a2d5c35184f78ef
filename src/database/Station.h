#pragma once

#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QString>
#include <memory>

class SData;
class Logbook;

// The run-time state of one running station: what the data module, the loaders, the logs and
// the routines of every subsystem share. One object per station, so a test can run a master and
// a slave side by side on one database. Subsystems above the database layer keep their own state
// objects and hold a reference to this one.
class Station {
public:
    Station(Clock &clock, Dialogs &dialogs);
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    Clock &clock() const { return m_clock; }
    Dialogs &dialogs() const { return m_dialogs; }

    // --- run-time flags shared by the subsystems ---
    bool terminating = false;          // the program is closing or restarting
    bool monitoringSuspended = false;  // the loop's work is paused (mail being received)
    bool mainFormActivated = false;    // the start-up has run; the logbook writes from here on
    bool configurationMode = false;    // the configuration pages are open for editing
    bool memberDetailsOpen = false;    // the member form is shown
    bool logonFormShowing = false;     // the terminal log-on window is shown

    // --- the station itself ---
    QString appPath;      // the data folder
    bool isMaster = false;

private:
    Clock &m_clock;
    Dialogs &m_dialogs;
};
