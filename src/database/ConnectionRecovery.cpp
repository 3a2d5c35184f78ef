/*
 * Keeps the state of a lost database connection and paces the looks for it. lose() starts the
 * count and sets the first look one wait ahead. ready() is polled to start a ServerProbe when it
 * is due and to take its answer. A look that found nothing, or retryLater(), sets the next look
 * through schedule(), and recovered() clears everything for the next loss.
 */
#include "database/ConnectionRecovery.h"

#include "database/ServerProbe.h"
#include "platform/Clock.h"

#include <algorithm>

ConnectionRecovery::ConnectionRecovery(const Clock &clock) : m_clock(clock) {}

ConnectionRecovery::~ConnectionRecovery() = default;

void ConnectionRecovery::lose(const DatabaseLocation &location, const QString &reason, bool notWritable)
{
    m_location = location;
    m_reason = reason;
    // m_lostNotWritable keeps how the loss began, while m_notWritable follows each later look.
    m_lostNotWritable = m_notWritable = notWritable;
    m_refusalCode.clear();
    m_refusal.clear();
    m_since = m_clock.monotonicMs();
    m_waitMs = kFirstRetryMs;
    m_nextLookMs = *m_since + m_waitMs;
    // A probe still running from an earlier loss is dropped, so its answer cannot count for this
    // one.
    m_probe.reset();
}

std::int64_t ConnectionRecovery::lostForMs() const
{
    return m_since ? m_clock.monotonicMs() - *m_since : 0;
}

bool ConnectionRecovery::looking() const
{
    return m_probe && !m_probe->finished();
}

bool ConnectionRecovery::ready()
{
    if (!m_since)
        return false;
    if (m_probe) {
        if (!m_probe->finished())
            return false;
        const bool reachable = m_probe->reachable();
        if (!reachable && !m_probe->error().isEmpty())
            m_reason = m_probe->error();
        if (!reachable) {
            m_notWritable = m_probe->notWritable();
            m_refusalCode = m_probe->sqlState();
            // The refusal text is kept only with an SQLSTATE, from a server that answered but
            // refused.
            m_refusal = m_refusalCode.isEmpty() ? QString() : m_probe->error();
        }
        m_probe.reset();
        if (reachable)
            return true;
        schedule();
        return false;
    }
    if (m_clock.monotonicMs() < m_nextLookMs)
        return false;
    m_probe = std::make_unique<ServerProbe>(m_location);
    m_probe->start();
    return false;
}

void ConnectionRecovery::retryLater(const QString &reason, const QString &sqlState, const QString &refusal,
                                    bool notWritable)
{
    if (!reason.isEmpty())
        m_reason = reason;
    m_notWritable = notWritable;
    m_refusalCode = sqlState;
    m_refusal = sqlState.isEmpty() ? QString() : refusal;
    schedule();
}

void ConnectionRecovery::schedule()
{
    // The next look uses the current wait before it doubles: after lose() the looks come 1000,
    // 1000, 2000, 4000, 8000 and then 15000 ms apart, capped there.
    m_nextLookMs = m_clock.monotonicMs() + m_waitMs;
    m_waitMs = std::min(m_waitMs * 2, kLongestRetryMs);
}

void ConnectionRecovery::recovered()
{
    m_since.reset();
    m_reason.clear();
    m_lostNotWritable = m_notWritable = false;
    m_refusalCode.clear();
    m_refusal.clear();
    m_probe.reset();
    m_waitMs = kFirstRetryMs;
}
