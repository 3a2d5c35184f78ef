/*
 * Fetches every message waiting on the club's POP3 server, stores each as an incoming row of
 * EMails with its attachments on disk, and deletes a message from the server only once it is
 * stored. ReceiveEMailButtonClick drives the run: it connects, tidies what a stopped run left,
 * then for each message retrieves, hashes and parses it, hands it to SaveEMailInMessage and
 * removes it from the server. A message is known by the SHA-256 digest of its raw bytes, so one
 * already stored, by this run or another station's, is not stored twice. Attachments are first
 * written to a set-aside folder named after that digest and the station; the row is then written
 * in one transaction, and only after that is the folder renamed to the mail's own. TidySetAside
 * finishes or removes such folders at the start of the next run.
 */
#include "mail/MailReceiver.h"

#include "database/WriteTransaction.h"
#include "database/DatabaseError.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/SqlDialect.h"
#include "database/Station.h"
#include "database/StatementCache.h"
#include "database/StationRoutines.h"
#include "mail/MailConnection.h"
#include "mail/MailQueue.h"
#include "mail/MailText.h"
#include "mail/MailTransport.h"
#include "platform/OffThread.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

// Set-aside folders are named with this prefix; TidySetAside finds them by it and reads the
// message's key after it.
const QString MailReceiver::kSetAsidePrefix = QStringLiteral("Receiving ");

namespace {

// Message numbering for the panel and logbook, e.g. ofN(3, 10) gives "3 of 10".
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
    // A second click while a run is going does nothing; the scope guard below resets m_running
    // however the run ends.
    if (m_running)
        return;
    Station &st = m_station;
    if (m_connection.DialConnection() == MailConnection::Failed)
        return;
    // The run is a routine at work; the program's close stops it after the transfer in hand.
    const RoutineAtWork work(st, kRoutineName, [this] { cancel(); });
    // When the routine cannot begin, the run stops here, before m_running is set or the panel is
    // shown.
    if (!work.begun())
        return;
    m_running = true;
    const auto ended = qScopeGuard([this] { m_running = false; });
    // A cancel left over from an earlier run must not stop this one.
    m_cancel = false;

    st.AddLogbookEntry(QStringLiteral("EMail Start: receive all outstanding mails"), MailConnection::kLogCategory);
    m_view.clearMemo();
    m_view.showPanel(true);

    Pop3Client pop(pop3Server(st.parameters), &m_cancel);
    int count = 0;
    MailResult connected;
    // count receives the number of messages waiting on the server.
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
    // The unique ids come in message order, so uids[i - 1] belongs to message i; a missing entry
    // reads as empty through value().
    runOffThread([&] { pop.uniqueIds(&uids); }, &m_cancel);
    const QString attachDir = QDir(m_queue.saveFolder()).filePath(QStringLiteral("Attachments"));
    QDir().mkpath(attachDir);
    // What a run that stopped half-way left is put right before anything else is stored.
    TidySetAside(attachDir);
    const QString clubAddress = st.parameters.ClubDetails.EMailAddress.trimmed();
    // With this hook true, a stored mail is deleted from the server only when it came from the
    // club's own address (compared without regard to case); others stay there.
    const bool ide = m_hooks.IDELoaded();

