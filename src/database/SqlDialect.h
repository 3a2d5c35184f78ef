#pragma once

#include "database/FieldDef.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

class QSqlQuery;

// What differs between database engines, in one place, so the datasets and the rules above them
// stay portable. SQLite is implemented (SqliteDialect); PostgreSQL can be added as a sibling.
class SqlDialect {
public:
    struct Column {
        QString name;
        QString declaredType;  // as the schema declares it: "INTEGER", "VARCHAR(30)", "REAL" ...
        bool primaryKey = false;
    };

    virtual ~SqlDialect() = default;

    // The dialect of an open connection's driver; throws DatabaseError for an engine we do not know.
    static std::unique_ptr<SqlDialect> forDatabase(const QSqlDatabase &db);

    // "name" with quotes doubled, safe for any table or column name.
    virtual QString quoteIdentifier(const QString &name) const = 0;
    // The clause that limits a SELECT to n rows (" LIMIT n").
    virtual QString limitClause(int n) const = 0;
    // An expression that compares and orders a text column without regard to case.
    virtual QString caseless(const QString &columnExpr) const = 0;
    // The table names of the database (user tables only).
    virtual QStringList tables(const QSqlDatabase &db) const = 0;
    // The columns of a table in their order; empty when there is no such table.
    virtual QList<Column> columns(const QSqlDatabase &db, const QString &table) const = 0;
    // The kind a column has when no field definition is given for it.
    virtual FieldKind kindOfColumn(const Column &column, int *size) const = 0;
    // The column that identifies a row: the table's integer primary key, or the engine's own row
    // id when the table has none (SQLite: rowid).
    virtual QString rowKeyColumn(const QList<Column> &columns) const = 0;
    // One term of an ORDER BY. Nulls sort first in ascending order, last in descending order
    // (SQLite's own rule; another engine says so explicitly here).
    virtual QString orderTerm(const QString &expr, bool descending) const
    {
        return descending ? expr + QStringLiteral(" DESC") : expr;
    }
    // Appended to an INSERT so the new row's key can be read (empty for SQLite; PostgreSQL:
    // " RETURNING key").
    virtual QString insertReturning(const QString &keyColumn) const = 0;
    // The key of the row an INSERT just made.
    virtual qint64 lastInsertId(QSqlQuery &insertQuery) const = 0;
};
