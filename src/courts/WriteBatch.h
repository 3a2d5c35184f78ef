#pragma once

#include "courts/WriteTransaction.h"
#include "database/ConnectionScope.h"

#include <QElapsedTimer>
#include <QSqlDatabase>

#include <functional>
#include <memory>
#include <vector>

// Many small writes of one routine (a day's booking slots, every member's year-end money) in few
// transactions: each item opens its own WriteTransaction inside the batch, so it becomes a
// savepoint that keeps or drops the item whole, and the batch commits once it has held the write
// lock for `holdFor` (and at the end). Other stations wait at most that long for the lock.
//
// The change stamps its items ask for (through TableStamps) are gathered by the batch's write and
// written once each just before it commits.
//
// What an item adds only once it is kept (its event line) is handed to beforeCommit(): it runs in
// the batch's own write just before the commit, all of it together in one savepoint, so it is
// kept or dropped with the batch. A failure there loses those additions alone (the batch is still
// committed) and waitingLost() says so, for the caller to re-read what they had posted to.
//
// Of nested batches on one connection (the close's missed days around each day's penalty check)
// the outermost serves: an inner batch's items and additions go into the outer one's writes, an
// inner commit() commits only when the outer's hold is due (the outer commits the rest), and an
// inner rollback() drops nothing of the outer's.
class WriteBatch {
public:
    static constexpr int kDefaultHoldMs = 200;

    explicit WriteBatch(QSqlDatabase db, int holdForMs = kDefaultHoldMs);
    ~WriteBatch();  // rolls back what is not committed
    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;

    // Begins the batch's write when none is running; throws DatabaseError as WriteTransaction.
    // True when this call began it (the next item is the batch's first).
    bool begin();
    // Commits when the running write has held the lock long enough; true when it committed.
    // Throws DatabaseError when the commit fails: the batch's items are then rolled back.
    bool commitIfDue();
    // Runs what waits for the commit, then commits what is running. Throws as commitIfDue().
    void commit();
    // Rolls back what is running and drops what waits for its commit.
    void rollback();

    bool running() const { return m_outer ? m_outer->running() : m_write != nullptr; }
    void beforeCommit(std::function<void()> action);
    // Whether the additions of a commit so far were rolled back while their batch was kept.
    bool waitingLost() const { return m_outer ? m_outer->waitingLost() : m_waitingLost; }
    // Whether this batch runs inside another on its connection.
    bool inner() const { return m_outer != nullptr; }

private:
    ConnectionScope<WriteBatch> m_scope;
    WriteBatch *m_outer = nullptr;
    QSqlDatabase m_db;
    int m_holdForMs;
    std::unique_ptr<WriteTransaction> m_write;
    QElapsedTimer m_held;
    std::vector<std::function<void()>> m_beforeCommit;
    bool m_waitingLost = false;
};
