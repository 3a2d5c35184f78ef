// The queue's rules: AddEMail, the letter frame, the merge from a member's row, the document name,
// the member form's defaults, "Clear", the attachment buttons, the opening of attachments and the
// general mail.

#include "MailRig.h"

#include "reports/MemberSelection.h"

#include "mail/MailText.h"

#include <QFile>
#include <QTemporaryDir>

using Kind = Dialogs::Kind;
using Answer = Dialogs::Answer;

class MailQueueTest : public MailRig {};

TEST_F(MailQueueTest, AddEMailQueuesAMembersMailOnlyWithAnAddress)
{
    openStation();
    // onMember puts the member form on the member, so AddEMail checks this member's stored address
    // and not the address passed as its first argument.
    onMember(kAdams);
    // The fourth argument asks AddEMail to show a message when it refuses. A true result means the
    // row was posted. The attachment list is one path per line, each line ending in a newline.
    ASSERT_TRUE(queue->AddEMail(QStringLiteral("peter.adams@example.org"), QStringLiteral("Courts"),
                                QStringLiteral("/tmp/a.pdf\n"), true, QStringLiteral("Hello"), kAdams));
    ASSERT_EQ(mailRows(), 1);
    // The table starts empty in each test, so MAX("Id") is the row just posted.
    const qint64 id = club->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"EMails\"")).toLongLong();
    EXPECT_EQ(mailValue(id, QStringLiteral("Mem_No")).toInt(), kAdams);
    EXPECT_EQ(mailValue(id, QStringLiteral("Outgoing")).toInt(), 1);
    // The sender comes from the club's own address in setup, not from any argument.
    EXPECT_EQ(mailValue(id, QStringLiteral("From Address")).toString(), QStringLiteral("office@club.example"));
    EXPECT_EQ(mailValue(id, QStringLiteral("Attachments")).toString(), QStringLiteral("/tmp/a.pdf\n"));
    // A null Sent marks an outgoing row as still waiting. ClearButtonClick later deletes exactly
    // such rows.
    EXPECT_TRUE(mailValue(id, QStringLiteral("Sent")).isNull());
    // Created is the fixed clock's time as a day count. The exact double comparison holds only
    // because the clock never moves during the test.
    EXPECT_DOUBLE_EQ(mailValue(id, QStringLiteral("Created")).toDouble(), clock.now().days());
    // Progress starts as one line: the clock's timestamp, a colon and "Created", ended by a
    // newline.
    EXPECT_EQ(mailValue(id, QStringLiteral("Progress")).toString(), QStringLiteral("09/12/2025 12:00:00: Created\n"));
    // The table's calculated description field turns Outgoing = 1 into "Send".
    EXPECT_EQ(data->EMailTable().fieldByName(QStringLiteral("OutGoing Description")).asString(),
              QStringLiteral("Send"));

    // A member without an address: nothing queued, a message only when asked for.
    member(kBrown, QStringLiteral("E_Mail_Adr"), QString());
    // reload makes the station read the member rows again. Without it, the emptied address would
    // still be held in memory.
    reload();
    onMember(kBrown);
    // With the message flag false, the refusal is silent: false is returned and no dialog appears.
    EXPECT_FALSE(queue->AddEMail(QStringLiteral("x@y"), QStringLiteral("S"), {}, false, QStringLiteral("C"), kBrown));
    EXPECT_TRUE(dialogs.shown.empty());
    // The same refusal with the flag set names the member by initial and surname.
    EXPECT_FALSE(queue->AddEMail(QStringLiteral("x@y"), QStringLiteral("S"), {}, true, QStringLiteral("C"), kBrown));
    EXPECT_EQ(dialogs.texts(), QStringList{"Member does not have a valid email address: S Brown"});
    // A mail to a group needs no member address.
    EXPECT_TRUE(queue->AddEMail(QStringLiteral("a@x;b@x"), QStringLiteral("S"), {}, false, QStringLiteral("C"), 0));
    // Mem_No 0 marks a group mail. Its semicolon-joined list is taken as it stands, with no member
    // check. The two rows are the group mail and the Adams mail; both Brown attempts added
    // nothing.
    EXPECT_EQ(mailRows(), 2);
}

