// The receive run against a real POP3 server (dovecot on 127.0.0.1, started by each test with a
// configuration and a Maildir of its own).

#include "MailRig.h"
#include "MailServers.h"

#include <QDirIterator>
#include <QTimer>

using Answer = Dialogs::Answer;

namespace {

// plainMessage builds a single-part text message with CRLF line ends, a fixed Date header and the
// given Message-ID in angle brackets, encoded as UTF-8.
QByteArray plainMessage(const QString &from, const QString &subject, const QString &body, const QString &id)
{
    return (QStringLiteral("From: ") + from + QStringLiteral("\r\nTo: office@club.example\r\nSubject: ") + subject
            + QStringLiteral("\r\nMessage-ID: <") + id
            + QStringLiteral(">\r\nDate: Tue, 09 Dec 2025 10:00:00 +0000\r\n"
                             "MIME-Version: 1.0\r\nContent-Type: text/plain; "
                             "charset=utf-8\r\n\r\n")
            + body + QStringLiteral("\r\n"))
        .toUtf8();
}

// base64Lines cuts the Base64 text into 76-character lines, each ended by CRLF. For 5000 bytes,
// the 6668 characters make 87 full lines and one of 56.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

// A multipart message: a text part and attachments (name, content).
QByteArray multipartMessage(const QString &from, const QString &subject, const QString &text,
                            const QList<std::pair<QString, QByteArray>> &files, const QString &id)
{
    // The header names two recipients, separated by a comma, and the boundary XYZ. The text part
    // comes first.
    QByteArray m = "From: " + from.toUtf8() + "\r\nTo: office@club.example, secretary@club.example\r\nSubject: "
                   + subject.toUtf8() + "\r\nMessage-ID: <" + id.toUtf8()
                   + ">\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
                     "--XYZ\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                   + text.toUtf8() + "\r\n";
    // Each file becomes a Base64 attachment part whose filename is copied unchanged, so a name
    // with "../" reaches the receiver as sent.
    for (const auto &[name, content] : files)
        m += "--XYZ\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\""
             + name.toUtf8() + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(content);
    // The closing boundary ends the multipart body.
    m += "--XYZ--\r\n";
    return m;
}

}  // namespace

class MailReceiveTest : public MailRig {
protected:
    // SetUp skips the test before MailRig::SetUp when no POP3 server is available, so no rig is
    // built for a skipped test.
    void SetUp() override
    {
        const QString why = Dovecot::missing();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        MailRig::SetUp();
        ASSERT_TRUE(pop.start(QStringLiteral("club"), QStringLiteral("Pop-Secret-9"))) << pop.log().toStdString();
        setup(QStringLiteral("POP Server"), QStringLiteral("127.0.0.1"));
        setup(QStringLiteral("POP Port"), pop.port);
        setup(QStringLiteral("Email User Name"), QStringLiteral("club"));
        setup(QStringLiteral("Email User Password"), QStringLiteral("Pop-Secret-9"));
        setup(QStringLiteral("EMail Security"), 0);
        // The save path goes to a temporary folder, so received attachments land under it and are
        // removed with it.
        setup(QStringLiteral("Default Save Data Path"), save.path());
    }
    // Received attachments go into this folder, one subfolder per mail.
    QString attachments() const { return save.path() + QStringLiteral("/Attachments"); }

    Dovecot pop;
    QTemporaryDir save;
};

