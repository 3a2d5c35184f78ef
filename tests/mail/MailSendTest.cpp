// The send run against a real SMTP server (python3-aiosmtpd on 127.0.0.1, started by each test).

#include "MailRig.h"
#include "MailServers.h"

#include "mail/MailClaims.h"
#include "mail/MailMime.h"

#include <QTemporaryDir>
#include <QTimer>

using Answer = Dialogs::Answer;

// Each test drives the station's send run against a local SMTP sink, writes queued rows straight
// into the club database, and judges the result from four places: what the sink received, the
// EMails rows read back raw, the logbook lines, and the dialogs and panel lines.
class MailSendTest : public MailRig {
protected:
    void SetUp() override
    {
        // A non-empty reason from SmtpSink::missing skips the test before MailRig::SetUp opens the
        // raw club connection, so a machine without the server reports a skip rather than a
        // failure.
        const QString why = SmtpSink::missing();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        MailRig::SetUp();
        // The host and a security setting of 0 go into the club's setup before any station opens,
        // so the station's configuration picks them up when it starts.
        setup(QStringLiteral("SMTP Server"), QStringLiteral("127.0.0.1"));
        setup(QStringLiteral("EMail Security"), 0);
    }
    // The sink's port is known only once it has started, so it is written to setup afterwards;
    // tests that start it a second time expect messages() to hold only what the new server took.
    void startServer(const QStringList &options = {})
    {
        ASSERT_TRUE(smtp.start(options));
        setup(QStringLiteral("SMTP Port"), smtp.port);
        // Before openStation the data module is still null and start() will load the setup anyway;
        // after it, reload() is the only way the running station sees the new port.
        if (data)
            reload();
    }
    // "Send" answered Yes (and the test-address question too).
    void send()
    {
        // The answers are used in order: first the send confirmation, then the test-address
        // question.
        dialogs.answers = {Answer::Yes, Answer::Yes};
        sender->SendBtnClick();
    }
    SmtpSink smtp;
};

