#pragma once

#include "courts/SessionRecord.h"
#include "database/DataVersion.h"

#include <memory>
#include <set>
#include <utility>

class Dataset;

// The sessions of the session query that are running or waiting for their start (pending,
// automatic, confirmed booking), read by one statement through the "Active" index, whatever the
// length of the history: at each pass, unless the club file is known not to have changed since
// the last read (on SQLite). The session check answers its look-ups from it while a
// pass writes nothing on a court; a court it wrote on (and every court, when the read failed)
// is looked up in the session query itself, as the rows are now.
//
// The rows are a copy of the moment of the read: the copy's own dataset, read-only, in the
// session query's order and over its rows.
class PresentSessions {
public:
    PresentSessions();
    ~PresentSessions();

    // Reads the sessions again, over the rows `usageQuery` selects now (or keeps what it read when
    // nothing has changed since). False (and nothing known) when the read failed.
    bool read(const Dataset &usageQuery);

    // Whether the court may have a session of that status: false only when the copy has none.
    bool mayHave(int court, TSessionStatus status) const;
    // The copy, when it answers for this court: it was read and the pass wrote nothing on the court.
    Dataset *servesCourt(int court);
    // The pass wrote on the court's sessions: its look-ups go to the session query from now on.
    void courtWritten(int court) { m_written.insert(court); }

private:
    std::unique_ptr<Dataset> m_copy;
    bool m_known = false;
    std::set<std::pair<int, int>> m_states;  // (court, status) present in the copy
    std::set<int> m_written;
    DataVersion m_version;
};
