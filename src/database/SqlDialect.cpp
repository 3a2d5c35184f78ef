/*
 * Chooses the SQL dialect for a Qt driver and holds the helpers both dialects share: looking up a
 * table's stored spelling, choosing the column that identifies a row, mapping a declared column
 * type to a field kind, and testing whether a database takes writes. forDatabase() is the throwing
 * entry; forDriver() returns null for an unknown driver.
 */
#include "database/SqlDialect.h"

#include "database/DatabaseError.h"
#include "database/PostgresDialect.h"
#include "database/SqliteDialect.h"

#include <QRegularExpression>
#include <QSqlQuery>

std::unique_ptr<SqlDialect> SqlDialect::forDatabase(const QSqlDatabase &db)
{
    std::unique_ptr<SqlDialect> dialect = forDriver(db.driverName());
    if (!dialect)
        throw DatabaseError(QStringLiteral("The database engine \"%1\" is not supported").arg(db.driverName()));
    return dialect;
}

std::unique_ptr<SqlDialect> SqlDialect::forDriver(const QString &driverName)
{
    if (driverName == u"QSQLITE")
        return std::make_unique<SqliteDialect>();
    if (driverName == u"QPSQL")
        return std::make_unique<PostgresDialect>();
    return nullptr;
}

QString SqlDialect::storedTableName(const QSqlDatabase &db, const QString &table) const
{
    // The first case-insensitive match gives the spelling the engine keeps; with no match the
    // asked name comes back unchanged.
    for (const QString &name : tables(db))
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return name;
    return table;
}

QString SqlDialect::rowKeyColumn(const QList<Column> &columns) const
{
    // Only a single INTEGER primary key is the row id itself; any other key may repeat or change.
    int pkCount = 0;
    const Column *pk = nullptr;
    for (const Column &c : columns) {
        if (c.primaryKey) {
            ++pkCount;
            pk = &c;
        }
    }
    // One primary key declared " integer " gives its own name; two key columns, or one of TEXT,
    // fall back to rowIdColumn().
    if (pkCount == 1 && pk->declaredType.trimmed().compare(u"INTEGER", Qt::CaseInsensitive) == 0)
        return pk->name;
    return rowIdColumn();
}

FieldKind SqlDialect::sharedKindOfType(const QString &t, bool primaryKey, const QRegularExpression &sizedText,
                                       int *size)
{
    *size = 0;
    const QRegularExpressionMatch m = sizedText.match(t);
    // Tried first, so a sized character type gets its size before the broader CHAR test further
    // down.
    if (m.hasMatch()) {
        *size = m.captured(1).toInt();
        return FieldKind::Text;
    }
    // Order matters: a primary INTEGER becomes AutoInc, a plain INTEGER or BIGINT falls through to
    // Long, and SMALLINT and BOOL are taken before the INT test.
    if (primaryKey && t.startsWith(u"INTEGER"))
        return FieldKind::AutoInc;
    if (t == u"SMALLINT")
        return FieldKind::Short;
    if (t.startsWith(u"BOOL"))
        return FieldKind::Bool;
    if (t.contains(u"INT"))
        return FieldKind::Long;
    if (t.startsWith(u"DATE") || t.startsWith(u"TIME"))
        return FieldKind::DateTime;
    if (t.contains(u"REAL") || t.contains(u"DOUB") || t.contains(u"FLOA") || t.contains(u"NUMERIC")
        || t.contains(u"DECIMAL"))
        return FieldKind::Double;
    // A character column without a size is a text of the default size; a bare TEXT column has
    // no size at all (the club schema keeps sizes in the field definitions, not in the database).
    if (t.contains(u"CHAR"))
        return FieldKind::Text;
    // Whatever matches nothing above, such as TEXT or BLOB, is a Memo.
    return FieldKind::Memo;
}

void SqlDialect::checkWritable(QSqlDatabase &db, const QString &message) const
{
    QSqlQuery query(db);
    const std::optional<QString> write = unchangedWrite(query);
    if (!write)
        throw DatabaseError(message, query);
    bool written = true;
    for (const QString &statement : beginWrite())
        if (!(written = query.exec(statement)))
            break;
    if (written)
        written = query.exec(*write);
    // Captured before finish() and ROLLBACK, which would replace the failing statement's error.
    const DatabaseError error(message, query);
    query.finish();
    // Rolled back even when the write succeeded, so the test never leaves a change behind.
    query.exec(QStringLiteral("ROLLBACK"));
    if (!written)
        throw error;
}
