#include "mail/MailReceiver.h"

#include "database/WriteTransaction.h"
#include "database/DatabaseError.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/SqlDialect.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "mail/MailConnection.h"
#include "mail/MailQueue.h"
#include "mail/MailText.h"
#include "mail/MailTransport.h"
#include "platform/OffThread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The message was stored by another station's run while this one stored it.
struct StoredElsewhere {};

QString ofN(int i, int n)
{
    return QString::number(i) + QStringLiteral(" of ") + QString::number(n);
}
}  // namespace

const QString MailReceiver::kRoutineName = QStringLiteral("EMail receive");

MailReceiver::MailReceiver(Station &station, SData &data, MailQueue &queue, MailConnection &connection,
                           MailRunView &view)
    : m_station(station), m_data(data), m_queue(queue), m_connection(connection), m_view(view)
{
}

void MailReceiver::ReceiveEMailButtonClick()
{
    if (m_running)
        return;
    Station &st = m_station;
    if (m_connection.DialConnection() == MailConnection::Failed)
        return;
    // The run is a routine at work; the program's close stops it after the transfer in hand.
    const RoutineAtWork work(st, kRoutineName, [this] { cancel(); });
    if (!work.begun())
        return;
    m_running = true;
    const auto ended = qScopeGuard([this] { m_running = false; });
    m_cancel = false;

    st.AddLogbookEntry(QStringLiteral("EMail Start: receive all outstanding mails"), MailConnection::kLogCategory);
    m_view.clearMemo();
    m_view.showPanel(true);

    Pop3Client pop(pop3Server(st.parameters), &m_cancel);
    int count = 0;
    MailResult connected;
    runOffThread([&] { connected = pop.connect(&count); }, &m_cancel);
    if (!connected.ok()) {
        st.dialogs().error(QStringLiteral("Error connecting to POP server! [Error: ") + connected.error + u']');
        m_connection.DialHangUp();
        m_view.showPanel(false);
        return;
    }
    if (count == 0) {
        m_view.addLine(QStringLiteral("No messages on server"));
        runOffThread([&] { pop.disconnect(); }, &m_cancel);
        m_connection.DialHangUp();
        m_view.showPanel(false);
        st.AddLogbookEntry(QStringLiteral("EMail End: receive - no messages on server"), MailConnection::kLogCategory);
        // The panel is gone: the run says how it ended.
        st.dialogs().information(QStringLiteral("No messages on server"));
        return;
    }

    QStringList uids;
    runOffThread([&] { pop.uniqueIds(&uids); }, &m_cancel);
    const QString attachDir = QDir(m_queue.saveFolder()).filePath(QStringLiteral("Attachments"));
    QDir().mkpath(attachDir);
    const QString clubAddress = st.parameters.ClubDetails.EMailAddress.trimmed();
    const bool ide = m_hooks.IDELoaded();

    int stored = 0;
    int skipped = 0;
    for (int i = 1; i <= count; ++i) {
        if (m_cancel)
            break;
        m_view.addLine(QStringLiteral("Retrieving Message: ") + ofN(i, count));
        m_view.setProgress(i, count);
        MailResult got;
        MailMime::Received mail;
        QString digest;
        QString parseError;
        runOffThread(
            [&] {
                QByteArray raw;
                got = pop.retrieve(i, &raw);
                if (!got.ok())
                    return;
                digest = QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
                try {
                    mail = MailMime::parse(raw);
                } catch (const std::exception &e) {
                    parseError = QString::fromUtf8(e.what());
                }
            },
            &m_cancel);
        if (!got.ok()) {
            m_view.addLine(QStringLiteral("Error Retrieving Message: ") + ofN(i, count));
            break;
        }
        // A message that cannot be stored stays on the server; the run goes on with the next.
        try {
            if (!parseError.isEmpty())
                throw std::runtime_error(parseError.toStdString());
            const QString uid = uids.value(i - 1);
            const QString key = !mail.messageId.isEmpty() ? mail.messageId
                                : !uid.isEmpty()          ? QStringLiteral("UIDL ") + uid
                                                          : QString();
            if (alreadyStored(digest) || SaveEMailInMessage(attachDir, mail, key, digest) == 0)
                m_view.addLine(QStringLiteral("Already stored: ") + ofN(i, count));
            else
                ++stored;
        } catch (const std::exception &e) {
            const QString reason = dynamic_cast<const Abort *>(&e) ? QStringLiteral("the row was not written")
                                                                   : QString::fromUtf8(e.what());
            m_view.addLine(QStringLiteral("Error Storing Message: ") + ofN(i, count) + QStringLiteral(" [") + reason
                           + u']');
            st.AddLogbookEntry(QStringLiteral("EMail Receive: message ") + ofN(i, count)
                                   + QStringLiteral(" could not be stored and was left on the server [") + reason
                                   + u']',
                               MailConnection::kLogCategory);
            ++skipped;
            continue;
        }
        if (ide && mail.fromAddress.compare(clubAddress, Qt::CaseInsensitive) != 0)
            continue;
        m_view.addLine(QStringLiteral("Delete Message: ") + ofN(i, count));
        MailResult removed;
        runOffThread([&] { removed = pop.remove(i); }, &m_cancel);
        if (!removed.ok()) {
            m_view.addLine(QStringLiteral("Error Deleting Message: ") + ofN(i, count));
            break;
        }
    }

    // The deletions take effect when the session ends.
    runOffThread([&] { pop.disconnect(); }, &m_cancel);
    m_connection.finishRun(m_data, m_view,
                           QStringLiteral("EMail End: receive [") + QString::number(stored)
                               + QStringLiteral("] messages from server"));
    const QString received = QString::number(stored) + QStringLiteral(" messages were received.");
    if (skipped > 0)
        st.dialogs().warning(
            received + u' ' + QString::number(skipped)
            + QStringLiteral(" received message(s) could not be stored and were left on the server: the "
                             "logbook (EMail Receive) says why. They are tried again by the next "
                             "\"Receive\"."));
    else
        st.dialogs().information(received);
}

