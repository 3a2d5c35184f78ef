#pragma once

#include <QString>

#include <vector>

// The long routines of the office and of the loop on a club, measured from outside as a club's
// technician would: the master as the program starts it (its jobs, the monitoring loop on its own
// timers, the real backups, archive and compaction), and while each routine runs, the longest a
// 10 ms timer of the window thread went without a turn, the longest time between two session
// passes of the loop (nominally a second), and the longest between two that checked the sessions.
namespace Measures {

struct RoutineFigures {
    QString name;
    double ms = 0;                // the routine, start to end
    double longestTurnGapMs = 0;  // the window thread without a turn, at most
    double longestPassGapMs = 0;  // between two session passes, at most
    // between two session passes that ran the session check, at most (the passes while the club
    // database is held away keep court control only)
    double longestCheckGapMs = 0;
    bool ok = false;
};

// On the club (SQLite files or a PostgreSQL club, by its folder), which they change: the menu's
// backup, the year end's carry-over with its backup, the internet log of 3,000 rows, the nightly
// close of 7 open days (its backups, penalty checks, the year's first archive of two months of
// slots, and its compaction when worth it), a later close the same day with nothing to archive,
// and the compaction of the club database.
std::vector<RoutineFigures> routines(const QString &club);

}  // namespace Measures