TEST_F(MailQueueTest, ANewClubTakesTheProtocolsPortsAndTlsWhenOffered)
{
    openStation();
    // Opening a new club fills in port 25 for sending and 110 for receiving.
    EXPECT_EQ(station.parameters.ClubDetails.SMTPPort, 25);
    EXPECT_EQ(station.parameters.ClubDetails.POPPort, 110);
    // The same opening sets the security setting to the value 1.
    EXPECT_EQ(station.parameters.ClubDetails.EMailSecurity, 1);
}

TEST_F(MailQueueTest, LineBreaksInAddressOrSubjectAreRefused)
{
    openStation();
    // Each refused value carries a header line after its line break. AddEMail rejects the text
    // rather than store it.
    EXPECT_FALSE(queue->AddEMail(QStringLiteral("a@x\r\nBcc: all@x"), QStringLiteral("S"), {}, false, {}, 0));
    // Only this call asks for a message, so exactly one dialog is expected.
    EXPECT_FALSE(queue->AddEMail(QStringLiteral("a@x"), QStringLiteral("S\nBcc: all@x"), {}, true, {}, 0));
    EXPECT_EQ(mailRows(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(MailQueue::kLineBreak));
    // A long subject is kept whole.
    EXPECT_TRUE(queue->AddEMail(QStringLiteral("a@x"), QString(300, u's'), {}, false, {}, 0));
    // The subject's stored length is 300, so the column did not cut the text down.
    EXPECT_EQ(club->value(QStringLiteral("SELECT LENGTH(\"Subject\") FROM \"EMails\"")).toInt(), 300);
}

TEST_F(MailQueueTest, LetterFrameMergeAndDocumentName)
{
    // The web address and telephone number feed the closing block of the letter frame.
    setup(QStringLiteral("Web Address"), QStringLiteral("www.club.example"));
    setup(QStringLiteral("TELNUMBER"), QStringLiteral("021 555 0100"));
    // With MailName empty, the salutation falls back to the member's first name and surname.
    member(kAdams, QStringLiteral("MailName"), QString());
    openStation();
    // memberByNumber returns an optional; dereferencing it relies on kAdams being in the rig's
    // register.
    const MailQueue::Member adams = *queue->memberByNumber(kAdams);
    // Without an EMail Footer, the frame is salutation, body, "Regards,", then the club name, web
    // address, club address and "Tel:" line, each ended by a newline.
    EXPECT_EQ(queue->EMailMemberHeader(QStringLiteral("Body"), adams),
              QStringLiteral("Dear Peter Adams,\n\nBody\n\nRegards,\n\nRiverside Squash Club\nwww.club.example\n"
                             "office@club.example\nTel: 021 555 0100\n"));
    setup(QStringLiteral("EMail Footer"), QStringLiteral("The committee"));
    reload();
    // Once a footer is set, it replaces the whole closing block, with no newline after it.
    EXPECT_EQ(queue->EMailMemberHeader(QStringLiteral("Body"), adams),
              QStringLiteral("Dear Peter Adams,\n\nBody\n\nThe committee"));

    EXPECT_EQ(queue->MemoToContents(QStringLiteral("<<first>> <<FIRST>> <<Mem_No>> <<S_Code>> <<NoSuch>>"), adams),
              QStringLiteral("Peter Peter 10001 ???? ????"));

    onMember(kAdams);
    // The document name is prefix, member number and the clock's day as eight digits, joined by
    // hyphens, plus ".doc". With no save path, the name is bare.
    EXPECT_EQ(queue->GetDocumentName(QStringLiteral("Invoice")), QStringLiteral("Invoice-10001-09122025.doc"));
    QTemporaryDir save;
    // The save path is set two folders deep, and neither folder exists yet.
    setup(QStringLiteral("Default Save Data Path"), save.path() + QStringLiteral("/docs/club"));
    reload();
    onMember(kAdams);
    EXPECT_EQ(queue->GetDocumentName(QStringLiteral("Invoice")),
              save.path() + QStringLiteral("/docs/club/Invoice-10001-09122025.doc"));
    // GetDocumentName created the missing folders, so a caller can write to the returned path
    // straight away.
    EXPECT_TRUE(QDir(save.path() + QStringLiteral("/docs/club")).exists());
}

TEST_F(MailQueueTest, MemberFormDefaultsAndWarnings)
{
    // A test address in setup goes into the To Address of new rows in place of the member's own
    // address.
    setup(QStringLiteral("EMail Test Address"), QStringLiteral("test@club.example"));
    member(kAdams, QStringLiteral("MailName"), QStringLiteral("Pete"));
    openStation();
    // With the member form marked open, appending a mail row takes that form's member for its
    // defaults.
    station.memberDetailsOpen = true;
    onMember(kAdams);
    Dataset &t = data->EMailTable();
    // append runs the table's new-row handler, which fills To Address, Mem_No and the framed
    // Contents.
    t.append();
    EXPECT_EQ(t.fieldByName(QStringLiteral("To Address")).asString(), QStringLiteral("test@club.example"));
    EXPECT_EQ(t.fieldByName(QStringLiteral("Mem_No")).asInt(), kAdams);
    // MailName "Pete" takes the first name's place in the salutation.
    EXPECT_TRUE(t.fieldByName(QStringLiteral("Contents")).asString().startsWith(QStringLiteral("Dear Pete Adams,")));
    t.fieldByName(QStringLiteral("Contents")).setAsString(QString());
    // The Subject is left empty and the Contents are cleared. post shows both warnings in that
    // order and saves anyway.
    t.post();  // warned, posted all the same
    EXPECT_EQ(dialogs.texts(), (QStringList{MailQueue::kNoSubject, MailQueue::kNoContents}));
    EXPECT_EQ(mailRows(), 1);

    // A member without an address: the question; No drops the new row.
    member(kBrown, QStringLiteral("E_Mail_Adr"), QString());
    reload();
    onMember(kBrown);
    dialogs.shown.clear();
    // For a member without an address, the handler asks kNoAddressQuestion. The dialogs answer No
    // unless told otherwise, so append throws Abort.
    EXPECT_THROW(t.append(), Abort);
    EXPECT_EQ(dialogs.texts(), QStringList{MailQueue::kNoAddressQuestion});
    // After the Abort, the dataset is back in Browse, with no half-made row left in insert state.
    EXPECT_EQ(t.state(), Dataset::State::Browse);

    // AddEMail from the member form keeps its own values.
    onMember(kAdams);
    dialogs.shown.clear();
    // The member form is still open, yet AddEMail writes its own arguments. The test address and
    // framed contents of a form-made row are not used, and no dialog appears.
    ASSERT_TRUE(queue->AddEMail(QStringLiteral("peter.adams@example.org"), QStringLiteral("Invoice"), {}, true,
                                QStringLiteral("See attached"), kAdams));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(mailRows(QStringLiteral("\"To Address\" = 'peter.adams@example.org' AND \"Contents\" = 'See attached'")),
              1);
}

TEST_F(MailQueueTest, ClearDeletesOnlyTheMailsWaiting)
{
    openStation();
    // queued posts a waiting outgoing row and returns its Id.
    queued(QStringLiteral("a@x"), QStringLiteral("waiting 1"), QStringLiteral("c"));
    const qint64 sent = queued(QStringLiteral("b@x"), QStringLiteral("sent"), QStringLiteral("c"));
    // Giving Sent a value takes this row out of the waiting set.
    club->exec(QStringLiteral("UPDATE \"EMails\" SET \"Sent\" = 46000 WHERE \"Id\" = ?"), {sent});
    // A received row has Outgoing 0 and a Sent value, and Clear must keep it.
    club->exec(
        QStringLiteral("INSERT INTO \"EMails\" (\"Outgoing\", \"Sent\", \"Subject\") VALUES (0, 46000, 'received')"));
    queued(QStringLiteral("c@x"), QStringLiteral("waiting 2"), QStringLiteral("c"));
    // The dataset is refreshed so it sees the rows written by plain SQL.
    data->EMailTable().refreshTable();

    // No answers are queued, so the confirmation gets No and all four rows stay.
    queue->ClearButtonClick(busy);  // No
    EXPECT_EQ(mailRows(), 4);
    dialogs.answers = {Answer::Yes};
    queue->ClearButtonClick(busy);
    // Only the two waiting outgoing rows are gone. The sent and received rows keep their Id order.
    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"Subject\" FROM \"EMails\" ORDER BY \"Id\"")),
              (QStringList{"sent", "received"}));
    // One line goes to the log under number 2 for the whole clear, not one per deleted row.
    EXPECT_EQ(linesOf(log, 2), QStringList{"EMail clear: delete all emails waiting to be sent"});
    // The dataset is refreshed after the delete, so its count of 2 matches the table.
    EXPECT_EQ(data->EMailTable().recordCount(), 2);
}

