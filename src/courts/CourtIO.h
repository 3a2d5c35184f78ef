#pragma once

#include "courts/CourtOutputs.h"
#include "courts/CourtPanelsModel.h"
#include "courts/DoorAccess.h"
#include "courts/TimeSwitches.h"

class ConfigurationLoader;
class ConfigurationRules;
class IoBoard;
class Logbook;
class SData;
class Station;
class StationStatus;

// A station's outputs and inputs, time switches, doors and night light with the panels they
// show, wired to each other: what the monitoring loop, the sessions, the keypads and the card
// readers call.
class CourtIO {
public:
    // `board` is this station's board (not owned; null: none).
    CourtIO(Station &station, SData &data, Logbook &logbook, StationStatus &status, IoBoard *board = nullptr);

    CourtPanelsModel &panels() { return m_panels; }
    CourtOutputs &outputs() { return m_outputs; }
    TimeSwitches &timeSwitches() { return m_timeSwitches; }
    DoorAccess &doors() { return m_doors; }

    // Fills the loader's SetupDigitalIO and SetupTimers steps (start-up and reloads).
    void attach(ConfigurationLoader &loader);
    // The automatic-mode output follows the "MANUAL" tick of the Setup page.
    void attach(ConfigurationRules &rules);

private:
    CourtPanelsModel m_panels;
    CourtOutputs m_outputs;
    TimeSwitches m_timeSwitches;
    DoorAccess m_doors;
};
