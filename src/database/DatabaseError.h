#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

class QSqlDatabase;
class QSqlDriver;
class QSqlError;
class QSqlQuery;

// A database or data-entry error with a message that may be shown to the user: a refused field
// value, a value too long for its field, a write the database refused, a filter it cannot read.
// Raised by the dataset layer and by the data-entry rules (a field validation raises one with its
// message).
//
// An error the engine reported carries the engine's code, and the code says what kind of fault it
// is: one of the statement or its row, which meets it again at every try, or one that passes (a
// lock, a full disk, a server that went away). The engine's text is never read for that: it
// changes with the engine's version and language.
class DatabaseError : public std::runtime_error {
public:
    enum class Fault {
        Own,          // the statement or its row: a refused value, a broken rule, a program's own check
        Locked,       // another station or program held a lock the statement needed past the lock wait
        Unavailable,  // the database cannot be written just now: read-only, full or failing disk,
                      // a statement cut off by the server's time-out, a server short of resources
        Unreachable,  // the server cannot be reached, or the connection to it broke
    };

    explicit DatabaseError(const QString &message, const QString &detail = {}, Fault fault = Fault::Own,
                           const QString &code = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail), m_fault(fault), m_code(code)
    {
    }
    // The engine's error of the query's last statement: its text is the detail, its code the fault.
    DatabaseError(const QString &message, const QSqlQuery &query);
    // The engine's error of the connection's last step (opening it, a transaction).
    DatabaseError(const QString &message, const QSqlDatabase &db);

    // The text for the user.
    const QString &message() const { return m_message; }
    // The engine's own text when the database refused a statement (empty otherwise).
    const QString &detail() const { return m_detail; }
    Fault fault() const { return m_fault; }
    // The engine's code (PostgreSQL: the SQLSTATE; SQLite: the result code), when it gave one.
    const QString &code() const { return m_code; }

    // Whether the database refused the statement because it cannot be written at all just now
    // (locked by another program, a read-only file or folder, a full disk, a failing disk, a
    // server that timed the statement out or went away), rather than because of the row itself.
    bool databaseUnavailable() const { return m_fault != Fault::Own; }
    // Whether the database server cannot be reached just now (PostgreSQL: not running, not
    // answering, starting up or shutting down, or the connection to it broke).
    bool serverUnreachable() const { return m_fault == Fault::Unreachable; }
    // Whether another program holds the database locked.
    bool databaseLocked() const { return m_fault == Fault::Locked; }

    // The kind of fault an engine's error is. On PostgreSQL a connection that is no longer open
    // is unreachable whatever the statement said (the server ended it, or it broke).
    static Fault faultOf(const QSqlError &error, const QSqlDriver *driver);
    // By the engine's code alone: PostgreSQL's SQLSTATE, SQLite's (extended) result code.
    static Fault postgresFault(const QString &sqlState);
    static Fault sqliteFault(const QString &resultCode);

private:
    QString m_message;
    QString m_detail;
    Fault m_fault = Fault::Own;
    QString m_code;
};

// A filter text that cannot be read, or names a field the table does not have.
class FilterError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A post refused because another writer changed the row while it was being edited: a field the
// post would write, or one a value it writes is worked out from, no longer holds what the edit
// started from. Nothing of the post was written; the dataset shows the row as it is stored now.
class PostConflict : public DatabaseError {
public:
    PostConflict(const QString &message, const QStringList &changedFields)
        : DatabaseError(message), m_changedFields(changedFields)
    {
    }

    // The fields found changed (their names as the dataset spells them).
    const QStringList &changedFields() const { return m_changedFields; }

private:
    QStringList m_changedFields;
};

// A write whose COMMIT was sent and never answered (the connection to the server broke, or the
// station's deadline cut the wait for a server slow over it), and whose outcome could not be found
// out: the server may have kept it or not (CommitOutcome). Whoever waits on the write is told that
// it is not known, never that it failed: taken again, it could be there twice.
class WriteOutcomeUnknown : public DatabaseError {
public:
    // `detail`: what cut the commit.
    explicit WriteOutcomeUnknown(const QString &detail)
        : DatabaseError(QStringLiteral("The database server did not confirm the write, and whether it was saved "
                                       "cannot be found out now"),
                        detail, Fault::Unreachable)
    {
    }
};

// A statement the engine refused because the database is damaged: its file or pages are not
// what the engine wrote (told by the engine's code, SqlDialect::damagedDatabase).
class DamagedDatabase : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};
