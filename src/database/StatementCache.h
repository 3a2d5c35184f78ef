#pragma once

#include "database/ConnectionScope.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <unordered_map>
#include <vector>

// Prepared statements kept for the length of one long routine (a day's booking slots, every
// member's year-end money), so a statement run once per slot or member is parsed once rather than
// each time. While one lives, it serves every statement that WriteTransaction::exec prepares on
// its connection.
//
// A statement that gives rows is handed out again only once its rows are done with: one still
// active (rows being read, a result not finished) is left alone and another one is prepared, so
// callers that finish() their query when done let it be used again. A write without rows is
// reused at once; what it tells (rows changed) is read straight after it ran. Nested caches on one connection: the outermost
// serves, the inner ones stand aside.
class StatementCache {
public:
    explicit StatementCache(QSqlDatabase db);
    ~StatementCache();
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The cache serving `driver`'s connection, or nullptr.
    static StatementCache *of(const QSqlDriver *driver);
    // Prepares `query` through the cache serving its connection, or plainly when none serves.
    static bool prepareQuery(QSqlQuery &query, const QString &sql);

    // Points `query` at a prepared statement of `sql` (bound values cleared); false with the
    // query's error when it cannot be prepared.
    bool prepare(QSqlQuery &query, const QString &sql);

private:
    static constexpr std::size_t kCopiesPerStatement = 4;

    ConnectionScope<StatementCache> m_scope;
    std::unordered_map<QString, std::vector<QSqlQuery>> m_statements;
};
