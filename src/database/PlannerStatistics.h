#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

// The query planner's picture of the club's tables (how many rows each holds, how many rows share
// a value of each index), brought up to date at the nightly close so that the planner chooses its
// indexes by the tables as they now are. One short statement an index (SQLite) or a table
// (PostgreSQL): the write lock is held only briefly, and `between` runs after each statement (the
// window is painted, the ports are served).
//
// On SQLite the index of the session state is left without figures: nearly every session of the
// history shares one state, and figures that say so make the planner read the whole history for
// the few running and waiting sessions the program asks it for. Without figures the planner
// takes an index for one that picks few rows. (PostgreSQL keeps the commonest values with their
// shares and chooses right with them.)
class PlannerStatistics {
public:
    static const QString kStateIndex;

    // Throws DatabaseError naming what could not be analysed.
    static void Update(const QSqlDatabase &db, const std::function<void()> &between = {});
};
