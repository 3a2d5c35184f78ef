#include "database/PostgresDialect.h"

#include "database/DatabaseError.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

const QString PostgresDialect::kRowIdColumn = QStringLiteral("rowid");

namespace {

const QString kVersionTable = QStringLiteral("SchemaVersion");

// Applies `change` to the parts of a statement outside quotes, so names and texts stay as written.
QString outsideQuotes(const QString &statement, const std::function<QString(const QString &)> &change)
{
    QString out;
    QString plain;
    QChar quote;
    for (const QChar c : statement) {
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            out += change(plain);
            plain.clear();
            quote = c;
            out += c;
            continue;
        }
        plain += c;
    }
    return out + change(plain);
}

// The columns of a CREATE INDEX as this engine keeps them for the program's orders: the program
// sorts nulls first going up (as SQLite does), so every column keeps its nulls first, and a column
// indexed without regard to case ("COLLATE NOCASE") takes the collation that compares so. An index
// made otherwise could not hand the rows in the program's order: the server would sort them all.
// A column written with its direction stays as written: the row key, never null, which the
// program orders by without a rule for nulls ("Id" ASC).
QString indexColumns(const QString &statement)
{
    static const QRegularExpression createIndex(QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression nocase(QStringLiteral("\\bCOLLATE\\s+NOCASE\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ordered(QStringLiteral("\\b(ASC|DESC|NULLS\\s+FIRST|NULLS\\s+LAST)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!createIndex.match(statement).hasMatch())
        return statement;
    // The column list: the first parenthesis outside quotes, to its partner.
    QChar quote;
    int depth = 0;
    qsizetype open = -1;
    QStringList columns;
    QString column;
    for (qsizetype i = 0; i < statement.size(); ++i) {
        const QChar c = statement.at(i);
        if (open >= 0 && !(depth == 1 && quote.isNull() && (c == u',' || c == u')')))
            column += c;
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'(') {
            if (depth++ == 0 && open < 0)
                open = i;
        } else if (c == u',' && depth == 1 && open >= 0) {
            columns << column;
            column.clear();
        } else if (c == u')' && --depth == 0 && open >= 0) {
            columns << column;
            for (QString &part : columns) {
                part = outsideQuotes(part.trimmed(), [](const QString &plain) {
                    QString p = plain;
                    return p.replace(nocase, QStringLiteral("COLLATE \"courts\".\"nocase\""));
                });
                if (!ordered.match(part).hasMatch())
                    part += QStringLiteral(" NULLS FIRST");
            }
            return statement.left(open + 1) + columns.join(QStringLiteral(", ")) + statement.mid(i);
        }
    }
    return statement;
}

}  // namespace

QString PostgresDialect::quoteIdentifier(const QString &name) const
{
    QString s = name;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

QString PostgresDialect::limitClause(int n) const
{
    return QStringLiteral(" LIMIT %1").arg(n);
}

QString PostgresDialect::caseless(const QString &columnExpr) const
{
    return columnExpr + QStringLiteral(" COLLATE \"courts\".\"nocase\"");
}

QStringList PostgresDialect::tables(const QSqlDatabase &db) const
{
    QStringList out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT table_name FROM information_schema.tables "
                               "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE' "
                               "ORDER BY table_name")))
        throw DatabaseError(QStringLiteral("The tables of the database cannot be read"), q);
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (name != kVersionTable)
            out << name;
    }
    return out;
}

QList<SqlDialect::Column> PostgresDialect::columns(const QSqlDatabase &db, const QString &table) const
{
    return schemaColumns(db, std::nullopt, table);
}

QList<SqlDialect::Column> PostgresDialect::columnsInSchema(const QSqlDatabase &db, const QString &schema,
                                                           const QString &table) const
{
    return schemaColumns(db, schema, table);
}

