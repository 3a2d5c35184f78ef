#include "mail/MailSender.h"

#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/Station.h"
#include "mail/MailConnection.h"
#include "mail/MailMime.h"
#include "mail/MailQueue.h"
#include "mail/MailText.h"
#include "mail/MailTransport.h"
#include "platform/OffThread.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

const QString MailSender::kNothingWaiting = QStringLiteral("There are no emails waiting to be sent");
const QString MailSender::kQuestion = QStringLiteral("Are you sure you wish to send all outstanding emails?");

namespace {
QString field(Dataset &d, const char *name)
{
    return d.fieldByName(QString::fromLatin1(name)).asString();
}
} // namespace

MailSender::MailSender(Station &station, SData &data, MailQueue &queue, MailConnection &connection, MailRunView &view)
    : m_station(station), m_data(data), m_queue(queue), m_connection(connection), m_view(view)
{
}

void MailSender::SendBtnClick()
{
    if (m_running)
        return;
    Station &st = m_station;
    const TParameters &p = st.parameters;

    // The waiting rows, in "Id" order.
    QList<qint64> waiting;
    {
        QSqlQuery q(m_data.ADOConnection());
        q.prepare(QStringLiteral("SELECT \"Id\" FROM \"EMails\" WHERE \"Sent\" IS NULL ORDER BY \"Id\""));
        if (q.exec())
            while (q.next())
                waiting << q.value(0).toLongLong();
    }
    if (waiting.isEmpty()) {
        st.dialogs().information(kNothingWaiting);
        return;
    }
    m_view.setProgress(0, int(waiting.size()));
    if (!st.dialogs().confirm(kQuestion))
        return;
    const QString test = p.EMailTestAddress.trimmed();
    if (!test.isEmpty()
        && !st.dialogs().confirm(QStringLiteral("The email test address is set: the waiting emails will all be sent to [")
                                 + test + QStringLiteral("] only and then marked as sent. Do you wish to continue?")))
        return;
    if (m_connection.DialConnection() == MailConnection::Failed)
        return;

    const FlagHeld running(m_running);
    m_cancel = false;
    st.AddLogbookEntry(QStringLiteral("EMail Start: send all outstanding mails"), MailConnection::kLogCategory);
    m_view.clearMemo();
    m_view.showPanel(true);

    SmtpClient smtp(smtpServer(p), &m_cancel);
    MailResult connected;
    runOffThread([&] { connected = smtp.connect(); }, &m_cancel);
    if (!connected.ok()) {
        m_view.addLine(QStringLiteral("ERROR: ") + connected.error);
        st.AddLogbookEntry(QStringLiteral("EMail SMTP: failed to connect"), MailConnection::kLogCategory);
        m_connection.DialHangUp();
        m_view.showPanel(false);
        return;
    }
    QDir().mkpath(QDir(m_queue.saveFolder()).filePath(QStringLiteral("Attachments")));

    Dataset rows(m_data.ADOConnection(), QStringLiteral("EMails"));
    rows.setTableDef(*SchemaCatalogue::table(QStringLiteral("EMails")));
    rows.open();
    int tried = 0;
    int sent = 0;
    int position = 0;
    for (const qint64 id : waiting) {
        if (m_cancel)
            break;
        if (!rows.locate(QStringLiteral("Id"), id) || !rows.fieldByName(QStringLiteral("Sent")).isNull())
            continue;   // sent or removed meanwhile
        if (p.MaxEMailsPerBatch > 0 && tried >= p.MaxEMailsPerBatch) {
            st.dialogs().information(QStringLiteral("Maximum number of emails per session [") +
                                     QString::number(p.MaxEMailsPerBatch) +
                                     QStringLiteral("] have been exceeded - the remaining emails must be sent in another session."));
            break;
        }
        ++tried;
        m_view.setProgress(++position, int(waiting.size()));
        const QString idText = QString::number(id);
        m_view.addLine(QStringLiteral("Sending email [Id: ") + idText + u']');
        try {
            const QString toAddress = field(rows, "To Address");
            const QString recipients = test.isEmpty() ? toAddress : test;
            const QString from = field(rows, "From Address").trimmed();
            const QString subject = field(rows, "Subject");
            if (MailText::hasLineBreak(recipients) || MailText::hasLineBreak(from) || MailText::hasLineBreak(subject)) {
                m_view.addLine(QStringLiteral("ERROR: email [Id: ") + idText +
                               QStringLiteral("] not sent - an address or the subject contains a line break"));
                continue;
            }
            QString body = field(rows, "Contents");
            const int memberNo = rows.fieldByName(QStringLiteral("Mem_No")).asInt();
            if (memberNo != 0)
                if (const auto member = m_queue.memberByNumber(memberNo))
                    body = m_queue.MemoToContents(body, *member);

            // Every attachment must be there; a mail is never sent without one of its files.
            const QStringList attachments = MailText::attachmentEntries(field(rows, "Attachments"));
            QString missing;
            for (const QString &entry : attachments)
                if (!QFileInfo(entry).isFile()) {
                    missing = entry;
                    break;
                }
            if (!attachments.isEmpty() && !missing.isNull()) {
                st.dialogs().information(QStringLiteral("Unable to find attachment [") + missing +
                                         QStringLiteral("] for email Id: ") + idText);
                continue;
            }

            const QStringList batches = MailText::ParseAddresses(recipients, p.MaxAddressPerMail);
            const QStringList everyone = MailText::addressList(recipients);
            if (everyone.isEmpty()) {
                m_view.addLine(QStringLiteral("ERROR: email [Id: ") + idText + QStringLiteral("] has no address"));
                continue;
            }
            MailMime::Outgoing mail;
            mail.from = from;
            // One recipient sees his own address; many are blind copies of each other.
            mail.to = everyone.size() == 1 ? everyone.first() : QString();
            mail.subject = subject;
            mail.body = body;
            mail.attachments = attachments;
            mail.messageIdDomain = from.section(u'@', 1);

            int accepted = 0;
            QString error;
            runOffThread([&] {
                const QByteArray message = MailMime::build(mail);
                for (const QString &batch : batches) {
                    const QStringList to = MailText::addressList(batch);
                    if (to.isEmpty()) {
                        ++accepted;
                        continue;
                    }
                    const MailResult r = smtp.send(from, to, message);
                    if (!r.ok()) {
                        error = r.error;
                        return;
                    }
                    ++accepted;
                }
            }, &m_cancel);

            rows.edit();
            QString progress = field(rows, "Progress");
            if (accepted == batches.size()) {
                progress += m_queue.progressLine(QStringLiteral("Sent successfully"));
                rows.fieldByName(QStringLiteral("Progress")).setAsString(progress);
                rows.fieldByName(QStringLiteral("Sent")).setAsDateTime(st.clock().now());
                rows.post();
                ++sent;
                continue;
            }
            m_view.addLine(QStringLiteral("ERROR: email [Id: ") + idText + QStringLiteral("] ") + error);
            if (accepted > 0 && test.isEmpty()) {
                // The batches already accepted are not sent again: the row keeps the others.
                QStringList done;
                QStringList rest;
                for (int b = 0; b < batches.size(); ++b)
                    (b < accepted ? done : rest) << MailText::addressList(batches.at(b));
                progress += m_queue.progressLine(QStringLiteral("Sent to ") + done.join(u';'));
                rows.fieldByName(QStringLiteral("Progress")).setAsString(progress);
                rows.fieldByName(QStringLiteral("To Address")).setAsString(rest.join(u';'));
                rows.post();
            } else {
                rows.cancel();
            }
        } catch (const Abort &) {
            if (rows.state() != Dataset::State::Browse)
                rows.cancel();
        } catch (const std::exception &e) {
            if (rows.state() != Dataset::State::Browse)
                rows.cancel();
            m_view.addLine(QStringLiteral("ERROR: email [Id: ") + idText + QStringLiteral("] ") + QString::fromUtf8(e.what()));
        }
    }
    rows.close();

    runOffThread([&] { smtp.disconnect(); }, &m_cancel);
    m_connection.finishRun(m_data, m_view,
                           QStringLiteral("EMail End: send [") + QString::number(sent) +
                               QStringLiteral("] all outstanding mails"));
}
