/*
 * Turns the station's configuration flag on and off, removing the application's exception handler
 * while the flag is on. Each change writes a logbook line in category 4.
 */
#include "app/ConfigurationMode.h"

#include "station/AppException.h"
#include "database/Station.h"

const QString ConfigurationMode::kActive = QStringLiteral("Configuration Mode active");
const QString ConfigurationMode::kCancelled = QStringLiteral("Configuration Mode cancelled");

ConfigurationMode::ConfigurationMode(Station &station, AppException &handler) : m_station(station), m_handler(handler)
{
}

bool ConfigurationMode::isOn() const
{
    return m_station.configurationMode;
}

void ConfigurationMode::enter()
{
    m_handler.remove();
    m_station.AddLogbookEntry(kActive, kCategory);
    m_station.configurationMode = true;
}

void ConfigurationMode::leave()
{
    // When the mode is already off, a repeated leave writes no line and does not reinstall the
    // handler. Enter has no such guard.
    if (!m_station.configurationMode)
        return;
    m_handler.install();
    m_station.configurationMode = false;
    m_station.AddLogbookEntry(kCancelled, kCategory);
}
