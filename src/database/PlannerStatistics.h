#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

// The query planner's picture of the club's tables (how many rows each holds, how many rows share
// a value of each index), brought up to date at the nightly close so that the planner chooses its
// indexes by the tables as they now are. One statement an index (SQLite) or a table (PostgreSQL),
// each its own short write; `between` runs after each statement.
//
// The figures are taken on a connection of their own, off the window thread: on SQLite each
// statement reads a bounded sample of its index (a few tens of milliseconds on a table of a
// million rows), so the file's write lock it holds never keeps the window thread's own writes
// waiting for long. The connections that plan with them read them again (Reload).
class PlannerStatistics {
public:
    // Throws DatabaseError naming what could not be analysed.
    static void Update(const QSqlDatabase &db, const std::function<void()> &between = {});
    // Has `db` plan with the figures another connection to its database took (Update).
    static void Reload(const QSqlDatabase &db);
};