TEST_F(MailSendTest, BatchesGoAsBlindCopiesAndTheRowIsStampedOnce)
{
    // With three addresses per mail, the seven-address row splits into 3 + 3 + 1 SMTP messages,
    // and Adams's row adds one, so four are expected.
    setup(QStringLiteral("Max Address per Mail"), 3);
    openStation();
    startServer();
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven << QStringLiteral("member%1@example.org").arg(i);
    // A row with member number 0, its recipients joined by ';'.
    const qint64 group = queued(seven.join(u';'), QStringLiteral("Club night"), QStringLiteral("Friday at 7."));
    const qint64 single = queued(QStringLiteral("peter.adams@example.org"), QStringLiteral("Your booking"),
                                 QStringLiteral("Dear <<First>>, your PIN <<S_Code>> stays secret."), kAdams);
    send();

    const QList<SmtpSink::Message> got = smtp.messages();
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].to, (QStringList{"member1@example.org", "member2@example.org", "member3@example.org"}));
    EXPECT_EQ(got[1].to, (QStringList{"member4@example.org", "member5@example.org", "member6@example.org"}));
    EXPECT_EQ(got[2].to, QStringList{"member7@example.org"});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].from, QStringLiteral("office@club.example"));
        // No member sees another member's address.
        for (const QString &a : seven)
            EXPECT_FALSE(got[i].data.contains(a.toUtf8())) << a.toStdString();
        const MailMime::Received m = MailMime::parse(got[i].data);
        EXPECT_EQ(m.subject, QStringLiteral("Club night"));
        EXPECT_EQ(m.text.trimmed(), QStringLiteral("Friday at 7."));
    }
    // One member's mail: his own address in "To", the merge filled, the PIN never.
    EXPECT_EQ(got[3].to, QStringList{"peter.adams@example.org"});
    const MailMime::Received m = MailMime::parse(got[3].data);
    EXPECT_EQ(m.to, QStringLiteral("peter.adams@example.org"));
    EXPECT_EQ(m.fromAddress, QStringLiteral("office@club.example"));
    EXPECT_EQ(m.text.trimmed(), QStringLiteral("Dear Peter, your PIN ???? stays secret."));

    for (qint64 id : {group, single}) {
        // The clock never moves here, so the Sent stamp equals its current days value; the group
        // row gets one stamp although it went out in three messages.
        EXPECT_DOUBLE_EQ(mailValue(id, QStringLiteral("Sent")).toDouble(), clock.now().days());
        // The Progress text ends with the clock's fixed time, written day/month/year, and the
        // success note.
        EXPECT_TRUE(mailValue(id, QStringLiteral("Progress"))
                        .toString()
                        .endsWith(QStringLiteral("09/12/2025 12:00:00: Sent successfully\n")));
    }
    // The logbook counts rows, not SMTP messages: [2] although four messages went out.
    EXPECT_EQ(mailLog(),
              (QStringList{"EMail Start: send all outstanding mails", "EMail End: send [2] all outstanding mails"}));
    // The panel gets one line per row, not one per batch.
    EXPECT_EQ(view.all, (QStringList{"Sending email [Id: " + QString::number(group) + "]",
                                     "Sending email [Id: " + QString::number(single) + "]"}));
    // The panel is hidden once the run ends.
    EXPECT_FALSE(view.shown);
    // The panel is gone; the run says how it ended.
    EXPECT_EQ(dialogs.texts().last(), MailSender::AllSent(2));

    // A second run finds nothing waiting and sends nothing again.
    log.clear();
    // Clearing the recorded dialogs makes texts() hold only the second run's messages.
    dialogs.shown.clear();
    send();
    // The count is still four: a stamped row is never picked up again.
    EXPECT_EQ(smtp.messages().size(), 4);
    EXPECT_EQ(dialogs.texts(), QStringList{"There are no emails waiting to be sent"});
    EXPECT_TRUE(mailLog().isEmpty());
}

TEST_F(MailSendTest, AttachmentsArriveByteForByteAndAMissingOneHoldsItsMail)
{
    openStation();
    startServer();
    QTemporaryDir files;
    QByteArray binary;
    // The pattern runs through every byte value, because 7 and 256 share no factor, and it is
    // large enough to test a long binary attachment.
    for (int i = 0; i < 70000; ++i)
        binary.append(char(i * 7 % 256));
    const QString pdf = files.filePath(QStringLiteral("Invoice-10001.pdf"));
    const QString text = files.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(binary);
        QFile t(text);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        // CRLF, a bare LF, a line that starts with a dot (which SMTP dot-stuffing must carry
        // through) and a last line without an ending all have to come back unchanged.
        t.write("line one\r\n.line with a dot\nlast");
    }
    const QString missing = files.filePath(QStringLiteral("deleted.pdf"));
    // The Attachments column holds newline-separated paths with a trailing newline; this row names
    // a file that does not exist.
    const qint64 held = queued(QStringLiteral("a@x.example"), QStringLiteral("held"), QStringLiteral("c"), 0,
                               pdf + u'\n' + missing + u'\n');
    const qint64 ok = queued(QStringLiteral("b@x.example"), QStringLiteral("with files"), QStringLiteral("c"), 0,
                             pdf + u'\n' + text + u'\n');
    send();

    // The held row is reported by a dialog naming both the path and the row Id, and it stays
    // unstamped while the other row still goes.
    EXPECT_TRUE(
        dialogs.texts().contains("Unable to find attachment [" + missing + "] for email Id: " + QString::number(held)));
    EXPECT_TRUE(mailValue(held, QStringLiteral("Sent")).isNull());
    EXPECT_FALSE(mailValue(ok, QStringLiteral("Sent")).isNull());
    const QList<SmtpSink::Message> got = smtp.messages();
    // Only one message reaches the server: nothing at all is sent for the held row.
    ASSERT_EQ(got.size(), 1);
    const MailMime::Received m = MailMime::parse(got[0].data);
    ASSERT_EQ(m.attachments.size(), 2);
    EXPECT_EQ(m.attachments[0].fileName, QStringLiteral("Invoice-10001.pdf"));
    EXPECT_EQ(m.attachments[0].data, binary);
    EXPECT_EQ(m.attachments[1].fileName, QStringLiteral("notes.txt"));
    // The text file's bytes come back exactly, so no line ending was rewritten.
    EXPECT_EQ(m.attachments[1].data, QByteArray("line one\r\n.line with a dot\nlast"));
    // Only the row that went counts towards the logbook total.
    EXPECT_EQ(mailLog().last(), QStringLiteral("EMail End: send [1] all outstanding mails"));
}

