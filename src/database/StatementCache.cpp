#include "database/StatementCache.h"

#include <QSqlDriver>
#include <QVariant>

namespace {

// The property of the connection's driver that names the cache serving it.
constexpr const char *kCacheProperty = "tessoranStatementCache";

} // namespace

StatementCache::StatementCache(QSqlDatabase db) : m_db(std::move(db))
{
    QSqlDriver *driver = m_db.driver();
    if (driver && !of(driver)) {
        driver->setProperty(kCacheProperty, QVariant::fromValue(quintptr(this)));
        m_serving = true;
    }
}

StatementCache::~StatementCache()
{
    if (m_serving) {
        if (QSqlDriver *driver = m_db.driver())
            driver->setProperty(kCacheProperty, QVariant());
    }
    m_statements.clear();  // the statements are freed while the connection is still open
}

StatementCache *StatementCache::of(const QSqlDriver *driver)
{
    if (!driver)
        return nullptr;
    const QVariant value = driver->property(kCacheProperty);
    return value.isValid() ? reinterpret_cast<StatementCache *>(value.value<quintptr>()) : nullptr;
}

bool StatementCache::prepareQuery(QSqlQuery &query, const QString &sql)
{
    StatementCache *cache = of(query.driver());
    return cache ? cache->prepare(query, sql) : query.prepare(sql);
}

bool StatementCache::prepare(QSqlQuery &query, const QString &sql)
{
    const bool forwardOnly = query.isForwardOnly();
    std::vector<QSqlQuery> &copies = m_statements[sql];
    for (const QSqlQuery &kept : copies) {
        if (kept.isActive() && kept.isSelect())
            continue;  // someone may still read its rows
        query = kept;  // shares the prepared statement; the next exec binds its values afresh
        query.setForwardOnly(forwardOnly);
        return true;
    }
    QSqlQuery fresh(m_db);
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