TEST_F(MailReceiveTest, StoresEachMessageLinksItsMemberAndKeepsAttachmentsInItsFolder)
{
    openStation();
    QByteArray pdf;
    // 5000 bytes cycling through 0 to 250 give binary content longer than one Base64 line.
    for (int i = 0; i < 5000; ++i)
        pdf.append(char(i % 251));
    // The sender has a display name and a mixed-case address.
    pop.deliver(plainMessage(QStringLiteral("Peter Adams <Peter.ADAMS@Example.org>"), QStringLiteral("Court 2 light"),
                             QStringLiteral("The light flickers."), QStringLiteral("m1@example.org")));
    pop.deliver(multipartMessage(QStringLiteral("susan.brown@example.org"), QStringLiteral("Forms"),
                                 QStringLiteral("Two forms attached."),
                                 {{QStringLiteral("form.pdf"), pdf},
                                  {QStringLiteral("form.pdf"), QByteArray("second form")},
                                  {QStringLiteral("../../Courts.db"), QByteArray("not a database")}},
                                 QStringLiteral("m2@example.org")));
    // An unknown sender with a 300-character subject.
    pop.deliver(plainMessage(QStringLiteral("stranger@elsewhere.example"), QString(300, u'x'), QStringLiteral("Hello"),
                             QStringLiteral("m3@example.org")));
    ASSERT_EQ(pop.messageCount(), 3);

    // One run fetches, stores and deletes each message on the server.
    receiver->ReceiveEMailButtonClick();

    ASSERT_EQ(mailRows(QStringLiteral("\"Outgoing\" = 0")), 3) << pop.log().toStdString();
    EXPECT_EQ(pop.messageCount(), 0);
    const QStringList subjects = club->strings(QStringLiteral("SELECT \"Subject\" FROM \"EMails\" ORDER BY \"Id\""));
    EXPECT_EQ(subjects.value(0), QStringLiteral("Court 2 light"));
    EXPECT_EQ(subjects.value(2), QString(300, u'x'));  // kept whole
    const QVariantList ids = club->column(QStringLiteral("SELECT \"Id\" FROM \"EMails\" ORDER BY \"Id\""));
    const qint64 first = ids[0].toLongLong();
    const qint64 second = ids[1].toLongLong();
    const qint64 third = ids[2].toLongLong();

    // The sender's address in other letter case still names the member.
    EXPECT_EQ(mailValue(first, QStringLiteral("Mem_No")).toInt(), kAdams);
    // Brown is found from the bare sender address, and the unknown sender gets a null Mem_No.
    EXPECT_EQ(mailValue(second, QStringLiteral("Mem_No")).toInt(), kBrown);
    EXPECT_TRUE(mailValue(third, QStringLiteral("Mem_No")).isNull());
    EXPECT_TRUE(mailValue(first, QStringLiteral("From Address"))
                    .toString()
                    .contains(QStringLiteral("Peter.ADAMS@Example.org")));
    EXPECT_EQ(mailValue(first, QStringLiteral("Contents")).toString().trimmed(), QStringLiteral("The light flickers."));
    EXPECT_EQ(mailValue(second, QStringLiteral("Contents")).toString().trimmed(),
              QStringLiteral("Two forms attached."));
    // The comma-separated To header is stored with semicolons, the same form outgoing group mails
    // use.
    EXPECT_EQ(mailValue(second, QStringLiteral("To Address")).toString(),
              QStringLiteral("office@club.example;secretary@club.example"));
    EXPECT_EQ(mailValue(first, QStringLiteral("Progress")).toString(),
              QStringLiteral("09/12/2025 12:00:00: Received\n"));
    EXPECT_EQ(mailValue(first, QStringLiteral("Outgoing")).toInt(), 0);
    // For a received mail, Sent holds the time it was received.
    EXPECT_DOUBLE_EQ(mailValue(first, QStringLiteral("Sent")).toDouble(), clock.now().days());

    // Both files of one name survive, and no name leaves the mail's own folder.
    const QString own = attachments() + u'/' + QString::number(second) + QStringLiteral(" 09122025");
    // The mail's own folder is its Id plus the day's eight date digits. A second "form.pdf"
    // becomes "form (2).pdf", and "../../Courts.db" keeps only its file name.
    EXPECT_EQ(mailValue(second, QStringLiteral("Attachments")).toString(), own + QStringLiteral("/form.pdf\n") + own
                                                                               + QStringLiteral("/form (2).pdf\n") + own
                                                                               + QStringLiteral("/Courts.db\n"));
    QFile one(own + QStringLiteral("/form.pdf"));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    EXPECT_EQ(one.readAll(), pdf);
    QFile two(own + QStringLiteral("/form (2).pdf"));
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    EXPECT_EQ(two.readAll(), QByteArray("second form"));
    QStringList everything;
    QDirIterator it(save.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        everything << it.next();
    // Exactly three files exist anywhere under the save path: those in the mail's own folder.
    EXPECT_EQ(everything.size(), 3);
    EXPECT_FALSE(QFileInfo::exists(save.path() + QStringLiteral("/Courts.db")));
    QFile courts(folder.courtsFile());
    // With a club on PostgreSQL, no database file exists in the folder. Otherwise the file's
    // content must not be the attachment's.
    if (testOnPostgres()) {
        // The club is on the server: the folder has no database file for an attachment to replace.
        EXPECT_FALSE(courts.exists());
    } else {
        ASSERT_TRUE(courts.open(QIODevice::ReadOnly));
        EXPECT_FALSE(courts.readAll().startsWith("not a database"));
    }

    // The mail log has just a start line and an end line giving the count stored.
    EXPECT_EQ(mailLog(), (QStringList{"EMail Start: receive all outstanding mails",
                                      "EMail End: receive [3] messages from server"}));
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("3 messages were received."));
    // view.all keeps every progress text shown. The panel is hidden afterwards, and monitoring is
    // resumed.
    EXPECT_TRUE(view.all.contains(QStringLiteral("Retrieving Message: 3 of 3")));
    EXPECT_TRUE(view.all.contains(QStringLiteral("Delete Message: 3 of 3")));
    EXPECT_FALSE(view.shown);
    EXPECT_FALSE(station.monitoringSuspended);
}