TEST_F(MailQueueTest, AttachmentButtonsAndOpeningFiles)
{
    openStation();
    queued(QStringLiteral("a@x"), QStringLiteral("s"), QStringLiteral("c"));
    Dataset &t = data->EMailTable();
    t.refreshTable();
    t.last();
    // addAttachment appends the path plus a newline. Two calls give two lines in call order.
    MailQueue::addAttachment(t, QStringLiteral("/tmp/one.pdf"));
    MailQueue::addAttachment(t, QStringLiteral("/tmp/two.pdf"));
    t.post();
    EXPECT_EQ(t.fieldByName(QStringLiteral("Attachments")).asString(), QStringLiteral("/tmp/one.pdf\n/tmp/two.pdf\n"));
    // clearAttachments leaves the field empty rather than holding a lone newline.
    MailQueue::clearAttachments(t);
    EXPECT_EQ(t.fieldByName(QStringLiteral("Attachments")).asString(), QString());

    QTemporaryDir dir;
    const QString doc = dir.filePath(QStringLiteral("minutes.txt"));
    const QString script = dir.filePath(QStringLiteral("run.sh"));
    // Both files are given one byte so they exist on disk for LaunchFile to inspect.
    for (const QString &f : {doc, script}) {
        QFile file(f);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    QStringList opened;
    // The OpenFile hook records each path in place of a system open. Returning true reports
    // success.
    queue->hooks().OpenFile = [&opened](const QString &f) {
        opened << f;
        return true;
    };
    queue->LaunchFile(doc);
    queue->LaunchFile(script);
    queue->LaunchFile(dir.filePath(QStringLiteral("gone.txt")));
    // A missing file and a file in a missing folder give different messages, as the expected texts
    // below show.
    queue->LaunchFile(dir.filePath(QStringLiteral("nodir/gone.txt")));
    // Only the document reached the hook; a refused or missing path never calls OpenFile.
    EXPECT_EQ(opened, QStringList{doc});
    EXPECT_EQ(dialogs.texts(),
              (QStringList{"ERROR!: " + script + " is a program or script - it is not opened here!",
                           "ERROR!: " + dir.filePath(QStringLiteral("gone.txt")) + " not found!",
                           "ERROR!: Path to " + dir.filePath(QStringLiteral("nodir/gone.txt")) + "not found!"}));
}

TEST_F(MailQueueTest, AttachmentsAreJudgedByWhatTheyAreNotByTheExecuteBit)
{
    openStation();
    // The bytes of a real program on the test machine give an executable's true content.
    QFile trueProgram(QStringLiteral("/bin/true"));
    ASSERT_TRUE(trueProgram.open(QIODevice::ReadOnly));
    const QByteArray program = trueProgram.readAll();
    struct Case {
        const char *name;
        QByteArray content;
        bool opened;
    };
    // Each case pairs a file name, its content, and whether LaunchFile should open it.
    // "invoice.pdf" carries program bytes under a document's name, so the outcome must come from
    // the content.
    const Case cases[] = {
        {"photo.jpg", QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000"), true},
        {"minutes.pdf", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n", true},
        {"notes.txt", "Court 2 light flickers.\n", true},
        {"README", "Plain words about the league.\n", true},
        {"invoice.pdf", program, false},  // a program under a document's name
        {"setup", program, false},
        {"tidy", "#!/bin/sh\nrm -rf \"$HOME\"\n", false},
    };
    // As every file on a FAT stick or a plain CIFS share: all with the execute bit.
    QTemporaryDir dir;
    // documents collects the paths expected to open and refused those expected to be refused, in
    // the order of cases.
    QStringList documents;
    QStringList refused;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        // Every file gets all three execute bits, so those bits cannot decide anything.
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        (c.opened ? documents : refused) << path;
    }
    QStringList opened;
    queue->hooks().OpenFile = [&opened](const QString &f) {
        opened << f;
        return true;
    };
    for (const QString &path : documents + refused)
        queue->LaunchFile(path);
    // The documents are launched first and in list order, so the opened list must equal documents
    // exactly.
    EXPECT_EQ(opened, documents);
    QStringList expected;
    for (const QString &path : refused)
        expected << "ERROR!: " + path + " is a program or script - it is not opened here!";
    EXPECT_EQ(dialogs.texts(), expected);
}

// --- the general mail ---

class GeneralMailTest : public MailRig {
protected:
    // templateRow appends and posts a template row. The posted row stays current, and
    // CreateButtonClick works on the current template.
    void templateRow(const QString &subject, const QString &contents, const QString &attachments = {})
    {
        Dataset &t = data->GeneralEMailTable();
        t.append();
        t.fieldByName(QStringLiteral("Subject")).setAsString(subject);
        t.fieldByName(QStringLiteral("Contents")).setAsString(contents);
        t.fieldByName(QStringLiteral("Attachments")).setAsString(attachments);
        t.post();
    }
    // A selection of the given members.
    void select(QList<int> members, const QString &profile = QStringLiteral("Members chosen"))
    {
        // The SelectMembers hook replaces the selection dialog. The list and profile are captured
        // by value, so the hook outlives this call. The profile ends up in the template's "Send
        // Criteria".
        general->hooks().SelectMembers = [members, profile]() -> std::optional<GeneralMail::Selection> {
            GeneralMail::Selection s;
            // Only members whose number is in the list pass, whatever else the register holds.
            s.MemberValid = [members](const MailQueue::Member &m) {
                return members.contains(MailQueue::memberNumber(m));
            };
            s.MemberProfile = profile;
            return s;
        };
    }
};

TEST_F(GeneralMailTest, OneMailForAllCollectsTheAddresses)
{
    member(kBrown, QStringLiteral("E_Mail_Adr"), QString());
    openStation();
    templateRow(QStringLiteral("AGM"), QStringLiteral("The AGM is on <<First>>"), QStringLiteral("/tmp/agenda.pdf\n"));
    select({kAdams, kBrown, kClarke});
    // The member form is placed on 80001, which a general run must leave in place.
    onMember(80001);  // the member form's member stays where it is
    general->FormActivate();
    // A single No answer makes one mail for all chosen members, holding their addresses.
    dialogs.answers = {Answer::No};
    general->CreateButtonClick();
    ASSERT_EQ(mailRows(), 1);
    const qint64 id = club->value(QStringLiteral("SELECT \"Id\" FROM \"EMails\"")).toLongLong();
    // Brown has no address and is skipped. The others are joined by semicolons in walk order.
    EXPECT_EQ(mailValue(id, QStringLiteral("To Address")).toString(),
              QStringLiteral("peter.adams@example.org;james.clarke@example.org"));
    // Mem_No 0 marks the collected mail as a group mail.
    EXPECT_EQ(mailValue(id, QStringLiteral("Mem_No")).toInt(), 0);
    // The contents are not merged: <<First>> stays, because no single member applies.
    EXPECT_EQ(mailValue(id, QStringLiteral("Contents")).toString(), QStringLiteral("The AGM is on <<First>>"));
    EXPECT_EQ(mailValue(id, QStringLiteral("Attachments")).toString(), QStringLiteral("/tmp/agenda.pdf\n"));
    EXPECT_EQ(data->ClublistTable().fieldByName(QStringLiteral("Mem_No")).asInt(), 80001);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Send Criteria\" FROM \"GeneralEMails\"")).toString(),
              QStringLiteral("Members chosen"));
    // A Sent value on the template marks it used.
    EXPECT_FALSE(club->value(QStringLiteral("SELECT \"Sent\" FROM \"GeneralEMails\"")).isNull());
    // templateLocked becomes true once the template is used.
    EXPECT_TRUE(general->templateLocked());
    // A template already used makes no more mails.
    dialogs.answers = {Answer::No};
    // A second click on the used template makes no more mails.
    general->CreateButtonClick();
    EXPECT_EQ(mailRows(), 1);
    // FormHide reports how many mails this form added, here 1, in one message.
    general->FormHide();
    EXPECT_EQ(dialogs.shown.back().text,
              QStringLiteral(
                  "You have added 1 emails - to view these emails go to the Data Files|eMails page - to send "
                  "these emails, click on the Send button on the Data Files|eMails page."));
}

