/*
 * Builds a station's outputs, time switches and doors around one shared panel model. It then
 * installs callbacks into the configuration loader and rules that call back into this object.
 */
#include "courts/CourtIO.h"

#include "station/ConfigurationLoader.h"
#include "station/ConfigurationRules.h"

// m_panels is declared first, so it exists before the others take references to it.
CourtIO::CourtIO(Station &station, SData &data, Logbook &logbook, StationStatus &status, IoBoard *board)
    : m_outputs(station, data, logbook, status, m_panels), m_timeSwitches(station, data, logbook, m_outputs),
      m_doors(station, data, logbook, m_outputs, m_timeSwitches, m_panels)
{
    m_outputs.setBoard(board);
}

void CourtIO::attach(ConfigurationLoader &loader)
{
    loader.hooks().SetupDigitalIO = [this] { m_outputs.SetupDigitalIO(); };
    loader.hooks().SetupTimers = [this] { m_timeSwitches.SetupTimers(); };
}

void CourtIO::attach(ConfigurationRules &rules)
{
    rules.hooks().SetOutput = [this](int assigned, bool state) { m_outputs.SetOutput(assigned, state); };
}
