/*
 * Carries the announcements of writes between stations and decides when each reader must read
 * again. listen subscribes the driver to one channel and adds the object to a process-wide list.
 * announce raises the counters of every listener on the same database at once and then sends
 * pg_notify, while received counts what the server delivers. due compares a reader's last seen
 * count with the topic's counter (on SQLite, the watched file's DataVersion) and falls back to a
 * read each minute.
 */
#include "database/ChangeNotices.h"

#include "database/SqlDialect.h"
#include "database/StatementCache.h"
#include "platform/Clock.h"
#include "platform/GuardedConnect.h"

#include <QMutex>
#include <QSqlQuery>
#include <QVariant>

#include <vector>

const QString ChangeNotices::kChannel = QStringLiteral("tessoran");

namespace {

// Indexed by Topic, so the order must match the enum; these names are the payloads announce sends
// and received matches.
const char *const kTopicNames[] = {"stamps", "sessions", "stations", "bookings", "warnings"};
static_assert(std::size(kTopicNames) == std::size_t(ChangeNotices::Topic::Count));

// The listeners of this process.
QMutex listenersLock;
std::vector<ChangeNotices *> &listeners()
{
    static std::vector<ChangeNotices *> all;
    return all;
}

bool notifiesChanges(const QSqlDatabase &db)
{
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDriver(db.driverName());
    return dialect && dialect->hasChangeNotifications();
}

}  // namespace

ChangeNotices::ChangeNotices(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ChangeNotices::~ChangeNotices()
{
    stop();
}

// Built from host, port and database name, so every connection of this process to the same club
// database shares a key whatever its connection name.
QString ChangeNotices::key(const QSqlDatabase &db)
{
    return QStringLiteral("%1:%2/%3").arg(db.hostName()).arg(db.port()).arg(db.databaseName());
}

bool ChangeNotices::listen(const QSqlDatabase &db)
{
    stop();
    countAll();
    if (!notifiesChanges(db) || !db.isOpen() || !db.driver())
        return false;
    if (!db.driver()->subscribeToNotification(kChannel))
        return false;
    m_db = db;
    m_key = key(db);
    m_connection = connectGuarded(db.driver(), &QSqlDriver::notification, this, &ChangeNotices::received);
    m_listening = true;
    QMutexLocker lock(&listenersLock);
    listeners().push_back(this);
    return true;
}

void ChangeNotices::stop()
{
    if (!m_listening)
        return;
    m_listening = false;
    disconnect(m_connection);
    if (m_db.isOpen() && m_db.driver())
        m_db.driver()->unsubscribeFromNotification(kChannel);
    m_db = QSqlDatabase();
    QMutexLocker lock(&listenersLock);
    std::erase(listeners(), this);
}

void ChangeNotices::watch(const QSqlDatabase *courts, const QSqlDatabase *status)
{
    m_courtsFile = courts;
    m_statusFile = status;
}

void ChangeNotices::announce(const QSqlDatabase &db, Topic topic)
{
    if (!notifiesChanges(db) || !db.isOpen())
        return;
    {
        // The list is locked because announce may run on worker threads. Same-database listeners
        // are counted here without waiting for the server's notice.
        const QString here = key(db);
        QMutexLocker lock(&listenersLock);
        for (ChangeNotices *listener : listeners())
            if (listener->m_key == here)
                listener->count(topic);
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (StatementCache::prepareQuery(q, QStringLiteral("SELECT pg_notify(?, ?)"))) {
        q.addBindValue(kChannel);
        q.addBindValue(QString::fromLatin1(kTopicNames[std::size_t(topic)]));
        q.exec();
        q.finish();
    }
}

// Before comparing, the driver's notification handler is invoked directly, so received has counted
// whatever notices are already queued.
bool ChangeNotices::due(Reader &reader, Topic topic)
{
    // What has reached the socket is taken in now, not when the event loop comes to it.
    if (m_listening && m_db.driver())
        QMetaObject::invokeMethod(m_db.driver(), "_q_handleNotification", Qt::DirectConnection);
    const std::int64_t now = m_clock.monotonicMs();
    const std::uint64_t announced = m_counts[std::size_t(topic)].load();
    bool unchanged = false;
    if (m_listening) {
        unchanged = reader.seen == announced;
    } else if (const QSqlDatabase *file = topic == Topic::Stations ? m_statusFile : m_courtsFile) {
        // Asked each time: the version is taken as read only when it has moved.
        unchanged = !reader.version.changed(*file);
    }
    // Example: a reader that last read at 10,000 ms with nothing new is not due at 50,000 ms, but
    // it is due at 71,000 ms. Without a listener and without a watched file, unchanged stays false
    // and every call reads.
    if (unchanged && reader.lastRead && now - *reader.lastRead < kFallbackMs)
        return false;
    reader.seen = announced;
    reader.lastRead = now;
    return true;
}

void ChangeNotices::received(const QString &name, QSqlDriver::NotificationSource, const QVariant &payload)
{
    // Notices on other channels are ignored, as are payloads that name no topic.
    if (name != kChannel)
        return;
    const QString topic = payload.toString();
    for (std::size_t i = 0; i < std::size_t(Topic::Count); ++i)
        if (topic == QLatin1String(kTopicNames[i]))
            count(Topic(i));
}

void ChangeNotices::count(Topic topic)
{
    m_counts[std::size_t(topic)].fetch_add(1);
}

void ChangeNotices::countAll()
{
    for (std::atomic<std::uint64_t> &n : m_counts)
        n.fetch_add(1);
}