TEST_F(GeneralMailTest, ATemplateAnotherStationUsedMakesNoMailsAgain)
{
    openStation();
    templateRow(QStringLiteral("AGM"), QStringLiteral("The AGM is on Friday."));
    // A second station on the same folder and club database, under its own station name.
    MailStation other(clock, folder.path(), QStringLiteral("OFFICE2"));
    ASSERT_TRUE(other.start());
    // Both stations show the template unused; OFFICE2 makes its mails first.
    other.data->GeneralEMailTable().refreshTable();
    // The other station refreshes so it sees the template this station just posted.
    ASSERT_TRUE(other.data->GeneralEMailTable().locate(QStringLiteral("Subject"), QStringLiteral("AGM")));
    // Answers Yes then No make one mail per member; made counts what OFFICE2 queued.
    other.dialogs.answers = {Answer::Yes, Answer::No};
    other.mail->general().CreateButtonClick();
    const int made = mailRows();
    ASSERT_GT(made, 0);
    // This station has not reloaded, so its template still looks unused.
    ASSERT_FALSE(general->templateLocked());

    int panels = 0;
    // SetEditPanel is counted to show the form resets its edit panel once when it finds the
    // template used.
    general->hooks().SetEditPanel = [&panels] { ++panels; };
    dialogs.answers = {Answer::Yes, Answer::No};
    // Before making mails, CreateButtonClick checks the template's Sent in the database. It finds
    // OFFICE2's stamp, shows kUsedElsewhere, adds nothing and locks the template.
    general->CreateButtonClick();
    EXPECT_EQ(mailRows(), made);
    EXPECT_EQ(dialogs.texts().last(), GeneralMail::kUsedElsewhere);
    EXPECT_TRUE(general->templateLocked());
    EXPECT_EQ(panels, 1);

    // Used meanwhile, while this station walked the members: checked again under the write lock.
    templateRow(QStringLiteral("Courts closed"), QStringLiteral("Courts 3 and 4 are closed."));
    // post left the new template current, so its Id is read straight from the dataset.
    const qint64 second = data->GeneralEMailTable().fieldByName(QStringLiteral("Id")).asLong();
    // The hook stamps Sent on the second template during the selection step, after the first check
    // has passed. The later check under the write lock must still catch it.
    general->hooks().SelectMembers = [&]() -> std::optional<GeneralMail::Selection> {
        club->exec(QStringLiteral("UPDATE \"GeneralEMails\" SET \"Sent\" = ? WHERE \"Id\" = ?"),
                   {clock.now().days(), second});
        return GeneralMail::allMembersWithAddress();
    };
    dialogs.answers = {Answer::Yes, Answer::No};
    general->CreateButtonClick();
    EXPECT_EQ(mailRows(), made);
    EXPECT_EQ(dialogs.texts().last(), GeneralMail::kUsedElsewhere);
    EXPECT_TRUE(general->templateLocked());
    // EmailsAdded stays 0, so FormHide would report nothing for the refused run.
    EXPECT_EQ(general->EmailsAdded(), 0);
}

