#pragma once

#include "database/SqlDialect.h"

// SQLite through Qt's QSQLITE driver.
//
// Text columns compare and sort with COLLATE NOCASE, which folds only the ASCII letters; texts
// with other letters are compared as they are stored (Dataset::locate folds them itself).
class SqliteDialect final : public SqlDialect {
public:
    // The rows of an index that one ANALYZE reads (statisticsSetup).
    static constexpr int kAnalysisRows = 10000;

    QString quoteIdentifier(const QString &name) const override;
    QString limitClause(int n) const override;
    QString caseless(const QString &columnExpr) const override;
    QStringList tables(const QSqlDatabase &db) const override;
    // SQLite finds a table whatever the case of its name.
    QString storedTableName(const QSqlDatabase &, const QString &table) const override { return table; }
    QList<Column> columns(const QSqlDatabase &db, const QString &table) const override;
    QList<Column> columnsInSchema(const QSqlDatabase &db, const QString &schema, const QString &table) const override;
    QString indexField(const QSqlDatabase &db, const QString &table, const QStringList &indexNames) const override;
    FieldKind kindOfColumn(const Column &column, int *size) const override;
    QString insertReturning(const QString &keyColumn) const override;
    qint64 lastInsertId(QSqlQuery &insertQuery) const override;
    int schemaVersion(const QSqlDatabase &db) const override;
    QStringList setSchemaVersion(int version) const override;
    QStringList beginWrite() const override;
    bool uniqueViolation(const QSqlError &error) const override;
    bool damagedDatabase(const QSqlError &error) const override;
    bool connectionCannotWrite(const QSqlDatabase &db, const QString &code) const override;
    bool preparesTransactionStatements() const override { return true; }
    std::optional<QString> unchangedWrite(QSqlQuery &query) const override;
    QString dataVersionStatement() const override;
    QString statisticsTargets() const override;
    QStringList statisticsSetup() const override;
    QStringList reloadStatistics() const override;

protected:
    QString rowIdColumn() const override;
};
