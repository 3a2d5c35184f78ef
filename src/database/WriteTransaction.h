#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <memory>

class DatabaseError;
class DeferredStamps;
class SqlDialect;
class QSqlQuery;

// A short write on the club connection that happens whole or not at all: a session's end with
// its charges, a balance with its ledger row, a session row with its booking-slot marks.
//
// The outermost one takes the database's write lock at once (SQLite: BEGIN IMMEDIATE, the busy
// timeout of the connection applies; PostgreSQL: an advisory lock of the schema, within the
// connection's lock timeout), so no other station writes between what it reads and what
// it writes. One opened while another is running on the same connection becomes a savepoint
// inside it: its own failure rolls back only its part, and the outer write decides about the
// whole. The nesting depth is kept on the connection's driver (OpenWrites), so every routine that
// writes on the connection sees it. Within a stretch of separate writes (the monitoring loop's
// pass, OpenWrites::Separate) it refuses to become part of a write another routine has open.
//
// The change stamps asked for while the outermost one runs (TableStamps::SetModifiedDate, from
// any routine writing inside it, however deeply) are gathered and written once each just before
// it commits, so the other stations hear of every write it keeps; a rollback drops them with the
// writes they belonged to.
//
// Not committed when it goes out of scope (an exception, an early return): rolled back.
//
// On a server the write carries a token from its beginning (the id of its transaction), so a
// commit whose answer never came (the connection broke, or the deadline cut the wait for a server
// slow over it) can be found out: while a CommitOutcome::Awaited lives on the connection, commit()
// returns only once the server is known to have kept the write. Otherwise such a commit throws
// WriteOutcomeUnknown, for a routine that reads its state back at its next turn.
class WriteTransaction {
public:
    // The reason of a write whose commit was cut and which the server turned out not to keep.
    static const QString kCutAndRolledBack;

    // Throws DatabaseError when the write cannot begin (the lock is held too long elsewhere, or
    // it would join another routine's open write from a separate stretch).
    explicit WriteTransaction(QSqlDatabase db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    // Throws DatabaseError when the commit fails (the write is then rolled back), WriteOutcomeUnknown
    // when its answer never came and the outcome is not known (see above).
    void commit();
    void rollback();

    // True for the transaction itself, false for a savepoint inside another.
    bool outermost() const { return m_depth == 1; }
    bool finished() const { return m_finished; }

    // Whether a write transaction of this kind is running on the connection.
    static bool active(const QSqlDatabase &db);

    // Runs one statement with bound values on the connection; throws DatabaseError with the
    // engine's text when it fails. The query is left positioned before its first row.
    static void exec(QSqlQuery &query, const QString &sql, const QVariantList &values = {});

private:
    // Runs a statement of the transaction's own; the answer's first row at `answerColumn`, when
    // one is asked for.
    QString run(const QString &sql, int answerColumn = -1);
    void checkStillOpen() const;
    // A commit whose answer never came: returns when the server kept the write, throws otherwise.
    void settleCutCommit(const DatabaseError &cut);
    void setDepth(int depth);

    QSqlDatabase m_db;
    // The engine's statements; none for a driver the program has no dialect of, whose own
    // transaction calls are used.
    std::unique_ptr<SqlDialect> m_dialect;
    int m_depth = 0;
    bool m_finished = false;
    QString m_token;                           // the server's id of the outermost write's transaction; empty on SQLite
    std::unique_ptr<DeferredStamps> m_stamps;  // the outermost one's, while it runs
};