TEST_F(GeneralMailTest, MembersAreTakenInTheRegistersNameOrderWithoutRegardToCase)
{
    // The lowercase "abbott" sorts before Adams only in a comparison that ignores case. A
    // byte-wise order would put it after every capital.
    member(kClarke, QStringLiteral("Surname"), QStringLiteral("abbott"));  // before Adams, whatever the engine
    openStation();
    templateRow(QStringLiteral("AGM"), QStringLiteral("The AGM is on Friday."));
    select({kAdams, kClarke});
    general->FormActivate();
    dialogs.answers = {Answer::No};
    general->CreateButtonClick();
    // Clarke's address comes first, so the walk followed the case-blind surname order.
    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"To Address\" FROM \"EMails\"")),
              QStringList{QStringLiteral("james.clarke@example.org;peter.adams@example.org")});
}

TEST_F(GeneralMailTest, TheReportsSelectionChoosesTheMembersFromItsStartToItsEnd)
{
    openStation();
    templateRow(QStringLiteral("League"), QStringLiteral("Round two starts soon."));
    // The reports' MemberSelection is used here, and its start and end members bound the walk.
    MemberSelection selection(station);
    selection.SetupSelectionForm(true);
    selection.StartMember.Mem_No = kBrown;
    selection.EndMember.Mem_No = kClarke;
    selection.MemberProfile = QStringLiteral("From Brown to Clarke");
    int asked = 0;
    std::vector<bool> locks;
    // WalkOf adapts the selection. Its second argument asks for criteria and returns whether to go
    // on. Its third receives true before the walk and false after it.
    general->hooks().WalkSelection = GeneralMail::WalkOf(
        selection, [&asked] { return ++asked > 0; }, [&locks](bool lock) { locks.push_back(lock); });
    general->FormActivate();
    dialogs.answers = {Answer::No};
    general->CreateButtonClick();
    EXPECT_EQ(asked, 1);
    // The lock is taken once and released once, in that order.
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
    // Adams lies outside Brown-to-Clarke, so only those two addresses appear.
    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"To Address\" FROM \"EMails\"")),
              QStringList{QStringLiteral("susan.brown@example.org;james.clarke@example.org")});
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Send Criteria\" FROM \"GeneralEMails\"")).toString(),
              QStringLiteral("From Brown to Clarke"));

    // Criteria cancelled: nothing is queued or stamped.
    templateRow(QStringLiteral("Second"), QStringLiteral("Again"));
    // Asking returns false, so the run stops before any member is walked. The empty lock callback
    // is never needed.
    general->hooks().WalkSelection = GeneralMail::WalkOf(selection, [] { return false; }, {});
    dialogs.answers = {Answer::No};
    general->CreateButtonClick();
    // The count stays at the one mail from the first run.
    EXPECT_EQ(mailRows(), 1);
}

