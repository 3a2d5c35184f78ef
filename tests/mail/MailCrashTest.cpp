// The mail runs stopped by kill -9 at each of their steps: the office driver runs a receive or a
// send as the program runs it and kills itself (SIGKILL) when the run reaches the step; the next
// run of the same station must leave the mailbox, the rows and the attachments as one run without
// a stop would, and must send no mail twice unless the operator says so. Real servers on
// 127.0.0.1: dovecot's POP3 and python3-aiosmtpd.

#include "MailRig.h"
#include "MailServers.h"

#include "mail/MailClaims.h"

#include <QDirIterator>
#include <QProcess>

using Answer = Dialogs::Answer;

namespace {

QByteArray message(const QString &from, const QString &subject, const QList<std::pair<QString, QByteArray>> &files)
{
    QByteArray m = "From: " + from.toUtf8() + "\r\nTo: office@club.example\r\nSubject: " + subject.toUtf8()
                   + "\r\nMessage-ID: <" + subject.toUtf8()
                   + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
                     "--XYZ\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the files.\r\n";
    for (const auto &[name, content] : files)
        m += "--XYZ\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\""
             + name.toUtf8() + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + content.toBase64() + "\r\n";
    return m + "--XYZ--\r\n";
}

}  // namespace

class MailCrashTest : public MailRig {
protected:
    void SetUp() override
    {
        MailRig::SetUp();
        ASSERT_TRUE(save.isValid());
        setup(QStringLiteral("Default Save Data Path"), save.path());
        setup(QStringLiteral("EMail Security"), 0);
    }
    QString attachments() const { return save.path() + QStringLiteral("/Attachments"); }

