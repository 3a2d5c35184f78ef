/*
 * A slave reads the master's clock by watching its Status row. read() records the first Date and
 * starts the timer. poll() reads the row again on each tick and calls finish() when the value
 * moves, when a read fails or when time runs out. The next read() for the same computer takes the
 * stored code. The running flag, computer, baseline value and stored result are shared by these
 * calls.
 */
#include "station/MasterHeartbeatTime.h"

#include "database/SData.h"
#include "database/Station.h"
#include "platform/DateTime.h"

#include <QSqlQuery>

MasterHeartbeatTime::MasterHeartbeatTime(Station &station, SData &data, std::unique_ptr<IntervalTimer> timer)
    : m_station(station), m_data(data), m_timer(std::move(timer))
{
    if (!m_timer)
        m_timer = std::make_unique<QtIntervalTimer>();
}

MasterHeartbeatTime::~MasterHeartbeatTime() = default;

RemoteTime::Source MasterHeartbeatTime::source()
{
    return [this](const QString &computer, RemoteTime::Reading *reading) { return read(computer, reading); };
}

bool MasterHeartbeatTime::heartbeat(const QString &computer, QVariant *value, int *code) const
{
    QSqlQuery query(m_data.StatusConnection());
    query.setForwardOnly(true);
    // Only the first row in Id order is read, so when one computer has several Master rows the
    // lowest Id counts.
    if (!query.prepare(QStringLiteral("SELECT \"Date\" FROM \"Status\" WHERE \"Computer Name\" = ? "
                                      "AND \"Master\" = ? ORDER BY \"Id\""))) {
        *code = kReadFailed;
        return false;
    }
    query.addBindValue(computer);
    query.addBindValue(QStringLiteral("Master"));
    if (!query.exec()) {
        *code = kReadFailed;
        return false;
    }
    if (!query.next()) {
        *code = kNoMasterRow;
        return false;
    }
    *value = query.value(0);
    return true;
}

int MasterHeartbeatTime::read(const QString &computer, RemoteTime::Reading *reading)
{
    // A stored result is given once, and only to a read for the same computer; a read for another
    // computer drops it.
    if (m_code && m_computer == computer) {
        const int code = *m_code;
        m_code.reset();
        if (code == RemoteTime::kSuccess) {
            // The time is carried forward by the monotonic time since the move: seen at
            // 12:00:00.000 and read 2500 ms later gives 12:00:02.500; a zone one hour east of UTC
            // gives -60 minutes west.
            const std::int64_t since = m_station.clock().monotonicMs() - m_seenAtMs;
            const QDateTime local = m_seen.addMSecs(since);
            reading->utc = local.toUTC();
            reading->zoneMinutesWest = -local.offsetFromUtc() / 60;
        }
        return code;
    }
    if (m_running && m_computer == computer)
        return RemoteTime::kPending;

    m_timer->stop();
    m_running = false;
    m_code.reset();
    m_computer = computer;
    int code = RemoteTime::kSuccess;
    // The first value is the baseline a later poll must differ from; a missing row or failed query
    // ends at once, with no timer started.
    if (!heartbeat(computer, &m_first, &code))
        return code;
    m_startMs = m_station.clock().monotonicMs();
    m_running = true;
    m_timer->start(kPollMs, [this] { poll(); });
    return RemoteTime::kPending;
}

void MasterHeartbeatTime::poll()
{
    if (!m_running)
        return;
    if (m_station.terminating) {
        finish(kNoHeartbeat);
        return;
    }
    int code = RemoteTime::kSuccess;
    QVariant now;
    if (!heartbeat(m_computer, &now, &code)) {
        finish(code);
        return;
    }
    // A null value never counts as a move; after a null baseline, the first non-null value counts.
    if (!now.isNull() && (m_first.isNull() || now.toDouble() != m_first.toDouble())) {
        m_seen = DateTime(now.toDouble()).toQDateTime();
        m_seenAtMs = m_station.clock().monotonicMs();
        finish(RemoteTime::kSuccess);
        return;
    }
    // This is checked after the read, so a move seen on the poll that reaches 6 s still counts.
    if (m_station.clock().monotonicMs() - m_startMs >= kWaitMs)
        finish(kNoHeartbeat);
}

void MasterHeartbeatTime::finish(int code)
{
    m_timer->stop();
    m_running = false;
    m_code = code;
    m_hooks.finished();
}