TEST_F(MailSendTest, TheTestAddressTakesEveryMailAfterItsQuestion)
{
    setup(QStringLiteral("EMail Test Address"), QStringLiteral("tester@club.example"));
    openStation();
    startServer();
    const qint64 a =
        queued(QStringLiteral("a@x.example;b@x.example;c@x.example"), QStringLiteral("s"), QStringLiteral("c"));
    const qint64 b =
        queued(QStringLiteral("peter.adams@example.org"), QStringLiteral("s"), QStringLiteral("c"), kAdams);

    // No to the test-address question: nothing happens.
    dialogs.answers = {Answer::Yes, Answer::No};
    // The answers are Yes to "Send" and No to the test-address question.
    sender->SendBtnClick();
    // The last dialog is the question, and it names the test address.
    EXPECT_TRUE(dialogs.texts().last().contains(QStringLiteral("tester@club.example")));
    // Saying No stops the run before it starts: no message is sent and no logbook line is written.
    EXPECT_TRUE(smtp.messages().isEmpty());
    EXPECT_TRUE(mailLog().isEmpty());

    // This time the test-address question is answered Yes.
    send();
    const QList<SmtpSink::Message> got = smtp.messages();
    ASSERT_EQ(got.size(), 2);
    for (const SmtpSink::Message &m : got) {
        // Every message goes to the tester alone, and no original recipient appears anywhere in
        // its data.
        EXPECT_EQ(m.to, QStringList{"tester@club.example"});
        EXPECT_FALSE(m.data.contains("x.example"));
    }
    // Rows delivered to the test address still count as sent and are stamped.
    EXPECT_FALSE(mailValue(a, QStringLiteral("Sent")).isNull());
    EXPECT_FALSE(mailValue(b, QStringLiteral("Sent")).isNull());
}

TEST_F(MailSendTest, TheLimitPerRunLeavesTheRestWaiting)
{
    // With at most two mails per run and five rows waiting, two go, three stay unsent, and the run
    // says why.
    setup(QStringLiteral("Max eMails per Batch"), 2);
    openStation();
    startServer();
    for (int i = 0; i < 5; ++i)
        queued(QStringLiteral("m%1@x.example").arg(i), QStringLiteral("s"), QStringLiteral("c"));
    send();
    EXPECT_EQ(smtp.messages().size(), 2);
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral(
        "Maximum number of emails per session [2] have been exceeded - the remaining emails must be sent in another session.")));
    EXPECT_EQ(mailRows(QStringLiteral("\"Sent\" IS NULL")), 3);
    // The rest is free for the next run, here or at another station.
    EXPECT_EQ(mailRows(QStringLiteral("\"Sending Station\" IS NOT NULL")), 0);
    EXPECT_EQ(mailLog().last(), QStringLiteral("EMail End: send [2] all outstanding mails"));
}

