#pragma once

#include "database/FieldDef.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QRegularExpression;
class QSqlError;
class QSqlQuery;

// What differs between the database engines on a connection, so the datasets and the rules above
// them stay portable: SQLite (SqliteDialect) and PostgreSQL (PostgresDialect). That is the SQL
// (a statement's text, the schema's form, how a write transaction takes the lock, how the
// planner's statistics are taken) and what the engine offers a connection (notices of other
// connections' commits, a data version, statements it can prepare). Code asks the dialect of its
// connection (forDatabase) instead of the driver's name.
//
// Where the club's data lives and how it is reached and copied (files in a folder or a server's
// schemas: backups, archives, compaction, which files must be writable, the master's PC) is
// DatabaseLocation's, and is asked of the location.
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
    // The dialect of a Qt driver ("QSQLITE", "QPSQL"); null for an engine we do not know.
    static std::unique_ptr<SqlDialect> forDriver(const QString &driverName);

    // "name" with quotes doubled, safe for any table or column name.
    virtual QString quoteIdentifier(const QString &name) const = 0;
    // The clause that limits a SELECT to n rows (" LIMIT n").
    virtual QString limitClause(int n) const = 0;
    // An expression that compares and orders a text column without regard to case.
    virtual QString caseless(const QString &columnExpr) const = 0;
    // The table names of the database (user tables only).
    virtual QStringList tables(const QSqlDatabase &db) const = 0;
    // The name of a table as the database spells it, found without regard to case (the name
    // itself when there is no such table).
    virtual QString storedTableName(const QSqlDatabase &db, const QString &table) const;
    // The columns of a table in their order; empty when there is no such table.
    virtual QList<Column> columns(const QSqlDatabase &db, const QString &table) const = 0;
    // The same for a table of another schema the connection reaches (SQLite: an attached
    // database, "main" being the connection's own; PostgreSQL: a schema of the database).
    virtual QList<Column> columnsInSchema(const QSqlDatabase &db, const QString &schema,
                                          const QString &table) const = 0;
    // The single field of the table's index that is named one of `indexNames` (without regard to
    // case); empty when the table has no such index or it spans several fields.
    virtual QString indexField(const QSqlDatabase &db, const QString &table, const QStringList &indexNames) const = 0;
    // The kind a column has when no field definition is given for it.
    virtual FieldKind kindOfColumn(const Column &column, int *size) const = 0;
    // The column that identifies a row: the table's integer primary key, or the engine's own row
    // id when the table has none (rowIdColumn).
    QString rowKeyColumn(const QList<Column> &columns) const;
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

    // --- the schema ---
    // A statement of a schema step (written in SQLite's SQL) in this engine's form.
    virtual QString schemaStatement(const QString &statement) const { return statement; }
    // Statements run before the first step of a new database.
    virtual QStringList schemaPreamble() const { return {}; }
    // The schema version stored in an open database (0 when none is; -1 when it cannot be read).
    virtual int schemaVersion(const QSqlDatabase &db) const = 0;
    // The statements that store the schema version (run inside the step's transaction).
    virtual QStringList setSchemaVersion(int version) const = 0;
    // After rows were written with keys of their own: the statements that move every table's key
    // counter past the highest key, so the next row written without a key gets a new one.
    virtual QStringList resetKeyCounters(const QSqlDatabase &) const { return {}; }

    // The statements that open a write transaction holding the database's write lock. Where the
    // engine keeps what became of its transactions (PostgreSQL), the last of them answers one row
    // whose column writeTokenColumn() holds the transaction's id: the write's token, by which a
    // commit whose answer was lost is found out afterwards (commitStatus, CommitOutcome).
    virtual QStringList beginWrite() const = 0;
    virtual int writeTokenColumn() const { return -1; }
    // The statement that asks what became of the transaction whose token is bound to it: one row,
    // "committed", "aborted" or "in progress" (empty or no row: the engine does not know it any
    // more). Empty for an engine that keeps no such record.
    virtual QString commitStatus() const { return {}; }
    // Whether the statements that begin and end a transaction or a savepoint can be prepared (and
    // so be kept prepared by a connection that runs many of them).
    virtual bool preparesTransactionStatements() const { return false; }
    // A write that changes nothing, run inside a write transaction that is then rolled back to
    // find out whether the database takes writes. What it needs is read first through `query`;
    // nullopt when that read failed (`query` holds the engine's error).
    virtual std::optional<QString> unchangedWrite(QSqlQuery &query) const = 0;
    // Takes the write lock and makes the unchanged write, then rolls back: nothing changes, but a
    // database that takes no writes (a read-only file, a folder where the journal cannot be made, a
    // server that only reads, a lock held past its wait) shows here. Throws DatabaseError with
    // `message`, the engine's text and its code.
    void checkWritable(QSqlDatabase &db, const QString &message) const;

    // --- what the engine tells a connection of the others ---
    // Whether the engine notifies its connections of other connections' commits (LISTEN/NOTIFY).
    virtual bool hasChangeNotifications() const { return false; }
    // The statement of one value that moves with every commit another connection makes to the
    // database (SQLite's data version); empty when the engine has none.
    virtual QString dataVersionStatement() const { return {}; }

    // --- the query planner's statistics ---
    // The statement that lists what one ANALYZE each brings up to date: SQLite's indexes,
    // PostgreSQL's tables of the connection's schema.
    virtual QString statisticsTargets() const = 0;
    // The statements that set up a connection of its own for taking the figures.
    virtual QStringList statisticsSetup() const { return {}; }
    // The statements that have a connection plan with the figures another connection took (SQLite
    // reads them with the schema); empty where they serve every connection at once (a server's).
    virtual QStringList reloadStatistics() const { return {}; }

    // --- the engine's codes ---
    // Whether a refused statement broke a unique index or key (told by the engine's code of the
    // error, never by its text).
    virtual bool uniqueViolation(const QSqlError &error) const = 0;
    // Whether a refused statement met a damaged database (its file or pages are not what the
    // engine wrote).
    virtual bool damagedDatabase(const QSqlError &error) const = 0;
    // Whether a write refused with the engine's code `code` was refused because the connection
    // itself can no longer write (SQLite: it holds its file read-only, as it was opened while the
    // file or its folder could not be written, or the file was moved or replaced under it), so
    // that only a new connection will write again; false for a refusal that passes.
    virtual bool connectionCannotWrite(const QSqlDatabase &, const QString &) const { return false; }

protected:
    // The engine's own row id, for tables without an integer primary key.
    virtual QString rowIdColumn() const = 0;
    // The kind of a declared type (trimmed, upper case) by the rules both engines share;
    // `sizedText` matches the engine's character types that carry a size and captures the size.
    static FieldKind sharedKindOfType(const QString &type, bool primaryKey, const QRegularExpression &sizedText,
                                      int *size);
};