TEST_F(MailReceiveTest, AMessageLeftOnTheServerIsStoredOnce)
{
    openStation();
    pop.deliver(plainMessage(QStringLiteral("peter.adams@example.org"), QStringLiteral("once"), QStringLiteral("a"),
                             QStringLiteral("once@example.org")));
    // The first run's deletions never take effect (here: the station runs the development
    // environment, which deletes only the club's own mail).
    receiver->hooks().IDELoaded = [] { return true; };
    // With the IDELoaded hook returning true, the run stores the message but leaves it on the
    // server.
    receiver->ReceiveEMailButtonClick();
    EXPECT_EQ(pop.messageCount(), 1);
    EXPECT_EQ(mailRows(), 1);
    receiver->hooks().IDELoaded = nullptr;
    // The second run finds the message already stored, adds no row, and deletes it from the
    // server.
    receiver->ReceiveEMailButtonClick();
    EXPECT_EQ(mailRows(), 1);
    EXPECT_EQ(pop.messageCount(), 0);
    EXPECT_TRUE(view.all.contains(QStringLiteral("Already stored: 1 of 1")));
}

TEST_F(MailReceiveTest, AnotherMessageWithAReusedMessageIdIsStoredToo)
{
    openStation();
    // A sender that gives every message the same identifier.
    pop.deliver(plainMessage(QStringLiteral("shop@elsewhere.example"), QStringLiteral("Order 1"),
                             QStringLiteral("First order."), QStringLiteral("same@elsewhere.example")));
    // Both messages share one Message-ID. The second is still stored, because the stored check
    // goes by content.
    pop.deliver(plainMessage(QStringLiteral("shop@elsewhere.example"), QStringLiteral("Order 2"),
                             QStringLiteral("Second order."), QStringLiteral("same@elsewhere.example")));
    receiver->ReceiveEMailButtonClick();
    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"Subject\" FROM \"EMails\" ORDER BY \"Id\"")),
              (QStringList{"Order 1", "Order 2"}));
    EXPECT_EQ(pop.messageCount(), 0);
    EXPECT_EQ(mailLog().last(), QStringLiteral("EMail End: receive [2] messages from server"));

    // The same message once more is known by its content, whatever its identifier, and goes.
    pop.deliver(plainMessage(QStringLiteral("shop@elsewhere.example"), QStringLiteral("Order 2"),
                             QStringLiteral("Second order."), QStringLiteral("same@elsewhere.example")));
    // A message identical in content is recognised as stored, deleted from the server and not
    // added.
    receiver->ReceiveEMailButtonClick();
    EXPECT_EQ(mailRows(), 2);
    EXPECT_EQ(pop.messageCount(), 0);
    EXPECT_TRUE(view.all.contains(QStringLiteral("Already stored: 1 of 1")));
}