    int stored = 0;
    int skipped = 0;
    // POP3 numbers messages from 1.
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
                // The hex SHA-256 of the raw message, 64 characters; it is looked up by
                // alreadyStored, names the set-aside folder and is stored in "Message Digest".
                digest = QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
                // A parse failure is kept as text rather than thrown on the worker thread; it is
                // rethrown below so the message takes the same path as any other that cannot be
                // stored.
                try {
                    mail = MailMime::parse(raw);
                } catch (const std::exception &e) {
                    parseError = QString::fromUtf8(e.what());
                }
            },
            &m_cancel);
        // A failed retrieval ends the loop; the session is still closed below, and later messages
        // stay on the server.
        if (!got.ok()) {
            m_view.addLine(QStringLiteral("Error Retrieving Message: ") + ofN(i, count));
            break;
        }
        // m_message numbers the message for the ReachedStep calls inside SaveEMailInMessage; it is
        // set back to 0 after the loop.
        m_message = i;
        m_hooks.ReachedStep(QStringLiteral("retrieved"), i);
        // A message that cannot be stored stays on the server; the run goes on with the next.
        try {
            if (!parseError.isEmpty())
                throw std::runtime_error(parseError.toStdString());
            const QString uid = uids.value(i - 1);
            // The key is the Message-ID, else "UIDL " + the server's unique id, else empty, which
            // is stored as null.
            const QString key = !mail.messageId.isEmpty() ? mail.messageId
                                : !uid.isEmpty()          ? QStringLiteral("UIDL ") + uid
                                                          : QString();
            // A digest already in EMails and an insert beaten by another station (0) both count as
            // already stored and go on to the deletion below.
            if (alreadyStored(digest) || SaveEMailInMessage(attachDir, mail, key, digest) == 0)
                m_view.addLine(QStringLiteral("Already stored: ") + ofN(i, count));
            else
                ++stored;
        } catch (const std::exception &e) {
            // For an Abort the fixed text is shown as the reason; any other exception gives its
            // own what().
            const QString reason = dynamic_cast<const Abort *>(&e) ? QStringLiteral("the row was not written")
                                                                   : QString::fromUtf8(e.what());
            m_view.addLine(QStringLiteral("Error Storing Message: ") + ofN(i, count) + QStringLiteral(" [") + reason
                           + u']');
            st.AddLogbookEntry(QStringLiteral("EMail Receive: message ") + ofN(i, count)
                                   + QStringLiteral(" could not be stored and was left on the server [") + reason
                                   + u']',
                               MailConnection::kLogCategory);
            // A skipped message is not deleted, so the next receive retrieves it again.
            ++skipped;
            continue;
        }
        if (ide && mail.fromAddress.compare(clubAddress, Qt::CaseInsensitive) != 0)
            continue;
        m_view.addLine(QStringLiteral("Delete Message: ") + ofN(i, count));
        MailResult removed;
        runOffThread([&] { removed = pop.remove(i); }, &m_cancel);
        // A failed delete ends the loop; rows already stored are kept.
        if (!removed.ok()) {
            m_view.addLine(QStringLiteral("Error Deleting Message: ") + ofN(i, count));
            break;
        }
        m_hooks.ReachedStep(QStringLiteral("deleted"), i);
    }
    m_message = 0;

    // The deletions take effect when the session ends.
    runOffThread([&] { pop.disconnect(); }, &m_cancel);
    m_connection.finishRun(m_data, m_view,
                           QStringLiteral("EMail End: receive [") + QString::number(stored)
                               + QStringLiteral("] messages from server"));
    const QString received = QString::number(stored) + QStringLiteral(" messages were received.");
    // Any skipped message turns the closing message into a warning, since that mail stays on the
    // server; otherwise it just gives the count.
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
    // Reads through the data module's connection; a failed query throws instead of treating the
    // message as new.
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM \"EMails\" WHERE \"Message Digest\" = ?"));
    q.addBindValue(digest);
    if (!q.exec() || !q.next())
        throw DatabaseError(QStringLiteral("The stored messages cannot be read"), q);
    return q.value(0).toInt() > 0;
}

QString MailReceiver::setAsideFolder(const QString &attachDir, const QString &digest) const
{
    // Without a digest a fresh UUID of 32 hex digits names the folder; TidySetAside looks up only
    // 64-character keys, so it never matches such a folder to a row.
    const QString key = digest.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : digest;
    // The station name at the end lets TidySetAside tell this station's folders from those of
    // other stations.
    return QDir(attachDir).filePath(kSetAsidePrefix + key + u' ' + m_station.stationName);
}

// Moves the set-aside folder into place by rename; false when an existing target cannot be removed
// or the rename fails, and then the set-aside folder stays where it was.
bool MailReceiver::fileAway(const QString &setAside, const QString &folder)
{
    // A folder of that name is none of the club's: no row names it but this one.
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        return false;
    return QDir().rename(setAside, folder);
}

