#include "app/ProgramJobs.h"

#include "app/StationApp.h"
#include "database/ConfigurationLoader.h"

ProgramJobs::ProgramJobs(StationApp &app)
    : m_status(app.station(), app.data(), m_remoteTime),
      m_stamps(app.station(), app.data(), app.loader(), m_status)
{
    // A remote shutdown closes the main window without the quit question.
    m_status.hooks().closeMainWindow = [&app] { app.closeWithoutQuestions(); };
    app.loader().hooks().SetUpTables = [this] { m_stamps.SetUpTables(); };
}