TEST_F(MailSendTest, TwoStationsSendingAtOnceDeliverEachMailOnce)
{
    openStation();
    startServer();
    // A second, non-master station opens the same club folder.
    MailStation other(clock, folder.path(), QStringLiteral("OFFICE2"));
    ASSERT_TRUE(other.start());
    QList<qint64> ids;
    for (const char *to : {"a@x.example", "b@x.example", "c@x.example"})
        ids << queued(QString::fromLatin1(to), QStringLiteral("Club night"), QStringLiteral("Friday at 7."));

    // OFFICE2 presses "Send" while this station is at its first mail.
    bool pressed = false;
    // The callback fires on OFFICE1's first "Sending email" line and runs OFFICE2's whole send run
    // inside it; the pressed flag keeps later lines from starting it again.
    view.onLine = [&](const QString &line) {
        if (pressed || !line.startsWith(QStringLiteral("Sending email")))
            return;
        pressed = true;
        // With no test address set, OFFICE2 is asked only one question.
        other.dialogs.answers = {Answer::Yes};
        other.mail->sender().SendBtnClick();
    };
    send();
    ASSERT_TRUE(pressed);

    QStringList delivered;
    for (const SmtpSink::Message &m : smtp.messages())
        delivered << m.to;
    delivered.sort();
    // Between the two stations, each address is delivered exactly once.
    EXPECT_EQ(delivered, (QStringList{"a@x.example", "b@x.example", "c@x.example"}));
    // OFFICE2 saw that the row OFFICE1 was sending at that moment was claimed by OFFICE1.
    EXPECT_TRUE(other.view.all.contains(QStringLiteral("Email [Id: ") + QString::number(ids[0])
                                        + QStringLiteral("] is being sent by OFFICE1")));
    for (const qint64 id : ids) {
        EXPECT_FALSE(mailValue(id, QStringLiteral("Sent")).isNull());
        EXPECT_EQ(mailValue(id, QStringLiteral("Progress")).toString().count(QStringLiteral("Sent successfully")), 1);
    }
    // Every claim is released once both runs have finished.
    EXPECT_EQ(mailRows(QStringLiteral("\"Sending Station\" IS NOT NULL")), 0);
}

