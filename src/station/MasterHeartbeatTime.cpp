#include "station/MasterHeartbeatTime.h"

#include "database/SData.h"
#include "database/Station.h"
#include "platform/DateTime.h"

#include <QSqlQuery>
#include <QVariant>

MasterHeartbeatTime::MasterHeartbeatTime(Station &station, SData &data) : m_station(station), m_data(data) {}

RemoteTime::Source MasterHeartbeatTime::source()
{
    return [this](const QString &computer, RemoteTime::Reading *reading) { return read(computer, reading); };
}

bool MasterHeartbeatTime::heartbeat(const QString &computer, QVariant *value, int *code) const
{
    QSqlQuery query(m_data.StatusConnection());
    query.setForwardOnly(true);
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
    int code = RemoteTime::kSuccess;
    QVariant first;
    if (!heartbeat(computer, &first, &code))
        return code;

    Clock &clock = m_station.clock();
    const std::int64_t start = clock.monotonicMs();
    while (clock.monotonicMs() - start < kWaitMs) {
        if (m_station.waitMilliSec)
            m_station.waitMilliSec(kPollMs);
        else
            return kNoHeartbeat;
        if (m_station.terminating)
            return kNoHeartbeat;
        QVariant now;
        if (!heartbeat(computer, &now, &code))
            return code;
        if (now.isNull() || (!first.isNull() && now.toDouble() == first.toDouble()))
            continue;
        const QDateTime local = DateTime(now.toDouble()).toQDateTime();
        reading->utc = local.toUTC();
        reading->zoneMinutesWest = -local.offsetFromUtc() / 60;
        return RemoteTime::kSuccess;
    }
    return kNoHeartbeat;
}
