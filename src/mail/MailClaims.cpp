/*
 * Keeps each queued mail's send claim in the EMails columns "Sent", "Sending Station" and "Sending
 * Since". Each method opens its own WriteTransaction, runs its statements through
 * WriteTransaction::exec and commits, so every read-then-update happens under the write lock. A
 * send run calls take before it delivers a mail, then markSent after delivery or release to leave
 * the mail waiting. holdInterrupted moves abandoned claims into the held state, and sendAgain
 * returns a held mail to waiting. MailQueue::stateOf reads the same three columns.
 */
#include "mail/MailClaims.h"

#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "mail/MailQueue.h"

#include <QSqlQuery>

const QString MailClaims::kInterrupted =
    QStringLiteral("Sending on %1 was interrupted - the email may have been sent; it is sent again only when the "
                   "operator asks for it");
const QString MailClaims::kSentAgain = QStringLiteral("Sent again as the operator asked");

MailClaims::MailClaims(Station &station, const MailQueue &queue, QSqlDatabase db)
    : m_station(station), m_queue(queue), m_db(std::move(db))
{
}

// The three columns are checked in order. A sent or missing row is Gone. An empty holder with a
// start time was held earlier (MaybeSent, no station). Another station's claim newer than
// kStaleAfterDays is Held. Any other holder, whether this station or a stale claim, is held now
// and reported MaybeSent with that holder. Only a row that nobody holds and whose sending never
// began is claimed. Example: since 0.50 days, now 0.55, limit 0.55 - 0.0417 = 0.5083; 0.50 is
// older, so the claim is stale.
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
    const bool begun = !q.value(2).isNull();
    const double since = q.value(2).toDouble();
    // The SELECT's result is released here because the same query object runs the UPDATE next.
    q.finish();
    const double now = m_station.clock().now().days();
    if (holder.isEmpty() && begun)
        return {Outcome::MaybeSent, {}};  // held before, for the operator
    if (!holder.isEmpty()) {
        if (holder != m_station.stationName && since > now - kStaleAfterDays)
            return {Outcome::Held, holder};
        hold(q, id, holder);
        write.commit();
        return {Outcome::MaybeSent, holder};
    }
    WriteTransaction::exec(q,
                           QStringLiteral("UPDATE \"EMails\" SET \"Sending Station\" = ?, \"Sending Since\" = ? "
                                          "WHERE \"Id\" = ?"),
                           {m_station.stationName, now, id});
    write.commit();
    return {Outcome::Taken, {}};
}

// The holder is cleared but "Sending Since" is kept; that pair is what stateOf and
// holdInterrupted's second SELECT read as held. COALESCE lets the line append even when "Progress"
// is NULL.
void MailClaims::hold(QSqlQuery &q, qint64 id, const QString &holder)
{
    WriteTransaction::exec(q,
                           QStringLiteral("UPDATE \"EMails\" SET \"Sending Station\" = NULL, "
                                          "\"Progress\" = COALESCE(\"Progress\", '') || ? WHERE \"Id\" = ?"),
                           {m_queue.progressLine(kInterrupted.arg(holder)), id});
}

// This station's claims count as interrupted at any age, and other stations' claims only before
// staleBefore. Ids in `delivered` are skipped so that their pending stamps can still land. The
// second SELECT lists every held mail, including mails held by earlier runs.
QList<qint64> MailClaims::holdInterrupted(const QList<qint64> &delivered)
{
    WriteTransaction write(m_db);
    QSqlQuery q(m_db);
    const double staleBefore = m_station.clock().now().days() - kStaleAfterDays;
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT \"Id\", \"Sending Station\" FROM \"EMails\" WHERE \"Sent\" IS NULL "
                                          "AND \"Sending Station\" IS NOT NULL AND (\"Sending Station\" = ? OR "
                                          "\"Sending Since\" < ?) ORDER BY \"Id\""),
                           {m_station.stationName, staleBefore});
    // The ids are gathered first and held only after q.finish, because hold reuses the same query
    // object.
    std::vector<std::pair<qint64, QString>> interrupted;
    while (q.next())
        if (!delivered.contains(q.value(0).toLongLong()))
            interrupted.emplace_back(q.value(0).toLongLong(), q.value(1).toString().trimmed());
    q.finish();
    for (const auto &[id, holder] : interrupted)
        hold(q, id, holder);
    WriteTransaction::exec(q, QStringLiteral(
                                  "SELECT \"Id\" FROM \"EMails\" WHERE \"Sent\" IS NULL AND "
                                  "\"Sending Station\" IS NULL AND \"Sending Since\" IS NOT NULL ORDER BY \"Id\""));
    QList<qint64> held;
    while (q.next())
        held << q.value(0).toLongLong();
    q.finish();
    write.commit();
    return held;
}

// Clearing "Sending Since" makes a held row waiting again. The WHERE repeats the held condition,
// so a row that was sent, claimed or released meanwhile is left alone and false is returned.
bool MailClaims::sendAgain(qint64 id)
{
    WriteTransaction write(m_db);
    QSqlQuery q(m_db);
    WriteTransaction::exec(q,
                           QStringLiteral(
                               "UPDATE \"EMails\" SET \"Sending Since\" = NULL, "
                               "\"Progress\" = COALESCE(\"Progress\", '') || ? WHERE \"Id\" = ? AND "
                               "\"Sent\" IS NULL AND \"Sending Station\" IS NULL AND \"Sending Since\" IS NOT NULL"),
                           {m_queue.progressLine(kSentAgain), id});
    const bool again = q.numRowsAffected() == 1;
    q.finish();
    write.commit();
    return again;
}

// The stamp lands only while "Sending Station" is still this station. If another station has taken
// the claim over as stale, no row changes and the result is false.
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

// The optional SET parts are appended with their values in placeholder order. Like markSent, the
// UPDATE touches the row only while this station holds it.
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
