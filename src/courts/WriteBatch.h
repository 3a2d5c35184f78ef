#pragma once

#include "courts/WriteTransaction.h"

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
// What an item may only do once its write is kept (an event line, a change stamp) is handed to
// afterCommit() and runs when the batch holding it has committed, all of it in one write of its
// own; a batch that is rolled back drops it. Those actions are the kind whose failure loses only
// themselves: a failure there is not reported.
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
    // Commits what is running, then runs what waited for it. Throws as commitIfDue().
    void commit();
    // Rolls back what is running and drops what waited for it.
    void rollback();

    bool running() const { return m_write != nullptr; }
    void afterCommit(std::function<void()> action);

private:
    QSqlDatabase m_db;
    int m_holdForMs;
    std::unique_ptr<WriteTransaction> m_write;
    QElapsedTimer m_held;
    std::vector<std::function<void()>> m_afterCommit;
};