TEST_F(GeneralMailTest, OneMailPerMemberInTheLetterFrame)
{
    member(kBrown, QStringLiteral("E_Mail_Adr"), QString());
    member(kClarke, QStringLiteral("MailName"), QString());
    openStation();
    templateRow(QStringLiteral("Courts closed"), QStringLiteral("Courts 3 and 4 are closed."));
    // A 250-character profile checks that "Send Criteria" keeps the profile whole.
    select({kAdams, kBrown, kClarke}, QString(250, u'c'));
    general->FormActivate();
    // Answers Yes and Yes make one mail per member, each set in the letter frame.
    dialogs.answers = {Answer::Yes, Answer::Yes};
    general->CreateButtonClick();
    // Brown has no address and gets no row. Rows follow the walk order.
    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"To Address\" FROM \"EMails\" ORDER BY \"Id\"")),
              (QStringList{"peter.adams@example.org", "james.clarke@example.org"}));
    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"Mem_No\" FROM \"EMails\" ORDER BY \"Id\"")),
              (QStringList{"10001", "30001"}));
    // Clarke has no MailName, so the salutation uses first name and surname.
    EXPECT_TRUE(club->value(QStringLiteral("SELECT \"Contents\" FROM \"EMails\" WHERE \"Mem_No\" = 30001"))
                    .toString()
                    .startsWith(QStringLiteral("Dear James Clarke,\n\nCourts 3 and 4 are closed.\n\n")));
    // The whole "Send Criteria", however many categories it names.
    EXPECT_EQ(club->value(QStringLiteral("SELECT LENGTH(\"Send Criteria\") FROM \"GeneralEMails\"")).toInt(), 250);
    // EmailsAdded counts only rows actually queued: 2 of the 3 chosen members.
    EXPECT_EQ(general->EmailsAdded(), 2);
}