// Returns the new row's Id, or 0 when another station's insert of the same message came first;
// throws when a file or the row cannot be written, and the guard then removes the set-aside
// folder.
qint64 MailReceiver::SaveEMailInMessage(const QString &attachDir, const MailMime::Received &mail, const QString &key,
                                        const QString &digest)
{
    const DateTime now = m_station.clock().now();
    const QSqlDatabase db = m_data.ADOConnection();
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    // Mem_No is the member whose address matches the sender; null when there is none.
    const std::optional<MailQueue::Member> member = m_queue.memberByAddress(mail.fromAddress);

    // The files first, in a folder set aside for the message: until its row is written they
    // belong to no mail, and a run that stops here leaves only that folder (TidySetAside).
    QString setAside;
    QStringList names;
    // Removes the set-aside files on every exit while setAside is non-empty: a throw, the
    // unique-clash return, or a failed file write.
    const auto removeSetAside = qScopeGuard([&setAside] {
        if (!setAside.isEmpty())
            QDir(setAside).removeRecursively();
    });
    if (!mail.attachments.isEmpty()) {
        setAside = setAsideFolder(attachDir, digest);
        QDir(setAside).removeRecursively();  // what this station's stopped run left of the same message
        if (!QDir().mkpath(setAside))
            throw std::runtime_error(("Unable to create the folder " + setAside).toStdString());
        for (const MailMime::Attachment &a : mail.attachments) {
            // Each name is made safe and then free within the folder before writing; names keeps
            // the names actually written.
            const QString name = MailText::freeFileName(setAside, MailText::safeFileName(a.fileName));
            QSaveFile file(QDir(setAside).filePath(name));
            // QSaveFile writes to a temporary file and renames it on commit, so a failed
            // attachment leaves no partial file, and the whole message fails.
            if (!file.open(QIODevice::WriteOnly) || file.write(a.data) != a.data.size() || !file.commit())
                throw std::runtime_error(("Unable to write the attachment " + file.fileName()).toStdString());
            names << name;
        }
        m_hooks.ReachedStep(QStringLiteral("set aside"), m_message);
    }

    // The row whole, with its digest and its list of files, in one write.
    qint64 id = 0;
    QString folder;
    {
        WriteTransaction write(db);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The dialect's returning clause yields the new Id; Outgoing is written as 0.
        if (!StatementCache::prepareQuery(
                q, QStringLiteral("INSERT INTO \"EMails\" (\"Sent\", \"Outgoing\", \"From Address\", \"To Address\", "
                                  "\"Subject\", \"Contents\", \"Created\", \"Progress\", \"Mem_No\", \"Message ID\", "
                                  "\"Message Digest\") VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                       + dialect->insertReturning(QStringLiteral("Id"))))
            throw DatabaseError(QStringLiteral("The received message cannot be stored"), q);
        // Values are bound in the column order above: Sent and Created both take today's day
        // number; Mem_No, Message ID and Message Digest go in as typed nulls when empty.
        for (const QVariant &value :
             {QVariant(now.days()), QVariant(mail.from), QVariant(mail.to), QVariant(mail.subject), QVariant(mail.text),
              QVariant(now.days()), QVariant(m_queue.progressLine(QStringLiteral("Received"))),
              member ? QVariant(MailQueue::memberNumber(*member)) : QVariant(QMetaType(QMetaType::Int)),
              key.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(key),
              digest.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(digest)})
            q.addBindValue(value);
        if (!q.exec()) {
            // Another station's run stored the message first: its write keeps it.
            if (dialect->uniqueViolation(q.lastError()))
                return 0;
            throw DatabaseError(QStringLiteral("The received message cannot be stored"), q);
        }
        id = dialect->lastInsertId(q);
        q.finish();
        if (!names.isEmpty()) {
            // The mail's folder is "<Id> " + today's short date with its slashes removed, e.g. Id
            // 57 gives "57 " followed by the date's digits.
            folder = QDir(attachDir).filePath(QString::number(id) + u' ' + now.toShortDate().remove(u'/'));
            // Each entry is a file's final path plus LF; the row names this folder before the
            // files are in it, and TidySetAside later reads the folder back from the first entry.
            QString list;
            for (const QString &name : names)
                list += QDir(folder).filePath(name) + u'\n';
            WriteTransaction::exec(q, QStringLiteral("UPDATE \"EMails\" SET \"Attachments\" = ? WHERE \"Id\" = ?"),
                                   {list, id});
            q.finish();
        }
        m_hooks.ReachedStep(QStringLiteral("written"), m_message);
        // Insert and update commit together, so a stored row always carries its list of
        // attachments.
        write.commit();
    }
    m_hooks.ReachedStep(QStringLiteral("stored"), m_message);

    // Stored: the files are the mail's and go to its own folder. Should that fail, they wait where
    // they are for the next run, which puts them in place.
    if (const QString files = std::exchange(setAside, QString()); !files.isEmpty()) {
        if (fileAway(files, folder))
            m_hooks.ReachedStep(QStringLiteral("filed"), m_message);
        else
            m_station.AddLogbookEntry(QStringLiteral("EMail Receive: the attachments of email [Id: ")
                                          + QString::number(id) + QStringLiteral("] could not be put in ") + folder
                                          + QStringLiteral(" - the next receive puts them there"),
                                      MailConnection::kLogCategory);
    }
    // The details panel is refreshed for the current row once the row is stored.
    m_queue.hooks().EnableEMailDetails();
    return id;
}

// Returns the number of set-aside folders filed or removed.
int MailReceiver::TidySetAside(const QString &attachDir)
{
    const QDir dir(attachDir);
    const QString own = u' ' + m_station.stationName;
    // A folder of another station counts as stale once it was last modified more than
    // kSetAsideStaleSecs ago.
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kSetAsideStaleSecs);
    int tidied = 0;
    for (const QFileInfo &info : dir.entryInfoList({kSetAsidePrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name = info.fileName();
        // This station's own folders are always handled; another station's are left while they are
        // still recent.
        if (!name.endsWith(own) && info.lastModified().toUTC() > staleBefore)
            continue;  // another station's run may be storing it now
        // The key is the text between the prefix and the first blank, e.g. "Receiving " + digest +
        // " Front" gives the digest.
        const QString key = name.mid(kSetAsidePrefix.size()).section(u' ', 0, 0);
        QString folder;
        qint64 id = 0;
        // Only 64-character keys, the length of a hex SHA-256 digest, are looked up; any other key
        // falls through to removal.
        if (key.size() == 64) {
            QSqlQuery q(m_data.ADOConnection());
            q.prepare(QStringLiteral("SELECT \"Id\", \"Attachments\" FROM \"EMails\" WHERE \"Message Digest\" = ?"));
            q.addBindValue(key);
            // On a failed query the folder is left in place for a later run.
            if (!q.exec()) {
                m_station.AddLogbookEntry(QStringLiteral("EMail Receive: ") + name
                                              + QStringLiteral(" left by a stopped run waits for the next receive [")
                                              + q.lastError().text() + u']',
                                          MailConnection::kLogCategory);
                continue;
            }
            if (q.next()) {
                id = q.value(0).toLongLong();
                // The destination is the folder of the row's first Attachments entry, the same
                // folder that SaveEMailInMessage computed.
                const QString first = MailText::attachmentEntries(q.value(1).toString()).value(0);
                if (!first.isEmpty())
                    folder = QFileInfo(first).absolutePath();
            }
        }
        // A row found with no Attachments entry leaves folder empty and also falls through to
        // removal.
        if (id != 0 && !folder.isEmpty()) {
            const bool placed = fileAway(info.absoluteFilePath(), folder);
            m_station.AddLogbookEntry(
                QStringLiteral("EMail Receive: the attachments of email [Id: ") + QString::number(id)
                    + (placed ? QStringLiteral("] that a stopped run had set aside were put in ")
                              : QStringLiteral("] that a stopped run had set aside could not be put in "))
                    + folder,
                MailConnection::kLogCategory);
            tidied += placed ? 1 : 0;
            continue;
        }
        // No row holds the message: the run stopped before it was stored, and the next
        // retrieval stores it whole.
        const bool removed = QDir(info.absoluteFilePath()).removeRecursively();
        m_station.AddLogbookEntry(QStringLiteral("EMail Receive: the attachments of a message that a stopped run had "
                                                 "not stored ")
                                      + (removed ? QStringLiteral("were removed [")
                                                 : QStringLiteral("could not be removed ["))
                                      + name + u']',
                                  MailConnection::kLogCategory);
        tidied += removed ? 1 : 0;
    }
    return tidied;
}
