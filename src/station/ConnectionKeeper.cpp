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
    if (!m_station.databaseAway())
        return false;
    if (m_data.connectionLost()) {
        const bool reconnected = m_data.tryReconnect();
        show(reconnected ? QString() : m_data.connectionLostText());
        if (!reconnected)
            return false;
        // A slave back while its master holds the club database for exclusive use waits for it.
        if (m_status.WaitIfMasterExclusive())
            return false;
    }
    if (m_data.reopenPending() && !m_data.retryReopen())
        return false;
    if (m_station.ExclusiveWait && !m_status.ContinueExclusiveWait())
        return false;
    // This station's own routine (a backup, a compaction) ends its exclusive use itself.
    if (m_station.databaseAway())
        return false;
    reload();
    return true;
}

void ConnectionKeeper::show(const QString &text)
{
    if (text != m_shown && m_view)
        m_view->showConnectionState(text);
    m_shown = text;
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
        if (m_hooks.CheckExpiredUsage)
            m_hooks.CheckExpiredUsage();
    }
}