TEST_F(GeneralMailTest, MembersWithoutAddressesQueueNothingAndSayNothing)
{
    for (int m : {kAdams, kBrown})
        member(m, QStringLiteral("E_Mail_Adr"), QString());
    openStation();
    templateRow(QStringLiteral("S"), QStringLiteral("C"));
    select({kAdams, kBrown});
    general->FormActivate();
    dialogs.answers = {Answer::Yes, Answer::No};
    general->CreateButtonClick();
    EXPECT_EQ(mailRows(), 0);
    dialogs.shown.clear();
    general->FormHide();
    // With nothing added, FormHide shows no count message at all.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(GeneralMailTest, AFailedTemplatePostQueuesNoMail)
{
    openStation();
    templateRow(QStringLiteral("S"), QStringLiteral("C"));
    select({kAdams, kClarke});
    // Every post of the template throws, so the template's Sent stamp cannot be saved.
    data->GeneralEMailTable().beforePost = [](Dataset &) { throw DatabaseError(QStringLiteral("disk full")); };
    dialogs.answers = {Answer::Yes, Answer::No};
    general->CreateButtonClick();
    // No mail is queued when the stamp fails, so the template cannot later be used a second time.
    EXPECT_EQ(mailRows(), 0);
    // The mail dataset holds no unsaved rows either.
    EXPECT_EQ(data->EMailTable().recordCount(), 0);
    EXPECT_TRUE(club->value(QStringLiteral("SELECT \"Sent\" FROM \"GeneralEMails\"")).isNull());
    // The failure is shown as an error dialog.
    EXPECT_EQ(dialogs.shown.back().kind, Kind::Error);
    // Once the post succeeds, the mails are queued once.
    data->GeneralEMailTable().beforePost = nullptr;
    // With the hook removed, the same template runs again.
    dialogs.answers = {Answer::Yes, Answer::No};
    general->CreateButtonClick();
    // Exactly two rows: the failed run left nothing to double up.
    EXPECT_EQ(mailRows(), 2);
}

TEST_F(GeneralMailTest, CancelStopsTheWalk)
{
    openStation();
    templateRow(QStringLiteral("S"), QStringLiteral("C"));
    select({kAdams, kBrown, kClarke});
    int seen = 0;
    // waitMilliSec is called between members and does not sleep here. Cancelling on its first call
    // stops the walk after one mail.
    station.waitMilliSec = [this, &seen](int) {
        if (++seen == 1)
            general->CancelBtnClick();
    };
    dialogs.answers = {Answer::Yes, Answer::No};
    general->CreateButtonClick();
    EXPECT_EQ(mailRows(), 1);
}

TEST_F(GeneralMailTest, TheStandInSelectionTakesMembersWithAnAddress)
{
    member(kBrown, QStringLiteral("E_Mail_Adr"), QString());
    member(kClarke, QStringLiteral("DelDate"), 45000.0);
    openStation();
    templateRow(QStringLiteral("S"), QStringLiteral("C"));
    dialogs.answers = {Answer::Yes, Answer::No};
    // With no SelectMembers hook, the default selection takes every member with an address and no
    // DelDate.
    general->CreateButtonClick();
    EXPECT_EQ(mailRows(), 6);
    // Brown (no address) and Clarke (a DelDate) get no rows; six other members qualify.
    EXPECT_EQ(mailRows(QStringLiteral("\"Mem_No\" IN (20001, 30001)")), 0);
}
