#include "station/HeartbeatStandIn.h"

#include "database/DatabaseError.h"
#include "database/EngineConnection.h"
#include "database/ServerDeadline.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <libpq-fe.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace {

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The master row's heartbeat, by its "Id" while it is the master row (as the loop writes it).
const QString kWrite = QStringLiteral("UPDATE \"Status\" SET \"Date\" = ? WHERE \"Id\" = ? AND \"Master\" = 'Master'");

// The thread's connection to the station database: opened when a heartbeat is to be written,
// closed once the loop's own heartbeats come again.
class OwnStatusConnection {
public:
    explicit OwnStatusConnection(const DatabaseLocation &location) : m_location(location)
    {
        if (m_location.isPostgres())
            m_deadline = std::make_unique<ServerDeadline>();
    }
    ~OwnStatusConnection() { close(); }

    bool write(DateTime when, const QVariant &rowId)
    {
        if (!open())
            return false;
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        bool written = false;
        {
            QSqlQuery q(db);
            written = q.prepare(kWrite);
            if (written) {
                q.addBindValue(when.days());
                q.addBindValue(rowId);
                written = q.exec();
            }
        }
        if (!written)
            close();  // opened afresh for the next one
        return written;
    }

    void close()
    {
        if (m_name.isEmpty())
            return;
        if (m_socket >= 0)
            m_deadline->forget(m_socket);
        m_socket = -1;
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
    }

private:
    bool open()
    {
        if (!m_name.isEmpty())
            return true;
        m_name = QStringLiteral("heartbeat-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlDatabase db = QSqlDatabase::addDatabase(m_location.driverName(), m_name);
        try {
            const ServerDeadline::Opening opening(m_deadline.get());
            m_location.openConnection(db, DatabaseLocation::Which::Status, false,
                                      m_deadline ? m_deadline->deadlineMs() : 0);
        } catch (const DatabaseError &) {
            db = QSqlDatabase();
            close();
            return false;
        }
        if (pg_conn *connection = postgresConnection(db.driver()); connection && m_deadline) {
            m_socket = PQsocket(connection);
            m_deadline->watch(m_socket);
        }
        return true;
    }

    const DatabaseLocation &m_location;
    std::unique_ptr<ServerDeadline> m_deadline;
    QString m_name;
    int m_socket = -1;
};

}  // namespace

HeartbeatStandIn::HeartbeatStandIn(DatabaseLocation location, int lateMs, int lookMs)
    : m_location(std::move(location)), m_lateMs(lateMs), m_lookMs(lookMs)
{
}

HeartbeatStandIn::~HeartbeatStandIn()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void HeartbeatStandIn::noteBeat(DateTime now, const QVariant &masterRowId)
{
    std::lock_guard lock(m_mutex);
    m_beat = now;
    m_rowId = masterRowId;
    m_beatMs = steadyMs();
    if (m_thread.joinable() || pthread_getcpuclockid(pthread_self(), &m_windowClock) != 0)
        return;
    m_thread = std::thread([this] { run(); });
}

int HeartbeatStandIn::written() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

int HeartbeatStandIn::looks() const
{
    std::lock_guard lock(m_mutex);
    return m_looks;
}

// Whether the window thread has used the processor since the last look (with the mutex held).
bool HeartbeatStandIn::windowThreadRan()
{
    timespec t{};
    if (clock_gettime(m_windowClock, &t) != 0)
        return false;  // the thread has ended
    const std::int64_t used = std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    const bool ran = used != m_windowCpuNs;
    m_windowCpuNs = used;
    return ran;
}

void HeartbeatStandIn::run()
{
    OwnStatusConnection connection(m_location);
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // While the loop's last heartbeat is fresh no look can write: the thread sleeps until one
        // look before the heartbeat could be late (that look's sample of the window thread's time
        // is the one the first late look compares with), and looks every period from there on.
        const std::int64_t sinceBeat = steadyMs() - m_beatMs;
        const std::int64_t wait = std::max<std::int64_t>(m_lookMs, m_lateMs - m_lookMs - sinceBeat);
        m_wake.wait_for(lock, std::chrono::milliseconds(wait), [this] { return m_stop; });
        if (m_stop)
            break;
        ++m_looks;
        const bool ran = windowThreadRan();
        const std::int64_t now = steadyMs();
        if (now - m_beatMs < m_lateMs) {
            // The loop beats by itself again.
            lock.unlock();
            connection.close();
            lock.lock();
            continue;
        }
        if (!ran || !m_rowId.isValid())
            continue;
        const DateTime when = m_beat.addSeconds(double(now - m_beatMs) / 1000.0);
        const QVariant rowId = m_rowId;
        lock.unlock();
        const bool written = connection.write(when, rowId);
        lock.lock();
        if (!written)
            continue;
        ++m_written;
        // The next one a whole period later, unless the loop beats first.
        if (m_beatMs <= now) {
            m_beat = when;
            m_beatMs = now;
        }
    }
}