    // The driver's run of the club; true when it ended by itself, false when it was killed.
    bool drive(const QString &run, const QString &killAt = {})
    {
        QProcess driver;
        driver.setWorkingDirectory(folder.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        driver.setProcessEnvironment(env);
        driver.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{run};
        if (!killAt.isEmpty())
            arguments << killAt;
        driver.start(QStringLiteral(TESSORAN_OFFICE_DRIVER), arguments);
        EXPECT_TRUE(finishedInTime(driver)) << run.toStdString();
        output += QString::fromLocal8Bit(driver.readAll());
        return driver.exitStatus() == QProcess::NormalExit;
    }
    // Every folder and file under the attachments folder, as paths within it.
    QStringList underAttachments() const
    {
        QStringList found;
        QDirIterator it(attachments(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(attachments()).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    QTemporaryDir save;
    QString output;  // what the driver said
};

TEST_F(MailCrashTest, AReceiveKilledAtEachStepLeavesEveryMessageStoredOnceAndWhole)
{
    const QString why = Dovecot::missing();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QByteArray pdf(3000, 'p');
    for (const char *step : {"retrieved", "set aside", "written", "stored", "filed", "deleted"}) {
        SCOPED_TRACE(step);
        output.clear();
        club->exec(QStringLiteral("DELETE FROM \"EMails\""));
        QDir(attachments()).removeRecursively();
        Dovecot pop;
        ASSERT_TRUE(pop.start(QStringLiteral("club"), QStringLiteral("Pop-Secret-9"))) << pop.log().toStdString();
        setup(QStringLiteral("POP Server"), QStringLiteral("127.0.0.1"));
        setup(QStringLiteral("POP Port"), pop.port);
        setup(QStringLiteral("Email User Name"), QStringLiteral("club"));
        setup(QStringLiteral("Email User Password"), QStringLiteral("Pop-Secret-9"));
        pop.deliver(message(QStringLiteral("susan.brown@example.org"), QStringLiteral("forms"),
                            {{QStringLiteral("form.pdf"), pdf}, {QStringLiteral("form.pdf"), "second"}}));
        pop.deliver(message(QStringLiteral("a@x.example"), QStringLiteral("second"), {}));
        pop.deliver(message(QStringLiteral("b@x.example"), QStringLiteral("third"), {}));

        EXPECT_FALSE(drive(QStringLiteral("mail-receive"), QString::fromLatin1(step))) << output.toStdString();
        EXPECT_TRUE(drive(QStringLiteral("mail-receive"))) << output.toStdString();

        EXPECT_EQ(pop.messageCount(), 0);
        const QList<QVariantList> rows = [this] {
            QList<QVariantList> out;
            QSqlQuery q(club->db());
            q.exec(QStringLiteral("SELECT \"Id\", \"Subject\", \"Message Digest\", \"Attachments\" FROM \"EMails\" "
                                  "ORDER BY \"Subject\""));
            while (q.next())
                out << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3)};
            return out;
        }();
        QStringList subjects;
        QStringList digests;
        for (const QVariantList &row : rows) {
            subjects << row[1].toString();
            digests << row[2].toString();
        }
        EXPECT_EQ(subjects, (QStringList{"forms", "second", "third"}));
        digests.removeDuplicates();
        EXPECT_EQ(digests.size(), 3);
        for (const QString &digest : digests)
            EXPECT_EQ(digest.size(), 64);
        // The message with files: both in its own folder, whole, and nothing else anywhere.
        ASSERT_FALSE(rows.isEmpty());
        const QStringList files = rows[0][3].toString().split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(files.size(), 2);
        const QList<QByteArray> contents{pdf, "second"};
        QStringList expected;
        for (int i = 0; i < 2; ++i) {
            QFile f(files[i]);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << files[i].toStdString();
            EXPECT_EQ(f.readAll(), contents[i]);
            expected << QDir(attachments()).relativeFilePath(files[i]);
        }
        expected << QFileInfo(expected[0]).path();
        expected.sort();
        EXPECT_EQ(underAttachments(), expected);
    }
}

TEST_F(MailCrashTest, ASendKilledAtEachStepSendsNoMailTwiceUnlessTheOperatorSaysSo)
{
    const QString why = SmtpSink::missing();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    setup(QStringLiteral("SMTP Server"), QStringLiteral("127.0.0.1"));
    struct Case {
        const char *step;
        int firstDelivered;  // times the first mail reached the server
        bool firstHeld;      // it may have been sent: held for the operator
    };
    // (Killed once it was claimed, the first mail may have been on its way: it is held too.)
    const std::vector<Case> cases = {{"stamped", 1, false}, {"claimed", 0, true}, {"accepted", 1, true}};
    SmtpSink smtp;
    qint64 first = 0;
    qint64 second = 0;
    const auto deliveries = [&smtp](const QString &to) {
        int n = 0;
        for (const SmtpSink::Message &m : smtp.messages())
            n += m.to.contains(to) ? 1 : 0;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        output.clear();
        club->exec(QStringLiteral("DELETE FROM \"EMails\""));
        ASSERT_TRUE(smtp.start());
        setup(QStringLiteral("SMTP Port"), smtp.port);
        first = queued(QStringLiteral("a@x.example"), QStringLiteral("one"), QStringLiteral("c"));
        second = queued(QStringLiteral("b@x.example"), QStringLiteral("two"), QStringLiteral("c"));

        EXPECT_FALSE(drive(QStringLiteral("mail-send"), QString::fromLatin1(c.step))) << output.toStdString();
        // The next run of that station: the driver answers No when asked to send a mail again.
        EXPECT_TRUE(drive(QStringLiteral("mail-send"))) << output.toStdString();

        EXPECT_EQ(deliveries(QStringLiteral("a@x.example")), c.firstDelivered);
        EXPECT_EQ(deliveries(QStringLiteral("b@x.example")), 1);
        EXPECT_EQ(mailValue(first, QStringLiteral("Sent")).isNull(), c.firstHeld);
        EXPECT_EQ(mailValue(first, QStringLiteral("Sending Since")).isNull(), !c.firstHeld);
        EXPECT_EQ(
            mailValue(first, QStringLiteral("Progress")).toString().contains(QStringLiteral("may have been sent")),
            c.firstHeld);
        EXPECT_FALSE(mailValue(second, QStringLiteral("Sent")).isNull());
        EXPECT_EQ(mailRows(QStringLiteral("\"Sending Station\" IS NOT NULL")), 0);
    }

    // The mail the server had taken is sent again once the operator says so, and only then.
    openStation();
    dialogs.answers = {Answer::Yes, Answer::Yes};
    sender->SendBtnClick();
    EXPECT_EQ(deliveries(QStringLiteral("a@x.example")), 2);
    EXPECT_FALSE(mailValue(first, QStringLiteral("Sent")).isNull());
    EXPECT_EQ(deliveries(QStringLiteral("b@x.example")), 1);
}
