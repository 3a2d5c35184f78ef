#pragma once

#include "database/ChangeNotices.h"

class CourtCaptions;
class SData;
class Station;

// The court captions of a slave station: the sessions the master runs, rebuilt from CourtUsage on
// every session pass (on PostgreSQL only after a change was announced, ChangeNotices). Only the active rows are read, never the whole table, and no cursor of the
// data module moves (the office's usage grid stays where it is). The lights of a slave follow the
// master through the station's outputs, not through this.
class SlaveCourts {
public:
    SlaveCourts(Station &station, SData &data, CourtCaptions &captions);

    // Each court's caption shows its active row with the lowest "Id", or nothing. Nothing is done
    // while the station is terminating or its club connection is closed. Throws DatabaseError when
    // the rows cannot be read.
    void UpdateSlaveCourts();

private:
    Station &m_station;
    SData &m_data;
    CourtCaptions &m_captions;
    // On a server the sessions are read again after a station announced a change of them or a
    // stamp (or once a minute).
    ChangeNotices::Reader m_sessionsRead;
    ChangeNotices::Reader m_stampsRead;
};
