#include "database/SqliteDialect.h"

#include "database/DatabaseError.h"
#include "database/EngineConnection.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

// The columns a prepared pragma_table_info statement lists (names and values are bound, never
// pasted).
QList<SqlDialect::Column> readColumns(QSqlQuery &q, const QString &table)
{
    if (!q.exec())
        throw DatabaseError(QStringLiteral("The columns of table \"%1\" cannot be read").arg(table), q);
    QList<SqlDialect::Column> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt() > 0});
    return out;
}

}  // namespace

QString SqliteDialect::quoteIdentifier(const QString &name) const
{
    QString s = name;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

QString SqliteDialect::limitClause(int n) const
{
    return QStringLiteral(" LIMIT %1").arg(n);
}

QString SqliteDialect::caseless(const QString &columnExpr) const
{
    return columnExpr + QStringLiteral(" COLLATE NOCASE");
}

QStringList SqliteDialect::tables(const QSqlDatabase &db) const
{
    // As the driver lists them, but a file that cannot be read (locked, damaged) is an error,
    // never a database without tables.
    QStringList out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        if (damagedDatabase(q.lastError()))
            throw DamagedDatabase(q.lastError().text());
        throw DatabaseError(QStringLiteral("The tables of the database cannot be read"), q);
    }
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QList<SqlDialect::Column> SqliteDialect::columns(const QSqlDatabase &db, const QString &table) const
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
    q.addBindValue(table);
    return readColumns(q, table);
}

QList<SqlDialect::Column> SqliteDialect::columnsInSchema(const QSqlDatabase &db, const QString &schema,
                                                         const QString &table) const
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?, ?)"));
    q.addBindValue(table);
    q.addBindValue(schema);
    return readColumns(q, table);
}

QString SqliteDialect::indexField(const QSqlDatabase &db, const QString &table, const QStringList &indexNames) const
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT name FROM pragma_index_list(?)"));
    q.addBindValue(table);
    if (!q.exec())
        throw DatabaseError(QStringLiteral("The indexes of table \"%1\" cannot be read").arg(table), q);
    QString index;
    while (index.isEmpty() && q.next()) {
        const QString name = q.value(0).toString();
        if (indexNames.contains(name, Qt::CaseInsensitive))
            index = name;
    }
    if (index.isEmpty())
        return {};
    q.finish();
    q.prepare(QStringLiteral("SELECT name FROM pragma_index_info(?)"));
    q.addBindValue(index);
    if (!q.exec())
        throw DatabaseError(QStringLiteral("The index \"%1\" cannot be read").arg(index), q);
    QStringList fields;
    while (q.next())
        fields << q.value(0).toString();
    return fields.size() == 1 ? fields.first() : QString();
}

FieldKind SqliteDialect::kindOfColumn(const Column &column, int *size) const
{
    const QString t = column.declaredType.trimmed().toUpper();
    // Type names a SQLite file may declare besides the ones both engines know.
    *size = 0;
    if (t == u"SHORT")
        return FieldKind::Short;
    if (t == u"YESNO" || t == u"BIT")
        return FieldKind::Bool;
    if (t == u"LONG")
        return FieldKind::Long;
    static const QRegularExpression sized(
        QStringLiteral("^(?:N?VARCHAR|N?CHAR|TEXT|CHARACTER)\\s*\\(\\s*(\\d+)\\s*\\)$"));
    return sharedKindOfType(t, column.primaryKey, sized, size);
}

QString SqliteDialect::rowIdColumn() const
{
    return QStringLiteral("rowid");
}

QString SqliteDialect::insertReturning(const QString &) const
{
    return {};
}

qint64 SqliteDialect::lastInsertId(QSqlQuery &insertQuery) const
{
    return insertQuery.lastInsertId().toLongLong();
}

int SqliteDialect::schemaVersion(const QSqlDatabase &db) const
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

QStringList SqliteDialect::setSchemaVersion(int version) const
{
    // A number of our own, never outside text.
    return {QStringLiteral("PRAGMA user_version = %1").arg(version)};
}

QStringList SqliteDialect::beginWrite() const
{
    // The file's write lock at once (the connection's busy timeout applies), not at the first write.
    return {QStringLiteral("BEGIN IMMEDIATE")};
}

bool SqliteDialect::uniqueViolation(const QSqlError &error) const
{
    // The driver gives SQLite's extended result code: SQLITE_CONSTRAINT_UNIQUE or
    // SQLITE_CONSTRAINT_PRIMARYKEY (the other constraints share their primary code, 19).
    bool coded = false;
    const int code = error.nativeErrorCode().toInt(&coded);
    constexpr int kConstraintPrimaryKey = 1555;
    constexpr int kConstraintUnique = 2067;
    return coded && (code == kConstraintUnique || code == kConstraintPrimaryKey);
}

bool SqliteDialect::damagedDatabase(const QSqlError &error) const
{
    bool coded = false;
    const int code = error.nativeErrorCode().toInt(&coded) & 0xff;
    constexpr int kCorrupt = 11;       // SQLITE_CORRUPT
    constexpr int kNotADatabase = 26;  // SQLITE_NOTADB
    return coded && (code == kCorrupt || code == kNotADatabase);
}

std::optional<QString> SqliteDialect::unchangedWrite(QSqlQuery &query) const
{
    // The version as it stands, written again: the file's header is written, nothing changes.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return std::nullopt;
    const int version = query.value(0).toInt();
    query.finish();
    return setSchemaVersion(version).constFirst();
}

QString SqliteDialect::dataVersionStatement() const
{
    return QStringLiteral("PRAGMA data_version");
}

QString SqliteDialect::statisticsTargets() const
{
    return QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
}

QStringList SqliteDialect::statisticsSetup() const
{
    // Each ANALYZE holds the file's write lock while it reads its index: a bounded sample of a
    // long index (the engine counts the rest from the index's pages) keeps that to a few tens of
    // milliseconds on a table of a million rows, so the writes of the other connections (the
    // window thread's heartbeat, another station) never wait long for it. An index of fewer rows
    // is read whole.
    return {QStringLiteral("PRAGMA analysis_limit = %1").arg(kAnalysisRows)};
}

QStringList SqliteDialect::reloadStatistics() const
{
    // ANALYZE of the schema table gathers nothing: the connection reads sqlite_stat1 again.
    return {QStringLiteral("ANALYZE sqlite_master")};
}

bool SqliteDialect::connectionCannotWrite(const QSqlDatabase &db, const QString &code) const
{
    bool ok = false;
    const int result = code.toInt(&ok);
    if (!ok || (result & 0xff) != SQLITE_READONLY)
        return false;
    // The file was moved or replaced: this connection writes a file that is no longer the club's.
    if (result == SQLITE_READONLY_DBMOVED)
        return true;
    // Opened while the file could not be written, the connection holds it read-only for good
    // (PRAGMA query_only, a refusal that passes, leaves it writable).
    sqlite3 *handle = sqliteConnection(db.driver());
    return handle && sqlite3_db_readonly(handle, "main") == 1;
}
