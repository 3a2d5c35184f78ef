#include "database/StatementCache.h"

#include <QSqlDriver>
#include <QVariant>

namespace {

// The property of the connection's driver that names the cache serving it.
constexpr const char *kCacheProperty = "tessoranStatementCache";

}  // namespace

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
    return m_statements.prepare(m_scope.db(), query, sql);
}
