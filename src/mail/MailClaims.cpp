#include "mail/MailClaims.h"

#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "mail/MailQueue.h"

#include <QSqlQuery>

MailClaims::MailClaims(Station &station, const MailQueue &queue, QSqlDatabase db)
    : m_station(station), m_queue(queue), m_db(std::move(db))
{
}

MailClaims::Claim MailClaims::take(qint64 id)
{
    // Read and claim under the write lock: every run claims this way, so no two take one mail.
    WriteTransaction write(m_db);
    QSqlQuery q(m_db);
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT \"Sent\", \"Sending Station\", \"Sending Since\" FROM \"EMails\" "
                                          "WHERE \"Id\" = ?"),
                           {id});
    if (!q.next() || !q.value(0).isNull())
        return {Outcome::Gone, {}};
    const QString holder = q.value(1).toString().trimmed();
    const double since = q.value(2).toDouble();
    q.finish();
    const double now = m_station.clock().now().days();
    const bool ours = holder == m_station.stationName;
    if (!holder.isEmpty() && !ours && since > now - kStaleAfterDays)
        return {Outcome::Held, holder};

    QString sql = QStringLiteral("UPDATE \"EMails\" SET \"Sending Station\" = ?, \"Sending Since\" = ?");
    QVariantList values{m_station.stationName, now};
    if (!holder.isEmpty()) {
        sql += QStringLiteral(", \"Progress\" = COALESCE(\"Progress\", '') || ?");
        values << m_queue.progressLine(QStringLiteral("Sending on ") + holder
                                       + QStringLiteral(" was interrupted - the email may have been sent already; "
                                                        "sending again"));
    }
    sql += QStringLiteral(" WHERE \"Id\" = ?");
    values << id;
    WriteTransaction::exec(q, sql, values);
    write.commit();
    return {Outcome::Taken, holder};
}

bool MailClaims::markSent(qint64 id, double sentAt, const QString &progressLine)
{
    WriteTransaction write(m_db);
    QSqlQuery q(m_db);
    WriteTransaction::exec(q,
                           QStringLiteral("UPDATE \"EMails\" SET \"Sent\" = ?, "
                                          "\"Progress\" = COALESCE(\"Progress\", '') || ?, "
                                          "\"Sending Station\" = NULL, \"Sending Since\" = NULL "
                                          "WHERE \"Id\" = ? AND \"Sending Station\" = ?"),
                           {sentAt, progressLine, id, m_station.stationName});
    const bool stamped = q.numRowsAffected() == 1;
    write.commit();
    return stamped;
}

void MailClaims::release(qint64 id, const QString &progressLine, const std::optional<QString> &toAddress)
{
    QString sql = QStringLiteral("UPDATE \"EMails\" SET \"Sending Station\" = NULL, \"Sending Since\" = NULL");
    QVariantList values;
    if (!progressLine.isEmpty()) {
        sql += QStringLiteral(", \"Progress\" = COALESCE(\"Progress\", '') || ?");
        values << progressLine;
    }
    if (toAddress) {
        sql += QStringLiteral(", \"To Address\" = ?");
        values << *toAddress;
    }
    sql += QStringLiteral(" WHERE \"Id\" = ? AND \"Sending Station\" = ?");
    values << id << m_station.stationName;
    WriteTransaction write(m_db);
    QSqlQuery q(m_db);
    WriteTransaction::exec(q, sql, values);
    write.commit();
}
