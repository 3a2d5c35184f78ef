#include "database/WriteBatch.h"

namespace {

// The property of the connection's driver that names the batch serving it.
constexpr const char *kBatchProperty = "tessoranWriteBatch";

}  // namespace

WriteBatch::WriteBatch(QSqlDatabase db, int holdForMs)
    : m_scope(db, kBatchProperty, this), m_db(std::move(db)), m_holdForMs(holdForMs)
{
    if (!m_scope.serving())
        m_outer = ConnectionScope<WriteBatch>::of(m_db.driver(), kBatchProperty);
}

WriteBatch::~WriteBatch()
{
    rollback();
}

void WriteBatch::beforeCommit(std::function<void()> action)
{
    if (m_outer)
        m_outer->beforeCommit(std::move(action));
    else
        m_beforeCommit.push_back(std::move(action));
}

bool WriteBatch::begin()
{
    if (m_outer)
        return m_outer->begin();
    if (m_write)
        return false;
    m_write = std::make_unique<WriteTransaction>(m_db);
    m_held.start();
    return true;
}

bool WriteBatch::commitIfDue()
{
    if (m_outer)
        return m_outer->commitIfDue();
    if (!m_write || m_held.elapsed() < m_holdForMs)
        return false;
    commit();
    return true;
}

void WriteBatch::commit()
{
    if (m_outer) {
        m_outer->commitIfDue();
        return;
    }
    if (!m_write)
        return;
    std::unique_ptr<WriteTransaction> write = std::move(m_write);
    std::vector<std::function<void()>> actions = std::move(m_beforeCommit);
    m_beforeCommit.clear();
    if (!actions.empty()) {
        // One savepoint for all of them: one each would cost more than the additions themselves.
        try {
            WriteTransaction all(m_db);
            for (const std::function<void()> &action : actions)
                action();
            all.commit();
        } catch (const std::exception &) {
            m_waitingLost = true;  // rolled back to the savepoint; the batch goes on to its commit
        }
    }
    write->commit();  // writes the batch's stamps; rolled back and thrown on failure
}

void WriteBatch::rollback()
{
    if (m_outer)
        return;
    m_beforeCommit.clear();
    if (m_write) {
        std::unique_ptr<WriteTransaction> write = std::move(m_write);
        write->rollback();
    }
}
