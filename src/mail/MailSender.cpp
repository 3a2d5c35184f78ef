/*
 * Sends every waiting EMails row through the club's SMTP server and writes each one's "Sent"
 * stamp. SendBtnClick reads the waiting Ids, asks the operator what to do about interrupted mails,
 * and writes any stamps left from earlier runs. Each remaining mail is then claimed with
 * MailClaims and its row is read after the claim. The message is built and sent batch by batch off
 * the interface thread. Once every batch is accepted, writeStamp writes the stamp. Stamps that
 * cannot be written stay in m_unstamped across runs, and those Ids are skipped on later runs
 * rather than sent again.
 */
#include "mail/MailSender.h"

#include "database/DatabaseError.h"
#include "database/OwnConnection.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "mail/MailClaims.h"
#include "mail/MailConnection.h"
#include "mail/MailMime.h"
#include "mail/MailQueue.h"
#include "mail/MailText.h"
#include "mail/MailTransport.h"
#include "platform/OffThread.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <optional>
#include <vector>

const QString MailSender::kNothingWaiting = QStringLiteral("There are no emails waiting to be sent");
const QString MailSender::kQuestion = QStringLiteral("Are you sure you wish to send all outstanding emails?");
const QString MailSender::kSentLine = QStringLiteral("Sent successfully");
// Example: 1 gives "1 email was sent."; 4 gives "4 emails were sent.".
QString MailSender::AllSent(qsizetype sent)
{
    return sent == 1 ? QStringLiteral("1 email was sent.") : QStringLiteral("%1 emails were sent.").arg(sent);
}

// Example: sent 3, waiting 5 gives "3 of the 5 waiting emails were sent; ...". `problems` is
// appended as it is, so callers start it with a line break.
QString MailSender::SomeSent(qsizetype sent, qsizetype waiting, const QString &problems)
{
    return QStringLiteral("%1 of the %2 waiting emails %3 sent; the others stay waiting for the next \"Send\".%4")
        .arg(sent)
        .arg(waiting)
        .arg(sent == 1 ? QStringLiteral("was") : QStringLiteral("were"), problems);
}
const QString MailSender::kNotConnected =
    QStringLiteral("The mail server could not be reached - no email was sent: %1");
const QString MailSender::kSendHeldQuestion =
    QStringLiteral("%1 email(s) may have been sent already: their sending was interrupted before they were marked "
                   "as sent [Id: %2]. Their members may have them. Do you wish to send them again?");
const QString MailSender::kHeldLine =
    QStringLiteral("Email [Id: %1] may have been sent already - it is sent again only when you say so at the next "
                   "\"Send\"");

namespace {

// A mail this run has claimed: given back when the work on it ends without a stamp, whichever
// way it ends.
class ClaimHeld {
public:
    // The claim starts open; the destructor releases it unless delivered() or giveBack() closed it
    // first.
    ClaimHeld(MailClaims &claims, qint64 id) : m_claims(claims), m_id(id) {}
    ~ClaimHeld()
    {
        if (m_open) {
            try {
                // Exceptions are swallowed here because a destructor may run during unwinding from
                // another exception, where a second throw would end the program.
                m_claims.release(m_id);
            } catch (const std::exception &) {
                // Left held: this station's next run takes it over.
            }
        }
    }
    ClaimHeld(const ClaimHeld &) = delete;
    ClaimHeld &operator=(const ClaimHeld &) = delete;

