#pragma once

#include <QString>

#include <functional>

class SData;
class Station;
class StationStatus;
class StationStatusView;
class TableStamps;

// How a station lives through the time its club database is not there for it: lost (a server
// restarted or gone silent, a share that disappeared), or held for an exclusive use (by a routine
// of this master, or by the master while this slave waits), or both at once. While the database
// is gone every status bar says so (SData::kConnectionLostText) and the data module looks for it
// again; the club tables that wait to be opened after an exclusive use are tried again, and a
// slave's wait goes on. Once the station is back, it reads again what changed meanwhile (the
// change stamps and their loaders) and the sessions, and a master counts the time it was gone as
// down time and cancels what expired, as its start after a stop does. The session check then
// ends and charges what fell due, once.
class ConnectionKeeper {
public:
    struct Hooks {
        // The master's check for sessions that expired unstarted (CourtSessions).
        std::function<void()> CheckExpiredUsage;
    };

    ConnectionKeeper(Station &station, SData &data, TableStamps &stamps, StationStatus &status);

    Hooks &hooks() { return m_hooks; }
    // The main window's status bar (not owned; null: nothing is shown).
    void setView(StationStatusView *view) { m_view = view; }

    // The loop's job while the database is away: shows the state, reconnects when the database
    // can be reached, opens what waits to be opened, goes on with the slave's wait, then reloads.
    // True once the station is back.
    bool ReconnectDatabase();

private:
    void reload();
    void show(const QString &text);

    Station &m_station;
    SData &m_data;
    TableStamps &m_stamps;
    StationStatus &m_status;
    StationStatusView *m_view = nullptr;
    Hooks m_hooks;
    QString m_shown;  // what the status bar says
};
