#pragma once

#include "database/ConnectionScope.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

// Prepared statements kept for the length of one long routine (a day's booking slots, every
// member's year-end money) or of a connection (the data module keeps one on each of its two), so
// a statement run once per slot, member or pass is parsed once rather than each time (on
// PostgreSQL a statement prepared afresh costs three statements on the wire: PREPARE, EXECUTE,
// DEALLOCATE). While one lives, it serves every statement that WriteTransaction::exec and the
// datasets prepare on its connection. It keeps at most kMaxStatements texts; the one used least
// recently goes first.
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

    static constexpr std::size_t kMaxStatements = 250;

private:
    static constexpr std::size_t kCopiesPerStatement = 4;

    struct Kept {
        std::vector<QSqlQuery> copies;
        std::uint64_t lastUse = 0;
    };
    void makeRoom();

    ConnectionScope<StatementCache> m_scope;
    std::unordered_map<QString, Kept> m_statements;
    std::uint64_t m_uses = 0;
};
