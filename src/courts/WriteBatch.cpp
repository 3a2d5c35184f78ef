#include "courts/WriteBatch.h"

WriteBatch::WriteBatch(QSqlDatabase db, int holdForMs) : m_db(std::move(db)), m_holdForMs(holdForMs) {}

WriteBatch::~WriteBatch()
{
    rollback();
}

bool WriteBatch::begin()
{
    if (m_write)
        return false;
    m_write = std::make_unique<WriteTransaction>(m_db);
    m_held.start();
    return true;
}

bool WriteBatch::commitIfDue()
{
    if (!m_write || m_held.elapsed() < m_holdForMs)
        return false;
    commit();
    return true;
}

void WriteBatch::commit()
{
    if (!m_write)
        return;
    std::unique_ptr<WriteTransaction> write = std::move(m_write);
    std::vector<std::function<void()>> actions = std::move(m_afterCommit);
    m_afterCommit.clear();
    write->commit();  // rolled back and thrown on failure: the actions are dropped with it
    if (actions.empty())
        return;
    // What waited runs in one write of its own, each action in a savepoint, so a hundred event
    // lines cost one commit; a failure there never undoes or hides the batch that was kept.
    try {
        WriteTransaction follow(m_db);
        for (const std::function<void()> &action : actions) {
            WriteTransaction one(m_db);
            try {
                action();
                one.commit();
            } catch (const std::exception &) {
                // That action's rows are rolled back; the others go on.
            }
        }
        follow.commit();
    } catch (const std::exception &) {
        // The write lock was not had or the commit failed: what waited is lost, the batch stays.
    }
}

void WriteBatch::rollback()
{
    m_afterCommit.clear();
    if (m_write) {
        std::unique_ptr<WriteTransaction> write = std::move(m_write);
        write->rollback();
    }
}

void WriteBatch::afterCommit(std::function<void()> action)
{
    m_afterCommit.push_back(std::move(action));
}