// A claim left behind by a run that stopped mid-send (the program killed after the server may
// have taken the mail): its own station holds the mail at once, another station once the claim is
// an hour old. A held mail may have been sent: it is shown so, and sent again only when the
// operator says so.
TEST_F(MailSendTest, AClaimLeftBehindIsHeldUntilTheOperatorSaysSendItAgain)
{
    openStation();
    startServer();
    const qint64 theirs = queued(QStringLiteral("a@x.example"), QStringLiteral("s"), QStringLiteral("c"));
    const qint64 ours = queued(QStringLiteral("b@x.example"), QStringLiteral("s"), QStringLiteral("c"));
    // Writes a claim directly with the current time, the way a run killed mid-send would leave it.
    const auto claimed = [this](qint64 id, const QString &station) {
        club->exec(QStringLiteral(
                       "UPDATE \"EMails\" SET \"Sending Station\" = ?, \"Sending Since\" = ? WHERE \"Id\" = ?"),
                   {station, clock.now().days(), id});
    };
    claimed(theirs, QStringLiteral("OFFICE2"));
    claimed(ours, QStringLiteral("OFFICE1"));
    // Refreshes the table so the station sees the raw writes, moves to the row, and reads its
    // state through MailQueue::stateOf.
    const auto state = [this](qint64 id) {
        data->EMailTable().refreshTable();
        EXPECT_TRUE(data->EMailTable().locate(QStringLiteral("Id"), id));
        return MailQueue::stateOf(data->EMailTable());
    };

    // The operator says No: nothing is sent; OFFICE2 may still be sending its own.
    dialogs.answers = {Answer::Yes, Answer::No};
    // The claim in OFFICE1's own name is held at once, and the operator is asked about it; the
    // answer is No.
    sender->SendBtnClick();
    EXPECT_TRUE(smtp.messages().isEmpty());
    // The question carries the count of held rows (1) and their Ids.
    EXPECT_TRUE(dialogs.texts().contains(MailSender::kSendHeldQuestion.arg(1).arg(ours)));
    // A held row is shown as MaybeSent, not as Waiting.
    EXPECT_EQ(state(ours), MailQueue::MailState::MaybeSent);
    // Progress records, at the clock's time, that OFFICE1's run was interrupted.
    EXPECT_TRUE(mailValue(ours, QStringLiteral("Progress"))
                    .toString()
                    .contains(QStringLiteral("09/12/2025 12:00:00: ")
                              + MailClaims::kInterrupted.arg(QStringLiteral("OFFICE1"))));
    EXPECT_TRUE(dialogs.texts().last().contains(MailSender::kHeldLine.arg(ours)));
    // OFFICE2's claim is still fresh, so its row stays Waiting and is passed over as being sent by
    // OFFICE2.
    EXPECT_EQ(state(theirs), MailQueue::MailState::Waiting);
    EXPECT_TRUE(view.all.contains(QStringLiteral("Email [Id: ") + QString::number(theirs)
                                  + QStringLiteral("] is being sent by OFFICE2")));
    // Asked again at the next run, until she answers.
    dialogs.answers = {Answer::Yes, Answer::No};
    // The question comes back at every run until the operator answers Yes.
    sender->SendBtnClick();
    EXPECT_TRUE(smtp.messages().isEmpty());

    // An hour on, OFFICE2's claim is held too; the operator says Yes: both go, once each.
    clock.advanceMs(61 * 60 * 1000);
    dialogs.answers = {Answer::Yes, Answer::Yes};
    sender->SendBtnClick();
    // Both Ids are listed in ascending order, joined by ", ".
    EXPECT_TRUE(dialogs.texts().contains(MailSender::kSendHeldQuestion.arg(2).arg(
        QString::number(theirs) + QStringLiteral(", ") + QString::number(ours))));
    QStringList delivered;
    for (const SmtpSink::Message &m : smtp.messages())
        delivered << m.to;
    delivered.sort();
    EXPECT_EQ(delivered, (QStringList{"a@x.example", "b@x.example"}));
    for (const qint64 id : {theirs, ours}) {
        EXPECT_EQ(state(id), MailQueue::MailState::Sent);
        const QString progress = mailValue(id, QStringLiteral("Progress")).toString();
        // 12:00:00 plus 61 minutes gives 13:01:00, the time written with the sent-again note.
        EXPECT_TRUE(progress.contains(QStringLiteral("13:01:00: ") + MailClaims::kSentAgain + QStringLiteral("\n")))
            << progress.toStdString();
        EXPECT_EQ(progress.count(QStringLiteral("Sent successfully")), 1);
    }
    // Both claim columns are cleared on every sent row.
    EXPECT_EQ(mailRows(QStringLiteral("\"Sending Station\" IS NOT NULL OR \"Sending Since\" IS NOT NULL")), 0);
}

