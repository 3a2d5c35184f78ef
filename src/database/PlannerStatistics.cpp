/*
 * Brings the query planner's statistics up to date through the database's SQL dialect: Update runs
 * the dialect's setup statements, lists the targets with the dialect's query, then analyses each
 * target by its quoted name; Reload runs the dialect's reload statements; any failed statement
 * throws DatabaseError.
 */
#include "database/PlannerStatistics.h"

#include "database/DatabaseError.h"
#include "database/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

QStringList names(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    // Forward-only suits a single pass over the rows.
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DatabaseError(QStringLiteral("The database statistics cannot be updated"), q);
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Run as it is, unprepared: an engine may not prepare ANALYZE.
int run(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DatabaseError(QStringLiteral("The database statistics cannot be updated: ") + sql, q);
    return q.numRowsAffected();
}

}  // namespace

void PlannerStatistics::Update(const QSqlDatabase &db, const std::function<void()> &between)
{
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    for (const QString &statement : dialect->statisticsSetup())
        run(db, statement);
    // The targets are all read before any ANALYZE runs.
    for (const QString &name : names(db, dialect->statisticsTargets())) {
        run(db, QStringLiteral("ANALYZE ") + dialect->quoteIdentifier(name));
        // An empty `between` is skipped; otherwise it runs once after each target is analysed.
        if (between)
            between();
    }
}

void PlannerStatistics::Reload(const QSqlDatabase &db)
{
    for (const QString &statement : SqlDialect::forDatabase(db)->reloadStatistics())
        run(db, statement);
}
