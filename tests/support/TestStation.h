#pragma once

// The settings every station of the tests starts with.

#include "database/SData.h"
#include "database/Station.h"

// Names a station (its computer name and the name its Setup row goes by); a test's station never
// ends the process.
inline void nameTestStation(Station &station, const QString &name)
{
    station.stationName = name;
    station.parameters.StationName = name;
    station.exitHook = [](int) {};
}

// The data module's options for a club folder that is on this computer (the master's view) or
// on another (a slave's).
inline SData::Options clubFolderOptions(const QString &folder, bool local)
{
    SData::Options options;
    options.dataFolder = folder;
    options.isLocalFolder = [local](const QString &) { return local; };
    return options;
}