// Another station holding the write lock when a mail has just been delivered: its stamp is
// tried again until it lands, and the mail is never sent again because of it, neither by this
// station's next run nor by another station meanwhile.
TEST_F(MailSendTest, ADeliveredMailWhoseStampIsHeldUpIsNeverSentAgain)
{
    openStation();
    startServer();
    MailStation other(clock, folder.path(), QStringLiteral("OFFICE2"));
    ASSERT_TRUE(other.start());
    const qint64 first = queued(QStringLiteral("a@x.example"), QStringLiteral("one"), QStringLiteral("c"));
    const qint64 second = queued(QStringLiteral("b@x.example"), QStringLiteral("two"), QStringLiteral("c"));
    const QString firstText = QString::number(first);
    // The prefix of the panel line written while a delivered mail's stamp waits for the database.
    const QString waits = QStringLiteral("Email [Id: ") + firstText
                          + QStringLiteral("] was sent - it is marked as sent once the database takes the write [");
    // Counts the received messages whose envelope includes the address.
    const auto deliveries = [this](const QString &to) {
        int n = 0;
        for (const SmtpSink::Message &m : smtp.messages())
            n += m.to.contains(to) ? 1 : 0;
        return n;
    };

    // The lock is taken while the first mail is on its way; the run is cancelled while its stamp
    // waits.
    view.onLine = [&](const QString &line) {
        // The write lock is taken once the first mail starts, so its stamp cannot be written; the
        // run is cancelled as soon as the waiting line appears.
        if (line == QStringLiteral("Sending email [Id: ") + firstText + u']')
            club->holdWriteLock();
        else if (line.startsWith(waits))
            sender->cancel();
    };
    send();
    EXPECT_EQ(deliveries(QStringLiteral("a@x.example")), 1);
    // The sender keeps the delivered but unstamped mail in memory.
    EXPECT_EQ(sender->unstamped(), 1);
    // The end of the run counts it as sent and says its mark is still to come.
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("1 of the 2 waiting emails was sent; the others stay waiting for the next \"Send\".")
                  + QStringLiteral("\nEmail [Id: ") + firstText
                  + QStringLiteral("] was sent - it is marked as sent at the next \"Send\""));
    // ROLLBACK ends the lock held by the raw connection.
    club->exec(QStringLiteral("ROLLBACK"));
    // The row is not marked as sent but still carries OFFICE1's claim, and that claim is what
    // keeps OFFICE2 from sending it again.
    EXPECT_TRUE(mailValue(first, QStringLiteral("Sent")).isNull());
    EXPECT_EQ(mailValue(first, QStringLiteral("Sending Station")).toString(), QStringLiteral("OFFICE1"));

    // Another station's run leaves it to this one and sends the rest.
    other.dialogs.answers = {Answer::Yes};
    // OFFICE2's run skips the claimed row and sends the second row, which the cancelled run never
    // reached.
    other.mail->sender().SendBtnClick();
    EXPECT_TRUE(other.view.all.contains(QStringLiteral("Email [Id: ") + firstText
                                        + QStringLiteral("] is being sent by OFFICE1")));
    EXPECT_EQ(deliveries(QStringLiteral("a@x.example")), 1);
    EXPECT_EQ(deliveries(QStringLiteral("b@x.example")), 1);

    // This station's next run writes the stamp, tried again while the lock is still held, and
    // sends nothing twice.
    club->holdWriteLock();
    // The lock is released only once the stamp has started waiting, so the write succeeds on a
    // later try within the same run.
    view.onLine = [&](const QString &line) {
        if (line.startsWith(waits))
            club->exec(QStringLiteral("ROLLBACK"));
    };
    send();
    // The stored stamp is written at the start of the next run, before anything is resent.
    EXPECT_TRUE(view.all.contains(QStringLiteral("Email [Id: ") + firstText + QStringLiteral("] marked as sent")));
    EXPECT_EQ(sender->unstamped(), 0);
    EXPECT_EQ(smtp.messages().size(), 2);
    EXPECT_FALSE(mailValue(first, QStringLiteral("Sent")).isNull());
    EXPECT_FALSE(mailValue(second, QStringLiteral("Sent")).isNull());
    const QString progress = mailValue(first, QStringLiteral("Progress")).toString();
    EXPECT_EQ(progress.count(QStringLiteral("Sent successfully")), 1) << progress.toStdString();
    // A stamp written late is not mistaken for an interrupted claim.
    EXPECT_FALSE(progress.contains(QStringLiteral("interrupted")));
    EXPECT_EQ(mailRows(QStringLiteral("\"Sending Station\" IS NOT NULL")), 0);
}

