#pragma once

#include "database/DataVersion.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

class Clock;

// What the stations tell each other of their writes on PostgreSQL, so that an idle station reads
// nothing: a station that changes what others hold announces it (a NOTIFY on the club database,
// delivered to every station with the write's commit, dropped with its rollback), and a reader of
// that data reads again only after an announcement, or once a minute in case one was missed (a
// write by another program, an announcement lost while the connection was down).
//
// On SQLite nothing is announced: a reader reads again when the file its topic lives in has
// changed since its last read (DataVersion), whoever changed it.
//
// Announcements also reach the listeners of the same process at once (several stations of one
// program on one club database, as the tests run them); the server's notice follows. announce()
// may be called on any thread that writes (its counters are atomic); the rest belongs to the
// window thread of the station that listens.
class ChangeNotices : public QObject {
    Q_OBJECT
public:
    enum class Topic {
        Stamps,    // a change stamp of table Tables moved
        Sessions,  // a CourtUsage row changed
        Stations,  // a station row's status word, output or input bytes changed
        Bookings,  // a BOOKFILE row changed without a stamp (the automatic lights' marks)
        Warnings,  // a standing warning was raised or seen (its logbook line was written)
        Count
    };
    static constexpr std::int64_t kFallbackMs = 60000;
    static const QString kChannel;  // "tessoran"

    explicit ChangeNotices(const Clock &clock, QObject *parent = nullptr);
    ~ChangeNotices() override;

    // Listens on `db` (after it was opened or opened again): every reader then reads once more,
    // since what was announced meanwhile is not known. False on SQLite, or when the driver cannot
    // listen (every reader then reads each time).
    bool listen(const QSqlDatabase &db);
    // Before the connection closes.
    void stop();
    // The SQLite connections the topics live in: the station rows in the status database, the
    // rest in the club database (both outlive this object's use).
    void watch(const QSqlDatabase *courts, const QSqlDatabase *status);
    bool listening() const { return m_listening; }

    // Announces a change of `topic` on the connection of the write (inside its transaction, if
    // one runs). Nothing on SQLite; a failure only costs the others a read at their next minute.
    static void announce(const QSqlDatabase &db, Topic topic);

    // One reader's memory of a topic.
    struct Reader {
        std::uint64_t seen = 0;
        std::optional<std::int64_t> lastRead;  // monotonic
        DataVersion version;                   // on SQLite
    };
    // Whether `reader` reads now: at its first time, after an announcement it has not seen (on
    // SQLite: after any change of the topic's file), once kFallbackMs has passed since its last
    // read, and always on other engines without notices. A reader that reads is taken to have
    // seen everything announced so far.
    bool due(Reader &reader, Topic topic);

private:
    void received(const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload);
    void count(Topic topic);
    void countAll();
    static QString key(const QSqlDatabase &db);

    const Clock &m_clock;
    QSqlDatabase m_db;
    const QSqlDatabase *m_courtsFile = nullptr;
    const QSqlDatabase *m_statusFile = nullptr;
    QString m_key;
    bool m_listening = false;
    // Counted by announce() on whatever thread writes (a worker's connection too), read by due()
    // on the window thread.
    std::array<std::atomic<std::uint64_t>, std::size_t(Topic::Count)> m_counts{};
    QMetaObject::Connection m_connection;
};