QList<SqlDialect::Column> PostgresDialect::schemaColumns(const QSqlDatabase &db, const std::optional<QString> &schema,
                                                         const QString &table)
{
    QList<Column> out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // From the server's own catalogue rather than information_schema, whose views take ten to
    // twenty times as long: a station reads the columns of every table it opens as it starts.
    // The type is named as information_schema names it (the base type; a character type's
    // length apart).
    q.prepare(
        QStringLiteral("SELECT a.attname, format_type(a.atttypid, NULL), "
                       "  CASE WHEN a.atttypid IN ('bpchar'::regtype, 'varchar'::regtype) AND a.atttypmod > 4 "
                       "       THEN a.atttypmod - 4 END, "
                       "  a.attidentity <> '', COALESCE(a.attnum = ANY (i.indkey), false) "
                       "FROM pg_catalog.pg_attribute a "
                       "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                       "LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisprimary "
                       "WHERE c.relnamespace = (SELECT n.oid FROM pg_catalog.pg_namespace n WHERE n.nspname = %1) "
                       "  AND c.relname = ? "
                       "  AND c.relkind IN ('r', 'p', 'v', 'f') AND a.attnum > 0 AND NOT a.attisdropped "
                       "ORDER BY a.attnum")
            .arg(schema ? QStringLiteral("?") : QStringLiteral("current_schema()")));
    if (schema)
        q.addBindValue(*schema);
    q.addBindValue(table);
    if (!q.exec())
        throw DatabaseError(QStringLiteral("The columns of table \"%1\" cannot be read").arg(table), q);
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (name == kRowIdColumn)
            continue;
        QString type = q.value(1).toString().toUpper();
        if (type == u"CHARACTER VARYING" && !q.value(2).isNull())
            type = QStringLiteral("VARCHAR(%1)").arg(q.value(2).toInt());
        const bool identity = q.value(3).toBool();
        const bool pk = q.value(4).toBool();
        // An identity key reads as SQLite's "INTEGER" key, the type the rules above look for.
        out.append({name, identity && pk ? QStringLiteral("INTEGER") : type, pk});
    }
    return out;
}

QString PostgresDialect::indexField(const QSqlDatabase &db, const QString &table, const QStringList &indexNames) const
{
    if (indexNames.isEmpty())
        return {};
    QStringList named;
    for (qsizetype i = 0; i < indexNames.size(); ++i)
        named << QStringLiteral("lower(?)");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The first such index by name, with its fields (one row each).
    q.prepare(QStringLiteral("SELECT ic.relname, a.attname FROM pg_index i "
                             "JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_class t ON t.oid = i.indrelid "
                             "JOIN pg_namespace n ON n.oid = t.relnamespace "
                             "LEFT JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY (i.indkey) "
                             "WHERE n.nspname = current_schema() AND t.relname = ? "
                             "AND lower(ic.relname) IN (%1) "
                             "ORDER BY ic.relname")
                  .arg(named.join(QStringLiteral(", "))));
    q.addBindValue(table);
    for (const QString &name : indexNames)
        q.addBindValue(name);
    if (!q.exec())
        throw DatabaseError(QStringLiteral("The indexes of table \"%1\" cannot be read").arg(table), q);
    QString index;
    QStringList fields;
    while (q.next()) {
        if (index.isEmpty())
            index = q.value(0).toString();
        if (q.value(0).toString() == index)
            fields << q.value(1).toString();
    }
    return fields.size() == 1 ? fields.first() : QString();
}

FieldKind PostgresDialect::kindOfColumn(const Column &column, int *size) const
{
    static const QRegularExpression sized(
        QStringLiteral("^(?:VARCHAR|CHARACTER VARYING|CHAR|CHARACTER)\\s*\\(\\s*(\\d+)\\s*\\)$"));
    return sharedKindOfType(column.declaredType.trimmed().toUpper(), column.primaryKey, sized, size);
}

QString PostgresDialect::rowIdColumn() const
{
    return kRowIdColumn;
}

QString PostgresDialect::orderTerm(const QString &expr, bool descending) const
{
    // As SQLite sorts: nulls first going up, last going down.
    return descending ? expr + QStringLiteral(" DESC NULLS LAST") : expr + QStringLiteral(" ASC NULLS FIRST");
}

QString PostgresDialect::insertReturning(const QString &keyColumn) const
{
    return QStringLiteral(" RETURNING ") + quoteIdentifier(keyColumn);
}

qint64 PostgresDialect::lastInsertId(QSqlQuery &insertQuery) const
{
    if (insertQuery.isActive() && insertQuery.isSelect() && insertQuery.next())
        return insertQuery.value(0).toLongLong();
    return -1;
}