TEST_F(MailSendTest, ARefusedBatchIsResentAloneOnTheNextRun)
{
    // Two addresses per mail split the four addresses into a;b and c;d, and the server refuses c.
    setup(QStringLiteral("Max Address per Mail"), 2);
    openStation();
    startServer({QStringLiteral("--reject"), QStringLiteral("c@x.example")});
    const qint64 id = queued(QStringLiteral("a@x.example;b@x.example;c@x.example;d@x.example"), QStringLiteral("s"),
                             QStringLiteral("c"));
    const qint64 other = queued(QStringLiteral("e@x.example"), QStringLiteral("s"), QStringLiteral("c"));
    send();
    // The two messages are the a;b batch and row e.
    ASSERT_EQ(smtp.messages().size(), 2);
    EXPECT_TRUE(mailValue(id, QStringLiteral("Sent")).isNull());
    // To Address is cut down to the refused batch, so the next run does not send to a and b again.
    EXPECT_EQ(mailValue(id, QStringLiteral("To Address")).toString(), QStringLiteral("c@x.example;d@x.example"));
    // Progress records the batch that did go out.
    EXPECT_TRUE(mailValue(id, QStringLiteral("Progress"))
                    .toString()
                    .contains(QStringLiteral(": Sent to a@x.example;b@x.example\n")));
    EXPECT_FALSE(mailValue(other, QStringLiteral("Sent")).isNull());
    EXPECT_EQ(mailLog().last(), QStringLiteral("EMail End: send [1] all outstanding mails"));
    // The refused batch gives exactly one error line in the panel.
    const QStringList errors = view.all.filter(QStringLiteral("ERROR: email [Id: ") + QString::number(id));
    ASSERT_EQ(errors.size(), 1);
    // What went wrong is told when the run ends, not only in the panel that goes with it.
    EXPECT_EQ(dialogs.shown.back().kind, Dialogs::Kind::Warning);
    EXPECT_EQ(dialogs.texts().last(), MailSender::SomeSent(1, 2, u'\n' + errors.first()));

    // The server takes the address again: only the rest goes.
    startServer();
    send();
    const QList<SmtpSink::Message> got = smtp.messages();
    ASSERT_EQ(got.size(), 1);
    // Only the remaining batch is sent.
    EXPECT_EQ(got[0].to, (QStringList{"c@x.example", "d@x.example"}));
    EXPECT_FALSE(mailValue(id, QStringLiteral("Sent")).isNull());
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("1 email was sent."));
}

TEST_F(MailSendTest, ADroppedConnectionLeavesTheMailWaiting)
{
    openStation();
    startServer({QStringLiteral("--drop-after"), QStringLiteral("1")});
    const qint64 first = queued(QStringLiteral("a@x.example"), QStringLiteral("one"), QStringLiteral("c"));
    const qint64 second = queued(QStringLiteral("b@x.example"), QStringLiteral("two"), QStringLiteral("c"));
    send();
    // The mail delivered before the connection dropped is stamped; the next one stays waiting.
    EXPECT_FALSE(mailValue(first, QStringLiteral("Sent")).isNull());
    EXPECT_TRUE(mailValue(second, QStringLiteral("Sent")).isNull());
    EXPECT_EQ(mailLog().last(), QStringLiteral("EMail End: send [1] all outstanding mails"));
    // The second run sends only the mail that was still waiting.
    startServer();
    send();
    ASSERT_EQ(smtp.messages().size(), 1);
    EXPECT_EQ(MailMime::parse(smtp.messages()[0].data).subject, QStringLiteral("two"));
    EXPECT_FALSE(mailValue(second, QStringLiteral("Sent")).isNull());
}