// Two stations pressing "Receive" on one mailbox at the same time: a station that finds the
// message not yet stored, but another station's copy stored while it writes its own, keeps no
// second row and no second folder; the message is stored once.
TEST_F(MailReceiveTest, TwoStationsReceivingOneMailboxStoreAMessageOnce)
{
    openStation();
    MailStation other(clock, folder.path(), QStringLiteral("OFFICE2"));
    ASSERT_TRUE(other.start());
    const QByteArray message = multipartMessage(QStringLiteral("susan.brown@example.org"), QStringLiteral("entry form"),
                                                QStringLiteral("Attached."), {{QStringLiteral("form.pdf"), "pdf"}},
                                                QStringLiteral("form@example.org"));
    pop.deliver(message);
    // OFFICE2 stores it first (and leaves it on the server, as a run whose deletions have not
    // taken effect yet) ...
    other.mail->receiver().hooks().IDELoaded = [] { return true; };
    other.mail->receiver().ReceiveEMailButtonClick();
    ASSERT_EQ(mailRows(), 1);
    // The stored row carries a 64-character digest of the message.
    const QString digest = club->value(QStringLiteral("SELECT \"Message Digest\" FROM \"EMails\"")).toString();
    ASSERT_EQ(digest.size(), 64);
    // folders lists the per-mail subfolders, so a stray second folder would show.
    const auto folders = [this] { return QDir(attachments()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    ASSERT_EQ(folders().size(), 1);

    // ... while this station, which found it not stored yet, writes its own copy: refused by the
    // digest, or by the other station's lock, it leaves no row and no folder of its own, and a
    // write that could not go ahead is said, never passed over.
    EXPECT_EQ(receiver->SaveEMailInMessage(attachments(), MailMime::parse(message), QStringLiteral("form@example.org"),
                                           digest),
              0);
    // SaveEMailInMessage returned 0 because a row with that digest exists, and it left no row or
    // folder.
    EXPECT_EQ(mailRows(), 1);
    EXPECT_EQ(folders().size(), 1);
    // The test's own connection takes the write lock, as another station's write would.
    club->holdWriteLock();
    try {
        // A digest no row has passes the duplicate check, so only the lock can stop this write.
        receiver->SaveEMailInMessage(attachments(), MailMime::parse(message), QStringLiteral("form@example.org"),
                                     QString(64, u'0'));
        ADD_FAILURE() << "stored while another station held the write lock";
    } catch (const DatabaseError &e) {
        // The failure must surface as a DatabaseError that reports a lock, not as a quiet zero.
        EXPECT_TRUE(e.databaseLocked()) << e.message().toStdString();
    }
    // ROLLBACK releases the write lock held by the test connection.
    club->exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(mailRows(), 1);
    EXPECT_EQ(folders().size(), 1);

    // A run of its own finds it stored and takes it off the server.
    receiver->ReceiveEMailButtonClick();
    // A normal run finds the message stored, so the end line reports 0 stored.
    EXPECT_EQ(mailRows(), 1);
    EXPECT_EQ(pop.messageCount(), 0);
    EXPECT_TRUE(view.all.contains(QStringLiteral("Already stored: 1 of 1")));
    EXPECT_EQ(mailLog().last(), QStringLiteral("EMail End: receive [0] messages from server"));
}

TEST_F(MailReceiveTest, LongAttachmentNamesAreShortenedAndAMessageThatCannotBeStoredIsSkipped)
{
    openStation();
    // A 304-character name, with the extension kept at the end.
    const QString longPdf = QString(300, u'x') + QStringLiteral(".pdf");
    const QString longAccents = QString(200, QChar(0x00e9)) + QStringLiteral(".txt");  // 400 bytes of UTF-8
    pop.deliver(plainMessage(QStringLiteral("a@x.example"), QStringLiteral("first"), QStringLiteral("1"),
                             QStringLiteral("r1@x")));
    pop.deliver(multipartMessage(
        QStringLiteral("susan.brown@example.org"), QStringLiteral("long names"), QStringLiteral("Two files."),
        {{longPdf, QByteArray("the pdf")}, {longPdf, QByteArray("another pdf")}, {longAccents, QByteArray("the text")}},
        QStringLiteral("r2@x")));
    pop.deliver(plainMessage(QStringLiteral("a@x.example"), QStringLiteral("blocked"), QStringLiteral("3"),
                             QStringLiteral("r3@x")));
    pop.deliver(plainMessage(QStringLiteral("a@x.example"), QStringLiteral("last"), QStringLiteral("4"),
                             QStringLiteral("r4@x")));
    // refuseWrites makes any insert into EMails whose Subject is "blocked" fail as a failing disk.
    // The rule is named so allowWrites can remove it.
    club->refuseWrites(QStringLiteral("blocked_mail"), QStringLiteral("INSERT"), QStringLiteral("EMails"),
                       RawConnection::Fault::DiskFailing, QStringLiteral("NEW.\"Subject\" = 'blocked'"));

    // The run carries on past the failed message.
    receiver->ReceiveEMailButtonClick();

    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"Subject\" FROM \"EMails\" ORDER BY \"Id\"")),
              (QStringList{"first", "long names", "last"}));
    // The message that could not be stored stays on the server; the other three are deleted.
    EXPECT_EQ(pop.messageCount(), 1);  // the one that could not be stored waits on the server
    EXPECT_EQ(mailLog().last(), QStringLiteral("EMail End: receive [3] messages from server"));
    // Log number 6 names the failed message by its position, 3 of 4.
    EXPECT_TRUE(linesOf(log, 6).filter(QStringLiteral("EMail Receive: message 3 of 4 could not be stored")).size()
                == 1);
    ASSERT_FALSE(dialogs.shown.empty());
    // The skip is reported as a warning, not an error.
    EXPECT_EQ(dialogs.shown.back().kind, Dialogs::Kind::Warning);

    // Each file under a name the file system takes, its extension kept, its content whole.
    const QStringList files =
        mailValue(
            club->value(QStringLiteral("SELECT \"Id\" FROM \"EMails\" WHERE \"Subject\" = 'long names'")).toLongLong(),
            QStringLiteral("Attachments"))
            .toString()
            .split(u'\n', Qt::SkipEmptyParts);
    // All three attachments of the long-names mail were saved.
    ASSERT_EQ(files.size(), 3);
    // Each file keeps its extension, and the second of two equal names gets " (2)" before it.
    const QList<std::pair<QString, QByteArray>> expected = {{QStringLiteral(".pdf"), "the pdf"},
                                                            {QStringLiteral(" (2).pdf"), "another pdf"},
                                                            {QStringLiteral(".txt"), "the text"}};
    // Each name is cut to more than 240 and at most 255 bytes of UTF-8, counted in bytes. The
    // accented name cannot simply be cut by character count.
    for (int i = 0; i < 3; ++i) {
        const QString name = QFileInfo(files[i]).fileName();
        EXPECT_LE(name.toUtf8().size(), 255) << i;
        EXPECT_GT(name.toUtf8().size(), 240) << i;
        EXPECT_TRUE(name.endsWith(expected[i].first)) << name.toStdString();
        QFile f(files[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << files[i].toStdString();
        EXPECT_EQ(f.readAll(), expected[i].second);
    }

    // Once the database takes it, the next run stores the one left behind.
    club->allowWrites(QStringLiteral("blocked_mail"), QStringLiteral("EMails"));
    // With the refusal removed, the next run stores the one message left behind, and the end line
    // reports 1.
    receiver->ReceiveEMailButtonClick();
    EXPECT_EQ(mailRows(QStringLiteral("\"Subject\" = 'blocked'")), 1);
    EXPECT_EQ(pop.messageCount(), 0);
    EXPECT_EQ(mailLog().last(), QStringLiteral("EMail End: receive [1] messages from server"));
}

TEST_F(MailReceiveTest, AWrongPasswordStoresNothing)
{
    setup(QStringLiteral("Email User Password"), QStringLiteral("wrong"));
    openStation();
    pop.deliver(
        plainMessage(QStringLiteral("a@x.example"), QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("w@x")));
    // The login fails: nothing is stored and the message stays on the server.
    receiver->ReceiveEMailButtonClick();
    EXPECT_EQ(mailRows(), 0);
    EXPECT_EQ(pop.messageCount(), 1);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, Dialogs::Kind::Error);
    EXPECT_TRUE(dialogs.shown.back().text.startsWith(QStringLiteral("Error connecting to POP server! [Error: ")));
    // The error text must not contain the password that was sent.
    EXPECT_FALSE(dialogs.shown.back().text.contains(QStringLiteral("wrong")));
    EXPECT_EQ(mailLog(), QStringList{"EMail Start: receive all outstanding mails"});
    // Only the start line was logged, and the progress panel is hidden.
    EXPECT_FALSE(view.shown);
}

