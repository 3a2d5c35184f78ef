#include "database/SqlDialect.h"

#include "database/DatabaseError.h"
#include "database/PostgresDialect.h"
#include "database/SqliteDialect.h"

std::unique_ptr<SqlDialect> SqlDialect::forDatabase(const QSqlDatabase &db)
{
    const QString driver = db.driverName();
    if (driver == u"QSQLITE")
        return std::make_unique<SqliteDialect>();
    if (driver == u"QPSQL")
        return std::make_unique<PostgresDialect>();
    throw DatabaseError(QStringLiteral("The database engine \"%1\" is not supported").arg(driver));
}

QString SqlDialect::storedTableName(const QSqlDatabase &db, const QString &table) const
{
    for (const QString &name : tables(db))
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return name;
    return table;
}
