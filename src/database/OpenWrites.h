#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The writes open on a connection, as every part of the program that writes on it sees them: the
// nesting depth of the write transactions (WriteTransaction keeps it up to date), and the
// stretches of work whose writes must stay their own. Both are kept on the connection's driver.
class OpenWrites {
public:
    // The text of a write refused because it would join another routine's open write.
    static const QString kJoinRefused;

    // How deeply write transactions are nested on the connection now (0: none runs).
    static int depth(const QSqlDatabase &db);
    static void setDepth(const QSqlDatabase &db, int depth);
    static bool active(const QSqlDatabase &db) { return depth(db) > 0; }

    // Throws DatabaseError (kJoinRefused) when a write on `db` now would become part of a write
    // that was already open when the running Separate began. It counts as a lock held elsewhere:
    // the write waits for its next turn.
    static void checkOwn(const QSqlDatabase &db);

    // A stretch of work whose writes never join a write another routine has open on the same
    // connection. The monitoring loop's pass runs from the window's timer: had a routine let
    // window events run inside its open write, the loop's session charges would become part of
    // that write and be rolled back with it, after the loop had reported them done. While one
    // lives, every write on its connection that would join a write begun before it (a
    // WriteTransaction, a data set's post or delete) is refused; the loop's writers take that
    // like a busy database and write at their next pass. Writes begun within it are its own.
    class Separate {
    public:
        explicit Separate(QSqlDatabase db);
        ~Separate();
        Separate(const Separate &) = delete;
        Separate &operator=(const Separate &) = delete;

    private:
        QSqlDatabase m_db;
        QVariant m_outer;  // the floor of an enclosing stretch, restored at the end
    };
};
