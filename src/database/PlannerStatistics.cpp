#include "database/PlannerStatistics.h"

#include "database/DatabaseError.h"
#include "database/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

const QString PlannerStatistics::kStateIndex = QStringLiteral("CourtUsage.Active");

namespace {

QStringList names(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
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

} // namespace

void PlannerStatistics::Update(const QSqlDatabase &db, const std::function<void()> &between)
{
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    const QStringList targets =
        postgres ? names(db, QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = current_schema() "
                                            "ORDER BY tablename"))
                 : names(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                            "ORDER BY name"));
    for (const QString &name : targets) {
        if (!postgres && name == kStateIndex)
            continue;
        run(db, QStringLiteral("ANALYZE ") + dialect->quoteIdentifier(name));
        if (between)
            between();
    }
    if (postgres)
        return;
    // Figures an earlier analysis left for the state index go, and the planner reads the figures
    // again without them.
    if (names(db, QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'sqlite_stat1'")).isEmpty())
        return;
    if (run(db, QStringLiteral("DELETE FROM sqlite_stat1 WHERE idx = '%1'").arg(kStateIndex)) > 0)
        run(db, QStringLiteral("ANALYZE sqlite_master"));
}