QString PostgresDialect::schemaStatement(const QString &statement) const
{
    static const QRegularExpression autoKey(QStringLiteral("\\bINTEGER\\s+PRIMARY\\s+KEY\\s+AUTOINCREMENT\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression real(QStringLiteral("\\bREAL\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression primaryKey(QStringLiteral("\\bPRIMARY\\s+KEY\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    bool hasKey = false;
    QString out = outsideQuotes(statement, [&](const QString &part) {
        QString p = part;
        if (primaryKey.match(p).hasMatch())
            hasKey = true;
        p.replace(autoKey, QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
        p.replace(real, QStringLiteral("DOUBLE PRECISION"));
        return p;
    });
    out = indexColumns(out);
    if (createTable.match(out).hasMatch() && !hasKey) {
        const qsizetype close = out.lastIndexOf(u')');
        if (close > 0)
            out.insert(close,
                       QStringLiteral(",\n    \"%1\" BIGINT GENERATED ALWAYS AS IDENTITY UNIQUE\n").arg(kRowIdColumn));
    }
    return out;
}

QStringList PostgresDialect::schemaPreamble() const
{
    // Texts compare and sort without regard to case, as SQLite's NOCASE does. The collation is
    // made once with the club schema; the station schema uses it from there.
    return {QStringLiteral("CREATE COLLATION IF NOT EXISTS \"courts\".\"nocase\" "
                           "(provider = icu, locale = 'und-u-ks-level2', deterministic = false)")};
}

int PostgresDialect::schemaVersion(const QSqlDatabase &db) const
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT to_regclass(quote_ident(current_schema()) || '.\"%1\"') IS NOT NULL")
                    .arg(kVersionTable))
        || !q.next())
        return -1;
    if (!q.value(0).toBool())
        return 0;
    q.finish();
    if (!q.exec(QStringLiteral("SELECT \"Version\" FROM \"%1\"").arg(kVersionTable)))
        return -1;
    return q.next() ? q.value(0).toInt() : 0;
}

QStringList PostgresDialect::setSchemaVersion(int version) const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"Version\" INTEGER NOT NULL)").arg(kVersionTable),
            QStringLiteral("DELETE FROM \"%1\"").arg(kVersionTable),
            QStringLiteral("INSERT INTO \"%1\" (\"Version\") VALUES (%2)").arg(kVersionTable).arg(version)};
}

QStringList PostgresDialect::beginWrite() const
{
    // The schema's write lock, held to the end of the transaction: writers of one schema take
    // turns, as they do on an SQLite file, and readers never wait.
    // The transaction's id comes with the lock, in the same round trip: a write that has begun
    // has its token (writeTokenColumn).
    return {QStringLiteral("BEGIN"),
            QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('tessoran.' || current_schema())), "
                           "pg_current_xact_id()::text")};
}

int PostgresDialect::writeTokenColumn() const
{
    return 1;
}

QString PostgresDialect::commitStatus() const
{
    return QStringLiteral("SELECT pg_xact_status(CAST(? AS xid8))");
}

std::optional<QString> PostgresDialect::unchangedWrite(QSqlQuery &query) const
{
    // A schema nothing was made in yet has no version table: its first schema step writes.
    if (!query.exec(QStringLiteral("SELECT to_regclass('\"%1\"') IS NOT NULL").arg(kVersionTable)) || !query.next())
        return std::nullopt;
    const bool made = query.value(0).toBool();
    query.finish();
    if (!made)
        return QStringLiteral("SELECT 1");
    // The version row written as it is: the role's right to write, tried on a row every club has.
    return QStringLiteral("UPDATE \"%1\" SET \"Version\" = \"Version\"").arg(kVersionTable);
}

QString PostgresDialect::statisticsTargets() const
{
    return QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = current_schema() ORDER BY tablename");
}

QStringList PostgresDialect::resetKeyCounters(const QSqlDatabase &db) const
{
    QStringList out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT table_name, column_name FROM information_schema.columns "
                               "WHERE table_schema = current_schema() AND is_identity = 'YES' "
                               "AND column_name <> '%1' ORDER BY table_name")
                    .arg(kRowIdColumn)))
        throw DatabaseError(QStringLiteral("The key columns of the database cannot be read"), q);
    while (q.next()) {
        const QString table = quoteIdentifier(q.value(0).toString());
        const QString column = quoteIdentifier(q.value(1).toString());
        // pg_get_serial_sequence takes the table as text that it parses: quote it inside the literal.
        QString tableText = table;
        tableText.replace(u'\'', QStringLiteral("''"));
        QString columnText = q.value(1).toString();
        columnText.replace(u'\'', QStringLiteral("''"));
        out << QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), "
                              "COALESCE((SELECT MAX(%3) FROM %4), 0) + 1, false)")
                   .arg(tableText, columnText, column, table);
    }
    return out;
}

bool PostgresDialect::uniqueViolation(const QSqlError &error) const
{
    // The driver gives the SQLSTATE: 23505 is unique_violation.
    return error.nativeErrorCode() == QLatin1String("23505");
}

bool PostgresDialect::damagedDatabase(const QSqlError &error) const
{
    // data_corrupted, index_corrupted
    const QString state = error.nativeErrorCode();
    return state == QLatin1String("XX001") || state == QLatin1String("XX002");
}