    // The mail was delivered: the claim stays until its stamp is written.
    void delivered() { m_open = false; }
    // Marks the claim closed before releasing it, so a throwing release is not tried a second time
    // by the destructor. progressLine and toAddress are passed through to MailClaims::release.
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

}  // namespace

const QString MailSender::kRoutineName = QStringLiteral("EMail send");

MailSender::MailSender(Station &station, SData &data, MailQueue &queue, MailConnection &connection, MailRunView &view)
    : m_station(station), m_data(data), m_queue(queue), m_connection(connection), m_view(view)
{
}

void MailSender::SendBtnClick()
{
    // Guards against a second run starting while one is already in progress.
    if (m_running)
        return;
    Station &st = m_station;
    const TParameters &p = st.parameters;

    // The waiting rows, in "Id" order.
    QList<qint64> waiting;
    {
        QSqlQuery q(m_data.ADOConnection());
        q.prepare(QStringLiteral("SELECT \"Id\" FROM \"EMails\" WHERE \"Sent\" IS NULL ORDER BY \"Id\""));
        // A failed query leaves the list empty, so it is reported as "nothing waiting".
        if (q.exec())
            while (q.next())
                waiting << q.value(0).toLongLong();
    }
    if (waiting.isEmpty()) {
        st.dialogs().information(kNothingWaiting);
        return;
    }
    // The progress bar's range is set before the question, so the operator sees how many mails are
    // waiting.
    m_view.setProgress(0, int(waiting.size()));
    if (!st.dialogs().confirm(kQuestion))
        return;
    // When a test address is set, every mail goes only to that address (see recipients below), and
    // each row is still stamped sent.
    const QString test = p.EMailTestAddress.trimmed();
    if (!test.isEmpty()
        && !st.dialogs().confirm(
            QStringLiteral("The email test address is set: the waiting emails will all be sent to [") + test
            + QStringLiteral("] only and then marked as sent. Do you wish to continue?")))
        return;
    // Mails whose sending was interrupted may be out already: sent again only at the operator's word.
    MailClaims claims(st, m_queue, m_data.ADOConnection());
    QStringList problems;  // told when the run ends (the panel goes with it)
    QString notLookedAt;   // why they could not be looked for before the run
    {
        QList<qint64> delivered;
        // Passes the Ids this station delivered but has not yet stamped to holdInterrupted,
        // together with the ones it returns as held.
        for (const auto &[id, stamp] : m_unstamped)
            delivered << id;
        QList<qint64> held;
        try {
            held = claims.holdInterrupted(delivered);
        } catch (const DatabaseError &e) {
            // An unreachable database does not stop the run; only the note is kept. Any other
            // database fault ends the run before anything is sent.
            if (!e.databaseUnavailable()) {
                st.dialogs().error(SomeSent(0, waiting.size(), u'\n' + SData::errorText(e)));
                return;
            }
            // Held one by one as the run meets them (MailClaims::take), once the database takes
            // the write.
            notLookedAt = QStringLiteral("The emails whose sending was interrupted are held as the run meets them - "
                                         "the database cannot be written now [")
                          + SData::errorText(e) + u']';
        }
        QStringList ids;
        for (const qint64 id : held)
            ids << QString::number(id);
        if (!held.isEmpty()
            && st.dialogs().confirm(kSendHeldQuestion.arg(held.size()).arg(ids.join(QStringLiteral(", "))))) {
            // On the operator's Yes, each held mail is released for sending. A failure on one Id
            // is recorded and the rest still go ahead.
            for (const qint64 id : held) {
                try {
                    claims.sendAgain(id);
                } catch (const std::exception &e) {
                    problems << QStringLiteral("ERROR: email [Id: ") + QString::number(id) + QStringLiteral("] ")
                                    + QString::fromUtf8(e.what());
                }
            }
        } else {
            // On No, held mails are taken out of this run, so the final count compares sent mails
            // against the reduced number.
            for (const qint64 id : held) {
                waiting.removeAll(id);
                problems << kHeldLine.arg(id);
            }
        }
        // Reached when every waiting mail was held and the operator declined to resend them.
        if (waiting.isEmpty()) {
            st.dialogs().information(kNothingWaiting);
            return;
        }
    }
    if (m_connection.DialConnection() == MailConnection::Failed)
        return;
    // The run is a routine at work; the program's close stops it after the transfer in hand.
    const RoutineAtWork work(st, kRoutineName, [this] { cancel(); });
    if (!work.begun())
        return;

    m_running = true;
    // Resets m_running on every return from here on, including early ones.
    const auto ended = qScopeGuard([this] { m_running = false; });
    m_cancel = false;
    st.AddLogbookEntry(QStringLiteral("EMail Start: send all outstanding mails"), MailConnection::kLogCategory);
    m_view.clearMemo();
    m_view.showPanel(true);
    if (!notLookedAt.isEmpty())
        m_view.addLine(notLookedAt);

    SmtpClient smtp(smtpServer(p), &m_cancel);
    MailResult connected;
    // Connects off the interface thread; m_cancel lets the wait be abandoned.
    runOffThread([&] { connected = smtp.connect(); }, &m_cancel);
    if (!connected.ok()) {
        m_view.addLine(QStringLiteral("ERROR: ") + connected.error);
        st.AddLogbookEntry(QStringLiteral("EMail SMTP: failed to connect"), MailConnection::kLogCategory);
        m_connection.DialHangUp();
        m_view.showPanel(false);
        st.dialogs().warning(kNotConnected.arg(connected.error));
        return;
    }
    // Creates the Attachments folder under the queue's save folder if it does not exist yet.
    QDir().mkpath(QDir(m_queue.saveFolder()).filePath(QStringLiteral("Attachments")));

    // The stamps an earlier run could not write go first; their mails are not sent again.
    std::vector<qint64> earlier;
    // The Ids are copied first because writeStamp erases entries from m_unstamped while this loop
    // runs.
    for (const auto &[id, stamp] : m_unstamped)
        earlier.push_back(id);
    for (const qint64 id : earlier) {
        if (m_cancel)
            break;
        const QString idText = QString::number(id);
        switch (writeStamp(id)) {
        case Stamped::Written:
            m_view.addLine(QStringLiteral("Email [Id: ") + idText + QStringLiteral("] marked as sent"));
            break;
        case Stamped::Lost:
            m_view.addLine(
                QStringLiteral("ERROR: email [Id: ") + idText
                + QStringLiteral("] was sent, but meanwhile it was removed or taken over by another station"));
            break;
        case Stamped::Waits:
            // The stamp still cannot be written; the entry stays in m_unstamped for the next run.
            break;
        }
    }

    int tried = 0;
    int sent = 0;
    int position = 0;
    for (const qint64 id : waiting) {
        if (m_cancel)
            break;
        // A mail whose earlier stamp write still waits was delivered already, so it is never sent
        // again.
        if (m_unstamped.count(id))
            continue;  // delivered; its stamp waits for the database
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
        // Gone and Held mails are not listed in problems. They still count in waiting, so a run
        // that skipped them ends with the SomeSent warning.
        if (claim.outcome == MailClaims::Outcome::Gone)
            continue;  // sent or removed meanwhile
        if (claim.outcome == MailClaims::Outcome::Held) {
            m_view.addLine(QStringLiteral("Email [Id: ") + idText + QStringLiteral("] is being sent by ")
                           + claim.station);
            continue;
        }
        if (claim.outcome == MailClaims::Outcome::MaybeSent) {
            // Found interrupted while this run went on (another station's claim grew stale).
            m_view.addLine(kHeldLine.arg(id));
            problems << kHeldLine.arg(id);
            continue;
        }
        // The mail is this run's from here until it is stamped or given back.
        ClaimHeld held(claims, id);
        m_hooks.ReachedStep(QStringLiteral("claimed"), id);
        // The limit is checked after the claim, so the mail is handed back before stopping. tried
        // counts attempts, not successes. With a limit of 50, the 51st claimed mail is given back
        // and the run ends.
        if (p.MaxEMailsPerBatch > 0 && tried >= p.MaxEMailsPerBatch) {
            held.giveBack();
            st.dialogs().information(
                QStringLiteral("Maximum number of emails per session [") + QString::number(p.MaxEMailsPerBatch)
                + QStringLiteral("] have been exceeded - the remaining emails must be sent in another session."));
            break;
        }
        ++tried;
        m_view.setProgress(++position, int(waiting.size()));
        m_view.addLine(QStringLiteral("Sending email [Id: ") + idText + u']');
        try {
            // The row as it is stored now that it is held.
            QSqlQuery row(m_data.ADOConnection());
            // The row is read only after the claim, so the values sent are the ones stored now,
            // not those seen when the waiting list was built.
            row.prepare(QStringLiteral("SELECT \"To Address\", \"From Address\", \"Subject\", \"Contents\", "
                                       "\"Mem_No\", \"Attachments\" FROM \"EMails\" WHERE \"Id\" = ?"));
            row.addBindValue(id);
            if (!row.exec())
                throw DatabaseError(QStringLiteral("The email cannot be read"), row);
            // The row vanished after the claim; the destructor releases the claim.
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
            // A line break in an address or the subject could inject extra header lines, so such a
            // mail is skipped (and stays claimed only until the destructor runs).
            if (MailText::hasLineBreak(recipients) || MailText::hasLineBreak(from) || MailText::hasLineBreak(subject)) {
                m_view.addLine(QStringLiteral("ERROR: email [Id: ") + idText
                               + QStringLiteral("] not sent - an address or the subject contains a line break"));
                continue;
            }
            // A member number of 0, or one with no member found, leaves the body unmerged.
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
            // The first missing file stops the mail; no partial set of attachments is ever sent.
            if (!attachments.isEmpty() && !missing.isNull()) {
                st.dialogs().information(QStringLiteral("Unable to find attachment [") + missing
                                         + QStringLiteral("] for email Id: ") + idText);
                continue;
            }

            const QStringList batches = MailText::ParseAddresses(recipients, p.MaxAddressPerMail);
            const QStringList everyone = MailText::addressList(recipients);
            // An empty address list is counted as a failure and recorded among the problems.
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
            // The part after '@' of the sender; an address without '@' gives an empty domain.
            mail.messageIdDomain = from.section(u'@', 1);

            int accepted = 0;
            QString error;
            runOffThread(
                [&] {
                    // One message is built and reused for every batch; batches differ only in
                    // their envelope recipients.
                    const QByteArray message = MailMime::build(mail);
                    for (const QString &batch : batches) {
                        const QStringList to = MailText::addressList(batch);
                        if (to.isEmpty()) {
                            // A batch with no addresses counts as accepted, so accepted ==
                            // batches.size() still holds when every real batch went through.
                            ++accepted;
                            continue;
                        }
                        // The first refused batch ends the sending; accepted then counts only the
                        // batches before it.
                        const MailResult r = smtp.send(from, to, message);
                        if (!r.ok()) {
                            error = r.error;
                            return;
                        }
                        ++accepted;
                    }
                },
                &m_cancel);

            // All batches accepted: the stamp is recorded in m_unstamped before it is written, so
            // a failed write never leads to a resend.
            if (accepted == batches.size()) {
                // Closes the claim without releasing it; it stays this station's until the stamp
                // is written.
                held.delivered();
                m_unstamped[id] = {st.clock().now().days(), m_queue.progressLine(kSentLine)};
                m_hooks.ReachedStep(QStringLiteral("accepted"), id);
                switch (writeStamp(id)) {
                case Stamped::Written:
                    ++sent;
                    m_hooks.ReachedStep(QStringLiteral("stamped"), id);
                    break;
                case Stamped::Lost:
                    failed(QStringLiteral("was sent, but meanwhile it was removed or taken over by another station"));
                    break;
                case Stamped::Waits:
                    // Delivered: counted as sent; the end of the run says its mark is still to come.
                    ++sent;
                    problems << QStringLiteral("Email [Id: ") + idText
                                    + QStringLiteral("] was sent - it is marked as sent at the next \"Send\"");
                    break;
                }
                continue;
            }
            // A cancelled run can reach here with an empty error.
            failed(error);
            // Example: three batches with the third refused gives accepted 2. done gets the
            // addresses of batches 0 and 1, rest those of batch 2, and the row is released with
            // the rest as its new "To Address". Under a test address the destructor releases the
            // row unchanged instead.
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

    // Disconnects off the interface thread as well, so a slow server does not freeze the
    // interface.
    runOffThread([&] { smtp.disconnect(); }, &m_cancel);
    m_connection.finishRun(m_data, m_view,
                           QStringLiteral("EMail End: send [") + QString::number(sent)
                               + QStringLiteral("] all outstanding mails"));
    // Only the first ten problem lines are shown; the panel keeps every line.
    if (sent == waiting.size() && problems.isEmpty())
        st.dialogs().information(AllSent(sent));
    else
        st.dialogs().warning(
            SomeSent(sent, waiting.size(), problems.isEmpty() ? QString() : u'\n' + problems.mid(0, 10).join(u'\n')));
}

MailSender::Stamped MailSender::writeStamp(qint64 id)
{
    // Copied, because m_unstamped.erase below would otherwise destroy the stamp while it is still
    // in use.
    const Stamp stamp = m_unstamped.at(id);
    const DatabaseLocation location = m_data.location();
    const QString idText = QString::number(id);
    int pauseMs = kFirstStampPauseMs;
    bool told = false;
    for (;;) {
        std::optional<bool> written;  // empty: not written
        QString error;
        bool passing = false;
        runOffThread(
            [&] {
                try {
                    // Each try opens its own connection to the courts database, so the write does
                    // not touch the connection used on the interface thread.
                    const OwnConnection own(location, DatabaseLocation::Which::Courts);
                    MailClaims claims(m_station, m_queue, own.db());
                    // An empty optional means the write failed. Otherwise it holds markSent's
                    // result, where false means the claim was no longer this station's.
                    written = claims.markSent(id, stamp.sentAt, stamp.progressLine);
                } catch (const DatabaseError &e) {
                    error = SData::errorText(e);
                    passing = e.databaseUnavailable();
                }
            },
            &m_cancel);
        if (written) {
            // Written and Lost both drop the stamp: there is nothing left to retry.
            m_unstamped.erase(id);
            return *written ? Stamped::Written : Stamped::Lost;
        }
        // The "waits for the database" line is shown only on the first failed try, not on every
        // retry.
        if (!told) {
            told = true;
            m_view.addLine(QStringLiteral("Email [Id: ") + idText
                           + QStringLiteral("] was sent - it is marked as sent once the database takes the write [")
                           + error + u']');
        }
        // A fault that does not pass by itself, or a run cancelled: the next run tries again.
        if (!passing || m_cancel)
            return Stamped::Waits;
        // The pause happens only when the station provides a wait function; without one the
        // retries follow each other at once.
        if (m_station.waitMilliSec)
            m_station.waitMilliSec(pauseMs);
        // Pauses run 250, 500, 1000, 2000, 4000 ms, then stay at 8000 ms until the write succeeds,
        // the run is cancelled, or a fault that does not pass by itself occurs.
        pauseMs = std::min(2 * pauseMs, kLongestStampPauseMs);
    }
}
