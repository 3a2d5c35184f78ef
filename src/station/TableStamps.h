#pragma once

#include "database/ChangeNotices.h"

#include <functional>

class ConfigurationLoader;
class Dataset;
class SData;
class Station;
class StationStatus;

// The change stamps of table Tables: how a change one station posts reaches the others. Posting
// to a watched table writes the time of the change into "Last Modified" of the table's Tables row
// (its "Id" is the Tag of the table's component, 10 to 25) and into this station's own copy
// (Station::TableStamps); every 5 seconds each station compares the rows with its copy and, for a
// table whose stamp moved, reads its cursor again and reruns its loader.
//
// A stamp counts as moved when it differs from this station's copy, not only when it is later:
// each station writes its own clock's time, and a station whose clock runs behind must still be
// seen.
//
// Constructing it attaches the post and delete handlers to the data module's components. A
// handler that was already attached runs after the stamp; a part of the program that attaches
// its own handler later must call the one it replaces.
class TableStamps {
public:
    static constexpr int kFirstStampId = 10;
    static constexpr int kLastStampId = 25;
    static constexpr int kLogbookId = 25;  // never stamped
    static constexpr int kUsageId = 23;

    TableStamps(Station &station, SData &data, ConfigurationLoader &loader, StationStatus &status);

    // Prepares table Tables (rows 10 to 17 and row 6 when an older database lacks them) and fills
    // this station's copy of the stamps, by "Id". The first step of the start-up's DataInit.
    void SetUpTables();

    // Stamps one table: its Tables row gets the time now, and so does this station's copy,
    // so that this station does not reload its own change. When the row already carried a stamp
    // this station had not seen, the copy is left behind, and the next check still reloads the
    // other station's change. Id 25 (the logbook) is never stamped; a missing row, or any error,
    // stamps nothing and says nothing.
    void SetModifiedDate(int tableId);

    // The check, every 5 seconds: for each Id 10 to 25 in this station's copy whose stamp moved,
    // reads the table's component again, reruns its loader and keeps the new stamp (CourtUsage
    // also forgets the courts' running-session positions). Always ends with the remote-shutdown
    // check. Nothing in configuration mode, while terminating, while the member form or the
    // log-on window is shown, or while table Tables is closed. On PostgreSQL a stamp is announced
    // to the other stations (ChangeNotices), and the check reads the stamps only after an
    // announcement, or once a minute (the shutdown flag at every check). A station whose start
    // could not load its configuration (DataInit) loads it here instead, and the stamps with it.
    void CheckForModifiedTables();

    // Forgets every court's running-session position and reads the session query again.
    void ResetUsageQuery();

    // Reads a data set again and returns to the same row (a closed one is left alone).
    static void RefreshTable(Dataset &dataSet);

    // The component whose changes an Id stamps (SetupTable for 17); null for none.
    Dataset *componentFor(int tableId) const;

private:
    void attach();
    // The loader of a stamp Id (empty for a table without one). Hooks are read when it runs.
    std::function<void()> loaderFor(int tableId);
    // A post on this station: remembers the component's row, runs the loader, returns to the row.
    static void reloadKeepingRow(Dataset &dataSet, const std::function<void()> &loader);

    Station &m_station;
    SData &m_data;
    ConfigurationLoader &m_loader;
    StationStatus &m_status;
    ChangeNotices::Reader m_stampsRead;
};
