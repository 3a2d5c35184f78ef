#include "station/ConnectionKeeper.h"

#include "database/SData.h"
#include "database/Station.h"
#include "station/StationStatus.h"
#include "station/StationStatusView.h"
#include "station/TableStamps.h"

ConnectionKeeper::ConnectionKeeper(Station &station, SData &data, TableStamps &stamps, StationStatus &status)
    : m_station(station), m_data(data), m_stamps(stamps), m_status(status)
{
}

bool ConnectionKeeper::ReconnectDatabase()
{
    if (!m_data.connectionLost())
        return false;
    const bool back = m_data.tryReconnect();
    const QString text = back ? QString() : m_data.connectionLostText();
    if (text != m_shown && m_view)
        m_view->showConnectionState(text);
    m_shown = text;
    if (!back)
        return false;
    reload();
    return true;
}

void ConnectionKeeper::reload()
{
    // The configuration another station changed meanwhile, and the tables whose stamps moved.
    m_stamps.CheckForModifiedTables();
    // The sessions as they now stand: the running-session positions are found again.
    m_stamps.ResetUsageQuery();
    if (m_station.isMaster) {
        // The time without the database is down time, as a stopped program's is.
        m_status.UpdateDownTime();
        m_hooks.CheckExpiredUsage();
    }
}
