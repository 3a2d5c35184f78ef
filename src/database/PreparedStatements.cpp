#include "database/PreparedStatements.h"

#include "database/DatabaseError.h"
#include "database/StatementCache.h"

#include <QSqlDriver>
#include <QSqlError>

// A kept statement is handed out by copying the query: the copies share one prepared statement,
// which is the point of the pool (Qt marks the copy as deprecated for plain use).
QT_WARNING_DISABLE_DEPRECATED

PreparedStatements::PreparedStatements(std::size_t maxStatements, std::size_t copiesPerStatement)
    : m_maxStatements(maxStatements), m_copiesPerStatement(copiesPerStatement)
{
}

PreparedStatements::~PreparedStatements() = default;

bool PreparedStatements::prepare(const QSqlDatabase &db, QSqlQuery &query, const QString &sql, bool *reused)
{
    if (reused)
        *reused = false;
    const bool forwardOnly = query.isForwardOnly();
    if (m_statements.size() >= m_maxStatements && !m_statements.count(sql))
        makeRoom();
    Kept &entry = m_statements[sql];
    entry.lastUse = ++m_uses;
    std::vector<QSqlQuery> &copies = entry.copies;
    for (const QSqlQuery &kept : copies) {
        if (kept.isActive() && kept.isSelect())
            continue;  // someone may still read its rows
        query = kept;  // shares the prepared statement; the next exec binds its values afresh
        query.setForwardOnly(forwardOnly);
        if (reused)
            *reused = true;
        return true;
    }
    QSqlQuery fresh(db);
    fresh.setForwardOnly(forwardOnly);
    if (!fresh.prepare(sql)) {
        query = fresh;
        if (copies.empty())
            m_statements.erase(sql);
        return false;
    }
    if (copies.size() < m_copiesPerStatement)
        copies.push_back(fresh);
    query = fresh;
    return true;
}

void PreparedStatements::forget(const QString &sql)
{
    m_statements.erase(sql);
}

bool PreparedStatements::run(const QSqlDatabase &db, QSqlQuery &query, const QString &sql,
                             const std::function<void(QSqlQuery &)> &bind)
{
    StatementCache *cache = StatementCache::of(db.driver());
    const bool forwardOnly = query.isForwardOnly();
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reused = false;
        if (!(cache ? cache->prepare(query, sql) : prepare(db, query, sql, &reused)))
            return false;
        bind(query);
        if (query.exec())
            return true;
        if (!reused || !worthPreparingAgain(query))
            return false;
        forget(sql);
        query = QSqlQuery(db);
        query.setForwardOnly(forwardOnly);
    }
    return false;
}

bool PreparedStatements::worthPreparingAgain(const QSqlQuery &query)
{
    if (!query.driver() || query.driver()->dbmsType() != QSqlDriver::SQLite)
        return true;
    return DatabaseError::faultOf(query.lastError(), query.driver()) != DatabaseError::Fault::Locked;
}

void PreparedStatements::clear()
{
    m_statements.clear();
}

// The text used least recently goes, unless one of its statements is still being read.
void PreparedStatements::makeRoom()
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
