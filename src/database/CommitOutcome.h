#pragma once

#include "database/ConnectionScope.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>

class ProgressDisplay;

// What became of a write whose COMMIT was sent and never answered: the connection broke while the
// server committed it, or the station's deadline (ServerDeadline) cut the wait for a server that
// took too long over it (a disk that stalls at the commit's flush). The server may have kept the
// write or not; until that is found out, nobody may be told either.
//
// A write on a server carries a token from its first statement on: the id the server gave its
// transaction (WriteTransaction reads it with the write lock). The server keeps the fate of
// every recent transaction by that id, so a connection of its own, made afresh off the window
// thread, asks what it was: committed, rolled back, or still running (the server is still at the
// commit: it is asked again until it is done). The window thread serves court control meanwhile.
//
// Not every write needs the answer. A routine that reads its state back from the database (the
// session check, the internet log) finds out for itself at its next turn; a write a person or a
// member waits on is found out before they are told: while an Awaited lives on the connection, a
// write committed there whose commit is cut is settled before its commit() returns.
class CommitOutcome {
public:
    enum class Verdict {
        Committed,   // the server kept the write
        RolledBack,  // the server did not keep it
        NotKnown,    // the server could not be asked in time (or did not say): it may be either
    };
    // How long the server is looked for before the outcome is given up as not known. A transaction
    // whose station has gone is ended by the server within its idle time-out; one still at its
    // commit after this long belongs to a server that hangs.
    static constexpr int kLookForMs = 30000;

    // Asks the server of `like` (a connection of its own, with the same settings) what became of
    // the transaction `token`, again and again until it says committed or rolled back, `lookForMs`
    // have passed, or the application quits. Runs off this thread while its event loop goes on;
    // `display` (when given) shows the wait and offers "Cancel", which ends it as not known.
    static Verdict findOut(const QSqlDatabase &like, const QString &token, ProgressDisplay *display,
                           int lookForMs = kLookForMs);

    // While one lives, a write committed on its connection whose commit is cut is found out
    // before commit() returns: commit() then returns when the server kept the write, and throws
    // DatabaseError when it did not, or WriteOutcomeUnknown when that could not be found out.
    // Only writes committed at the level of the window's event loops where it was made count:
    // a write of the monitoring loop's pass that runs inside a question (or inside the wait for
    // the answer itself) is not one the person waits on. Of nested ones the outermost serves.
    class Awaited {
    public:
        // `display` (not owned, may be null) shows the wait for the answer.
        explicit Awaited(QSqlDatabase db, ProgressDisplay *display = nullptr, int lookForMs = kLookForMs);
        ~Awaited() = default;
        Awaited(const Awaited &) = delete;
        Awaited &operator=(const Awaited &) = delete;

        // The one serving `db` for a write committed now, or nullptr.
        static const Awaited *of(const QSqlDatabase &db);

        ProgressDisplay *display() const { return m_display; }
        int lookForMs() const { return m_lookForMs; }

    private:
        ConnectionScope<Awaited> m_scope;
        ProgressDisplay *m_display;
        int m_lookForMs;
        int m_loopLevel;
    };

    // The text of the wait while it is shown.
    static const QString kWaitCaption;
    static const QString kWaitText;
};
