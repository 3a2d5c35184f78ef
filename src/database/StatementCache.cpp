#include "database/StatementCache.h"

#include <QSqlDriver>
#include <QVariant>

// A kept statement is handed out by copying the query: the copies share one prepared statement,
// which is the point of the cache (Qt marks the copy as deprecated for plain use).
QT_WARNING_DISABLE_DEPRECATED

namespace {

// The property of the connection's driver that names the cache serving it.
constexpr const char *kCacheProperty = "tessoranStatementCache";

} // namespace

StatementCache::StatementCache(QSqlDatabase db) : m_scope(std::move(db), kCacheProperty, this) {}

StatementCache::~StatementCache()
{
    m_statements.clear();  // the statements are freed while the connection is still open
}

StatementCache *StatementCache::of(const QSqlDriver *driver)
{
    return ConnectionScope<StatementCache>::of(driver, kCacheProperty);
}

bool StatementCache::prepareQuery(QSqlQuery &query, const QString &sql)
{
    StatementCache *cache = of(query.driver());
    return cache ? cache->prepare(query, sql) : query.prepare(sql);
}

bool StatementCache::prepare(QSqlQuery &query, const QString &sql)
{
    const bool forwardOnly = query.isForwardOnly();
    if (m_statements.size() >= kMaxStatements && !m_statements.count(sql))
        makeRoom();
    Kept &entry = m_statements[sql];
    entry.lastUse = ++m_uses;
    std::vector<QSqlQuery> &copies = entry.copies;
    for (const QSqlQuery &kept : copies) {
        if (kept.isActive() && kept.isSelect())
            continue;  // someone may still read its rows
        query = kept;  // shares the prepared statement; the next exec binds its values afresh
        query.setForwardOnly(forwardOnly);
        return true;
    }
    QSqlQuery fresh(m_scope.db());
    fresh.setForwardOnly(forwardOnly);
    if (!fresh.prepare(sql)) {
        query = fresh;
        return false;
    }
    if (copies.size() < kCopiesPerStatement)
        copies.push_back(fresh);
    query = fresh;
    return true;
}

// The text used least recently goes, unless one of its statements is still being read.
void StatementCache::makeRoom()
{
    auto oldest = m_statements.end();
    for (auto it = m_statements.begin(); it != m_statements.end(); ++it) {
        bool reading = false;
        for (const QSqlQuery &kept : it->second.copies)
            reading = reading || (kept.isActive() && kept.isSelect());
        if (!reading && (oldest == m_statements.end() || it->second.lastUse < oldest->second.lastUse))
            oldest = it;
    }
    if (oldest != m_statements.end())
        m_statements.erase(oldest);
}
