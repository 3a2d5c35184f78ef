#include "mail/MailSender.h"

#include "database/DatabaseError.h"
#include "database/SData.h"
#include "database/Station.h"
#include "mail/MailClaims.h"
#include "mail/MailConnection.h"
#include "mail/MailMime.h"
#include "mail/MailQueue.h"
#include "mail/MailText.h"
#include "mail/MailTransport.h"
#include "platform/OffThread.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

const QString MailSender::kNothingWaiting = QStringLiteral("There are no emails waiting to be sent");
const QString MailSender::kQuestion = QStringLiteral("Are you sure you wish to send all outstanding emails?");
const QString MailSender::kAllSent = QStringLiteral("%1 emails were sent.");
const QString MailSender::kSomeSent =
    QStringLiteral("%1 of the %2 waiting emails were sent; the others stay waiting for the next \"Send\".%3");
const QString MailSender::kNotConnected =
    QStringLiteral("The mail server could not be reached - no email was sent: %1");

namespace {

// A mail this run has claimed: given back when the work on it ends without a stamp, whichever
// way it ends.
class ClaimHeld {
public:
    ClaimHeld(MailClaims &claims, qint64 id) : m_claims(claims), m_id(id) {}
    ~ClaimHeld()
    {
        if (m_open) {
            try {
                m_claims.release(m_id);
            } catch (const std::exception &) {
                // Left held: this station's next run takes it over.
            }
        }
    }
    ClaimHeld(const ClaimHeld &) = delete;
    ClaimHeld &operator=(const ClaimHeld &) = delete;

    // The mail was delivered. A stamp that fails leaves the claim in place, so the mail is sent
    // again only as an interrupted one, with a note in its journal.
    bool markSent()
    {
        m_open = false;
        return m_claims.markSent(m_id);
    }
    void giveBack(const QString &progressLine = {}, const std::optional<QString> &toAddress = {})
    {
        m_open = false;
        m_claims.release(m_id, progressLine, toAddress);
    }

private:
    MailClaims &m_claims;
    qint64 m_id;
    bool m_open = true;
};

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
        st.dialogs().warning(kNotConnected.arg(connected.error));
        return;
    }
    QDir().mkpath(QDir(m_queue.saveFolder()).filePath(QStringLiteral("Attachments")));

    MailClaims claims(st, m_queue, m_data.ADOConnection());
    int tried = 0;
    int sent = 0;
    int position = 0;
    QStringList problems;   // told when the run ends (the panel goes with it)
    for (const qint64 id : waiting) {
        if (m_cancel)
            break;
        const QString idText = QString::number(id);
        const auto failed = [&](const QString &what) {
            const QString line = QStringLiteral("ERROR: email [Id: ") + idText + QStringLiteral("] ") + what;
            m_view.addLine(line);
            problems << line;
        };
        MailClaims::Claim claim;
        try {
            claim = claims.take(id);
        } catch (const std::exception &e) {
            failed(QString::fromUtf8(e.what()));
            continue;
        }
        if (claim.outcome == MailClaims::Outcome::Gone)
            continue;   // sent or removed meanwhile
        if (claim.outcome == MailClaims::Outcome::Held) {
            m_view.addLine(QStringLiteral("Email [Id: ") + idText + QStringLiteral("] is being sent by ") + claim.station);
            continue;
        }
        // The mail is this run's from here until it is stamped or given back.
        ClaimHeld held(claims, id);
        if (p.MaxEMailsPerBatch > 0 && tried >= p.MaxEMailsPerBatch) {
            held.giveBack();
            st.dialogs().information(QStringLiteral("Maximum number of emails per session [") +
                                     QString::number(p.MaxEMailsPerBatch) +
                                     QStringLiteral("] have been exceeded - the remaining emails must be sent in another session."));
            break;
        }
        ++tried;
        m_view.setProgress(++position, int(waiting.size()));
        m_view.addLine(QStringLiteral("Sending email [Id: ") + idText + u']');
        try {
            // The row as it is stored now that it is held.
            QSqlQuery row(m_data.ADOConnection());
            row.prepare(QStringLiteral("SELECT \"To Address\", \"From Address\", \"Subject\", \"Contents\", "
                                       "\"Mem_No\", \"Attachments\" FROM \"EMails\" WHERE \"Id\" = ?"));
            row.addBindValue(id);
            if (!row.exec())
                throw DatabaseError(QStringLiteral("The email cannot be read"), row);
            if (!row.next())
                continue;
            const QString toAddress = row.value(0).toString();
            const QString recipients = test.isEmpty() ? toAddress : test;
            const QString from = row.value(1).toString().trimmed();
            const QString subject = row.value(2).toString();
            QString body = row.value(3).toString();
            const int memberNo = row.value(4).toInt();
            const QString attachmentText = row.value(5).toString();
            row.finish();
            if (MailText::hasLineBreak(recipients) || MailText::hasLineBreak(from) || MailText::hasLineBreak(subject)) {
                m_view.addLine(QStringLiteral("ERROR: email [Id: ") + idText +
                               QStringLiteral("] not sent - an address or the subject contains a line break"));
                continue;
            }
            if (memberNo != 0)
                if (const auto member = m_queue.memberByNumber(memberNo))
                    body = m_queue.MemoToContents(body, *member);

            // Every attachment must be there; a mail is never sent without one of its files.
            const QStringList attachments = MailText::attachmentEntries(attachmentText);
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
                failed(QStringLiteral("has no address"));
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

            if (accepted == batches.size()) {
                bool stamped = false;
                try {
                    stamped = held.markSent();
                } catch (const std::exception &e) {
                    failed(QStringLiteral("was sent, but could not be marked as sent: ") + QString::fromUtf8(e.what()));
                    continue;
                }
                if (stamped)
                    ++sent;
                else
                    failed(QStringLiteral("was sent, but meanwhile it was removed or taken over by another station"));
                continue;
            }
            failed(error);
            if (accepted > 0 && test.isEmpty()) {
                // The batches already accepted are not sent again: the row keeps the others.
                QStringList done;
                QStringList rest;
                for (int b = 0; b < batches.size(); ++b)
                    (b < accepted ? done : rest) << MailText::addressList(batches.at(b));
                held.giveBack(m_queue.progressLine(QStringLiteral("Sent to ") + done.join(u';')), rest.join(u';'));
            }
        } catch (const Abort &) {
        } catch (const std::exception &e) {
            failed(QString::fromUtf8(e.what()));
        }
    }

    runOffThread([&] { smtp.disconnect(); }, &m_cancel);
    m_connection.finishRun(m_data, m_view,
                           QStringLiteral("EMail End: send [") + QString::number(sent) +
                               QStringLiteral("] all outstanding mails"));
    if (sent == waiting.size() && problems.isEmpty())
        st.dialogs().information(kAllSent.arg(sent));
    else
        st.dialogs().warning(kSomeSent.arg(sent).arg(waiting.size()).arg(
            problems.isEmpty() ? QString() : u'\n' + problems.mid(0, 10).join(u'\n')));
}