bool MailReceiver::alreadyStored(const QString &digest) const
{
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM \"EMails\" WHERE \"Message Digest\" = ?"));
    q.addBindValue(digest);
    if (!q.exec() || !q.next())
        throw DatabaseError(QStringLiteral("The stored messages cannot be read"), q);
    return q.value(0).toInt() > 0;
}

bool MailReceiver::markStored(qint64 id, const QString &digest)
{
    const QSqlDatabase db = m_data.ADOConnection();
    WriteTransaction write(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE \"EMails\" SET \"Message Digest\" = ? WHERE \"Id\" = ?"));
    q.addBindValue(digest);
    q.addBindValue(id);
    if (!q.exec()) {
        if (SqlDialect::forDatabase(db)->uniqueViolation(q.lastError()))
            return false;
        throw DatabaseError(QStringLiteral("The received message cannot be marked as stored"), q);
    }
    write.commit();
    return true;
}

qint64 MailReceiver::SaveEMailInMessage(const QString &attachDir, const MailMime::Received &mail, const QString &key,
                                        const QString &digest)
{
    const DateTime now = m_station.clock().now();
    Dataset rows(m_data.ADOConnection(), QStringLiteral("EMails"));
    rows.setTableDef(*SchemaCatalogue::table(QStringLiteral("EMails")));
    rows.open();
    rows.append();
    const auto set = [&rows](const char *name, const QVariant &value) {
        rows.fieldByName(QString::fromLatin1(name)).setValue(value);
    };
    try {
        set("Sent", now.days());
        set("Outgoing", false);
        set("From Address", mail.from);
        set("To Address", mail.to);
        set("Subject", mail.subject);
        set("Contents", mail.text);
        set("Created", now.days());
        set("Progress", m_queue.progressLine(QStringLiteral("Received")));
        rows.post();
    } catch (...) {
        if (rows.state() != Dataset::State::Browse)
            rows.cancel();
        throw;
    }
    const qint64 id = rows.fieldByName(QStringLiteral("Id")).asLong();

    // Until the row is complete, a failure removes what was written of it.
    QString folder;
    try {
        QString list;
        if (!mail.attachments.isEmpty()) {
            folder = QDir(attachDir).filePath(QString::number(id) + u' ' + now.toShortDate().remove(u'/'));
            if (!QDir().mkpath(folder))
                throw std::runtime_error(("Unable to create the folder " + folder).toStdString());
            for (const MailMime::Attachment &a : mail.attachments) {
                const QString name = MailText::freeFileName(folder, MailText::safeFileName(a.fileName));
                const QString target = QDir(folder).filePath(name);
                QSaveFile file(target);
                if (!file.open(QIODevice::WriteOnly) || file.write(a.data) != a.data.size() || !file.commit())
                    throw std::runtime_error(("Unable to write the attachment " + target).toStdString());
                list += target + u'\n';
            }
        }
        rows.edit();
        set("Attachments", list.isEmpty() ? QVariant() : QVariant(list));
        if (const auto member = m_queue.memberByAddress(mail.fromAddress))
            set("Mem_No", MailQueue::memberNumber(*member));
        if (!key.isEmpty())
            set("Message ID", key);
        rows.post();
        // The digest goes in last, on the complete row: it is unique, so of two stations storing
        // one message at the same time only the first keeps its row.
        if (!digest.isEmpty() && !markStored(id, digest))
            throw StoredElsewhere();
    } catch (...) {
        if (rows.state() != Dataset::State::Browse)
            rows.cancel();
        try {
            if (rows.locate(QStringLiteral("Id"), id))
                rows.deleteRecord();
        } catch (...) {
        }
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        try {
            throw;
        } catch (const StoredElsewhere &) {
            return 0;
        }
    }
    m_queue.hooks().EnableEMailDetails();
    return id;
}