TEST_F(MailReceiveTest, AnEmptyMailbox)
{
    openStation();
    receiver->ReceiveEMailButtonClick();
    EXPECT_EQ(mailRows(), 0);
    // For an empty mailbox, the panel shows one line.
    EXPECT_EQ(view.all, QStringList{"No messages on server"});
    EXPECT_EQ(mailLog(), (QStringList{"EMail Start: receive all outstanding mails",
                                      "EMail End: receive - no messages on server"}));
    // The closing dialog repeats that line, since the panel is gone by then.
    EXPECT_EQ(dialogs.texts(), QStringList{"No messages on server"});  // the panel is gone
}

TEST_F(MailReceiveTest, TheEventLoopAndTheLogbookRunOnWhileMailIsReceived)
{
    openStation();
    for (int i = 0; i < 3; ++i)
        pop.deliver(plainMessage(QStringLiteral("a@x.example"), QStringLiteral("s"), QStringLiteral("b"),
                                 QStringLiteral("loop%1@x").arg(i)));
    int ticks = 0;
    // A zero-interval QTimer fires whenever the event loop runs. A tick count above zero shows the
    // receive run hands control back to the loop.
    QTimer loop;
    // The first tick writes a logbook entry under number 11 while mail is being received.
    QObject::connect(&loop, &QTimer::timeout, [this, &ticks] {
        if (++ticks == 1)
            station.AddLogbookEntry(QStringLiteral("Court 1 lights on"), 11);
    });
    loop.start(0);
    receiver->ReceiveEMailButtonClick();
    loop.stop();
    EXPECT_EQ(mailRows(), 3);
    EXPECT_GT(ticks, 0);
    // The entry was written once, so the logbook took writes during the receive run.
    EXPECT_EQ(linesOf(log, 11), QStringList{"Court 1 lights on"});
}
