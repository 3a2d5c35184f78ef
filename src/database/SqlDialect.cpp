#include "database/SqlDialect.h"

#include "database/DatabaseError.h"
#include "database/SqliteDialect.h"

std::unique_ptr<SqlDialect> SqlDialect::forDatabase(const QSqlDatabase &db)
{
    const QString driver = db.driverName();
    if (driver == u"QSQLITE")
        return std::make_unique<SqliteDialect>();
    throw DatabaseError(QStringLiteral("The database engine \"%1\" is not supported").arg(driver));
}