TEST_F(MailSendTest, NoConnectionSendsNothing)
{
    // TLS required: the plain server is refused before any password could go in clear.
    setup(QStringLiteral("EMail Security"), 2);
    setup(QStringLiteral("Email User Name"), QStringLiteral("club"));
    setup(QStringLiteral("Email User Password"), QStringLiteral("Secret-4711"));
    openStation();
    startServer({QStringLiteral("--auth"), QStringLiteral("club:Secret-4711")});
    const qint64 id = queued(QStringLiteral("a@x.example"), QStringLiteral("s"), QStringLiteral("c"));
    send();
    EXPECT_TRUE(smtp.messages().isEmpty());
    EXPECT_TRUE(mailValue(id, QStringLiteral("Sent")).isNull());
    // The logbook records the failed connection and no end line, because the run stopped there.
    EXPECT_EQ(mailLog(), (QStringList{"EMail Start: send all outstanding mails", "EMail SMTP: failed to connect"}));
    ASSERT_FALSE(view.all.isEmpty());
    // The panel's first line is the error.
    EXPECT_TRUE(view.all.first().startsWith(QStringLiteral("ERROR: ")));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, Dialogs::Kind::Warning);
    // The warning starts with the not-connected text, here with an empty argument.
    EXPECT_TRUE(dialogs.texts().last().startsWith(MailSender::kNotConnected.arg(QString())));
    // The password appears in no logbook line, panel line or dialog text.
    for (const LogLine &l : log)
        EXPECT_FALSE(l.text.contains(QStringLiteral("Secret-4711")));
    for (const QString &l : view.all + dialogs.texts())
        EXPECT_FALSE(l.contains(QStringLiteral("Secret-4711")));
}

TEST_F(MailSendTest, LogsInWhenTheServerAsks)
{
    setup(QStringLiteral("Email User Name"), QStringLiteral("club"));
    setup(QStringLiteral("Email User Password"), QStringLiteral("Secret-4711"));
    openStation();
    startServer({QStringLiteral("--auth"), QStringLiteral("club:Secret-4711")});
    queued(QStringLiteral("a@x.example"), QStringLiteral("s"), QStringLiteral("c"));
    send();
    EXPECT_EQ(smtp.messages().size(), 1);

    // A wrong password: nothing sent, the row waits.
    setup(QStringLiteral("Email User Password"), QStringLiteral("wrong"));
    // reload() makes the running station read the changed password.
    reload();
    const qint64 id = queued(QStringLiteral("b@x.example"), QStringLiteral("s"), QStringLiteral("c"));
    send();
    // The failed login adds no message, and the new row stays unsent.
    EXPECT_EQ(smtp.messages().size(), 1);
    EXPECT_TRUE(mailValue(id, QStringLiteral("Sent")).isNull());
}

TEST_F(MailSendTest, TheEventLoopRunsOnWhileMailIsSent)
{
    openStation();
    startServer();
    for (int i = 0; i < 3; ++i)
        queued(QStringLiteral("m%1@x.example").arg(i), QStringLiteral("s"), QStringLiteral("c"));
    // A timer of the interface thread, as the monitoring loop's: it fires while the run works.
    int ticks = 0;
    // A zero-interval timer fires only while events are being processed, so a non-zero tick count
    // shows the run kept the event loop going.
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&ticks] { ++ticks; });
    loop.start(0);
    send();
    loop.stop();
    EXPECT_EQ(smtp.messages().size(), 3);
    EXPECT_GT(ticks, 0);
    // Cancel from the panel ends the run: the rest waits.
    for (int i = 0; i < 3; ++i)
        queued(QStringLiteral("n%1@x.example").arg(i), QStringLiteral("s"), QStringLiteral("c"));
    // The callback cancels at every "Sending email" line.
    view.onLine = [this](const QString &line) {
        if (line.startsWith(QStringLiteral("Sending email")))
            sender->cancel();
    };
    send();
    // Three messages came from the first run, so the cancelled run may add at most one.
    EXPECT_LE(smtp.messages().size(), 4);
    // At least two of the three new rows stay unsent.
    EXPECT_GE(mailRows(QStringLiteral("\"Sent\" IS NULL")), 2);
}
