#pragma once

#include "database/ConnectionScope.h"
#include "database/PreparedStatements.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <cstddef>

// Prepared statements kept for the length of one long routine (a day's booking slots, every
// member's year-end money) or of a connection (the data module keeps one on each of its two), so
// a statement run once per slot, member or pass is parsed once rather than each time (on
// PostgreSQL a statement prepared afresh costs three statements on the wire: PREPARE, EXECUTE,
// DEALLOCATE). While one lives, it serves every statement that WriteTransaction::exec and the
// datasets prepare on its connection. It keeps at most kMaxStatements texts; the one used least
// recently goes first.
//
// How statements are handed out again is PreparedStatements'; callers that finish() their query
// when done let it be used again. Nested caches on one connection: the outermost serves, the
// inner ones stand aside.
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

    static constexpr std::size_t kMaxStatements = 250;

private:
    static constexpr std::size_t kCopiesPerStatement = 4;

    ConnectionScope<StatementCache> m_scope;
    PreparedStatements m_statements{kMaxStatements, kCopiesPerStatement};
};
