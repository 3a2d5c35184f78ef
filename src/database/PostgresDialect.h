#pragma once

#include "database/SqlDialect.h"

// PostgreSQL through Qt's QPSQL driver. A connection's search path is its schema ("courts" or
// "status"), so tables are named without a schema.
//
// Text columns compare and sort through the case-insensitive collation the club schema makes
// ("courts"."nocase"). A table of the schema without a primary key gets a hidden identity column
// "rowid" in its place, as SQLite keeps one for every table; it is not listed among the columns.
class PostgresDialect final : public SqlDialect {
public:
    // The column that stands for SQLite's row id in tables without a primary key.
    static const QString kRowIdColumn;

    QString quoteIdentifier(const QString &name) const override;
    QString limitClause(int n) const override;
    QString caseless(const QString &columnExpr) const override;
    QStringList tables(const QSqlDatabase &db) const override;
    QList<Column> columns(const QSqlDatabase &db, const QString &table) const override;
    QList<Column> columnsInSchema(const QSqlDatabase &db, const QString &schema, const QString &table) const override;
    QString indexField(const QSqlDatabase &db, const QString &table, const QStringList &indexNames) const override;
    FieldKind kindOfColumn(const Column &column, int *size) const override;
    QString orderTerm(const QString &expr, bool descending) const override;
    QString insertReturning(const QString &keyColumn) const override;
    qint64 lastInsertId(QSqlQuery &insertQuery) const override;

    QString schemaStatement(const QString &statement) const override;
    QStringList schemaPreamble() const override;
    int schemaVersion(const QSqlDatabase &db) const override;
    QStringList setSchemaVersion(int version) const override;
    QStringList resetKeyCounters(const QSqlDatabase &db) const override;
    QStringList beginWrite() const override;
    int writeTokenColumn() const override;
    QString commitStatus() const override;
    bool uniqueViolation(const QSqlError &error) const override;
    bool damagedDatabase(const QSqlError &error) const override;
    std::optional<QString> unchangedWrite(QSqlQuery &query) const override;
    bool hasChangeNotifications() const override { return true; }
    QString statisticsTargets() const override;

protected:
    QString rowIdColumn() const override;

private:
    // The columns of a table of `schema`, or of the connection's own schema.
    static QList<Column> schemaColumns(const QSqlDatabase &db, const std::optional<QString> &schema,
                                       const QString &table);
};
