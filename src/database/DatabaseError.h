#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <stdexcept>

// A database or data-entry error with a message that may be shown to the user: a refused field
// value, a value too long for its field, a write the database refused, a filter it cannot read.
// Raised by the dataset layer and by the data-entry rules (a field validation raises one with its
// message).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString &message, const QString &detail = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail) {}

    // The text for the user.
    const QString &message() const { return m_message; }
    // The engine's own text when the database refused a statement (empty otherwise).
    const QString &detail() const { return m_detail; }

    // Whether the database refused the statement because it cannot be written at all just now
    // (locked by another program, a read-only file or folder, a full disk, a failing disk),
    // rather than because of the row itself.
    bool databaseUnavailable() const
    {
        return databaseLocked() || serverUnreachable()
            || mentions({"readonly database", "disk is full", "disk I/O error", "unable to open database file",
                         // SQLite: a commit whose write the database already rolled back on its own
                         // (it does so when a statement of the write meets a full or failing disk).
                         "cannot commit - no transaction is active",
                         // PostgreSQL: a server or role that only reads, a full disk.
                         "read-only transaction", "No space left on device"});
    }
    // Whether the database server cannot be reached just now (PostgreSQL: not running, not
    // answering, starting up or shutting down, or the connection to it broke).
    bool serverUnreachable() const
    {
        return mentions({"Is the server running", "could not connect to server", "timeout expired",
                         "the database system is starting up", "the database system is shutting down",
                         "the database system is in recovery mode",
                         "server closed the connection unexpectedly", "no connection to the server",
                         "terminating connection due to administrator command",
                         "could not receive data from server", "could not send data to server",
                         "SSL connection has been closed unexpectedly", "SSL SYSCALL error"});
    }
    // Whether another program holds the database locked.
    bool databaseLocked() const
    {
        return mentions({"database is locked", "database table is locked",
                         // PostgreSQL: a lock another station held longer than the lock timeout.
                         "lock timeout", "deadlock detected", "could not serialize access",
                         // A write of the loop's pass that would have joined another routine's
                         // open write (OpenWrites): it waits, as for a lock, for its next turn.
                         "this write waits for its turn"});
    }

private:
    // The engine's text is the detail of a refused statement and the message of a refused
    // connection.
    bool mentions(std::initializer_list<const char *> texts) const
    {
        for (const char *text : texts)
            if (m_detail.contains(QLatin1String(text), Qt::CaseInsensitive)
                || m_message.contains(QLatin1String(text), Qt::CaseInsensitive))
                return true;
        return false;
    }

    QString m_message;
    QString m_detail;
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
        : DatabaseError(message), m_changedFields(changedFields) {}

    // The fields found changed (their names as the dataset spells them).
    const QStringList &changedFields() const { return m_changedFields; }

private:
    QStringList m_changedFields;
};

// A statement the engine refused because the database is damaged: its file or pages are not
// what the engine wrote (told by the engine's code, SqlDialect::damagedDatabase).
class DamagedDatabase : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};
