#pragma once

#include "courts/StationJobs.h"
#include "database/StationStatus.h"
#include "database/TableStamps.h"
#include "platform/RemoteTime.h"

class StationApp;

// The station jobs of the running program: each routine the loop, the start-up and the close
// call is handed to the subsystem that owns it. Subsystems join by adding their part here.
class ProgramJobs : public StationJobs {
public:
    // Attaches itself to the station's data module and loader; give it to StationApp::setJobs
    // before the data module is created.
    explicit ProgramJobs(StationApp &app);

    StationStatus &status() { return m_status; }
    TableStamps &stamps() { return m_stamps; }

    // --- stations and their rows ---
    void UpdateDownTime() override { m_status.UpdateDownTime(); }
    void UpdateSavedTime() override { m_status.UpdateSavedTime(); }
    void CheckMasterStatus() override { m_status.CheckMasterStatus(); }
    // --- change stamps, ending with the remote-shutdown check ---
    void CheckForModifiedTables() override { m_stamps.CheckForModifiedTables(); }

private:
    RemoteTime m_remoteTime;
    StationStatus m_status;
    TableStamps m_stamps;
};
