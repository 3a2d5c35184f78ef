// The e-mailed subscription invoices from the Reports menu on the demo club: the range of the
// printed invoices, the rich-text attachment arriving at a real SMTP server (python3-aiosmtpd on
// 127.0.0.1), a queued invoice file never written over, and an invoice that could not be written
// not mailed.

#include "MailRig.h"
#include "MailServers.h"

#include "mail/InvoiceMail.h"
#include "mail/MailMime.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

using Answer = Dialogs::Answer;

namespace {

// Answers false to the date-range request and keeps every previewed report, so a test can read the
// pages an invoice run laid out.
class KeptViews : public ReportViews {
public:
    bool askDateRange(DateTime *, DateTime *) override { return false; }
    void preview(const LaidOutReport &report) override { previews.push_back(report); }
    std::vector<LaidOutReport> previews;
};

// Dlamini's member number; the printed pages and the queued rows show it as 40001, the last member
// of the invoice range.
constexpr int kDlamini = 40001;

class InvoiceMailTest : public MailRig {
protected:
    void SetUp() override
    {
        // A non-empty reason from SmtpSink::missing skips the whole test before the rig is set up.
        const QString why = SmtpSink::missing();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        MailRig::SetUp();
        ASSERT_TRUE(saveDir.isValid());
        setup(QStringLiteral("SMTP Server"), QStringLiteral("127.0.0.1"));
        setup(QStringLiteral("EMail Security"), 0);
        setup(QStringLiteral("Default Save Data Path"), saveDir.path());
        setup(QStringLiteral("MISCDESC1"), QStringLiteral("Club Fee"));
        openStation();
        // The port is known only once the sink has started, so it is written after the start; the
        // server's address goes in before the station opens.
        ASSERT_TRUE(smtp.start());
        setup(QStringLiteral("SMTP Port"), smtp.port);
        // Each member gets an amount on InvMisc1 so each one has something to invoice; Clarke's
        // address is then cleared for the no-address path.
        for (int no : {kAdams, kBrown, kClarke, kDlamini})
            member(no, QStringLiteral("InvMisc1"), 300);
        member(kClarke, QStringLiteral("E_Mail_Adr"), QString());
        reload();

        selection = std::make_unique<MemberSelection>(station);
        invoices = std::make_unique<InvoiceReport>(station, *selection, views);
        mail = std::make_unique<InvoiceMail>(station, *data, *queue, *invoices, *selection, busy);
        // Stands in for the criteria dialog: it sets up the selection without a form, turns on
        // every member type and all three profile flags, and reports the dialog as accepted.
        invoices->hooks().criteriaDialog = [this] {
            selection->SetupSelectionForm(false);
            selection->SetupMemberProfile(std::vector<bool>(selection->MemberTypes.size(), true), {true, true, true});
            return true;
        };
        // Sends the report's walk over the chosen members to InvoiceMail, so the mailed invoices
        // come from the same selection as the printed ones.
        invoices->hooks().EMailInvoices = [this](Dataset &walk) { mail->EMailInvoices(walk); };
        // The range: Brown to Dlamini.
        selection->StartMember.Mem_No = kBrown;
        selection->EndMember.Mem_No = kDlamini;
    }
    void TearDown() override
    {
        mail.reset();
        invoices.reset();
        selection.reset();
        MailRig::TearDown();
    }

    // "&Invoices" answered: every balance, not only hard copies, by mail, with alerts or not.
    void emailInvoices(bool alert)
    {
        dialogs.answers = {Answer::Yes, Answer::No, Answer::Yes, alert ? Answer::Yes : Answer::No};
        invoices->InvoicesClick();
    }
    QString invoiceFile(int memberNo, const QString &suffix = {}) const
    {
        // For example, invoiceFile(20001, "-2") gives "<saveDir>/Invoice-20001-09122025-2.rtf";
        // with no suffix the "-2" is left out.
        return QDir(saveDir.path()).filePath(QStringLiteral("Invoice-%1-09122025%2.rtf").arg(memberNo).arg(suffix));
    }
    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened reads as an empty array, so a missing invoice compares
        // equal to QByteArray().
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList queuedMails()
    {
        // Each EMails row becomes "Mem_No|To Address|Subject|Attachments", in Id order, which is
        // the order the rows were queued.
        QStringList rows;
        QSqlQuery q(data->ADOConnection());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT \"Mem_No\", \"To Address\", \"Subject\", \"Attachments\" FROM "
                                          "\"EMails\" ORDER BY \"Id\"")));
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString()}
                        .join(u'|');
        return rows;
    }

    QTemporaryDir saveDir;
    SmtpSink smtp;
    KeptViews views;
    std::unique_ptr<MemberSelection> selection;
    std::unique_ptr<InvoiceReport> invoices;
    std::unique_ptr<InvoiceMail> mail;
};

}  // namespace

TEST_F(InvoiceMailTest, MailedInvoicesCoverThePrintedRangeAndArriveWithTheirRichTextAttachment)
{
    // Printed first: Brown, Clarke and Dlamini.
    dialogs.answers = {Answer::Yes, Answer::No, Answer::No};
    // The answers Yes, No, No print the invoices without mailing them: one preview with one page
    // for each member from Brown to Dlamini, and Adams left out.
    invoices->InvoicesClick();
    ASSERT_EQ(views.previews.size(), 1u);
    ASSERT_EQ(views.previews[0].pages.size(), 3u);
    QStringList printed;
    for (const LaidOutPage &page : views.previews[0].pages)
        printed << page.texts().filter(QRegularExpression(QStringLiteral("^\\d+ [SJ]N [MF]$"))).join(u',');
    EXPECT_EQ(printed, (QStringList{"20001 SN F", "30001 JN M", "40001 SN F"}));

    // Mailed: the same range; Clarke has no address, which the alert says.
    emailInvoices(true);
    const QString subject = QStringLiteral("Riverside Squash Club Subscription Invoice");
    EXPECT_EQ(queuedMails(),
              (QStringList{"20001|susan.brown@example.org|" + subject + u'|' + invoiceFile(kBrown),
                           "40001|thandi.dlamini@example.org|" + subject + u'|' + invoiceFile(kDlamini)}));
    // The alert names the member who was skipped: the no-address text followed by "J Clarke".
    EXPECT_TRUE(dialogs.texts().contains(MailQueue::kNoAddress + QStringLiteral("J Clarke")));
    EXPECT_TRUE(QFile::exists(invoiceFile(kClarke)));  // written, though not mailed
    EXPECT_FALSE(QFile::exists(invoiceFile(kAdams)));

    // The two Yes answers let the send run go through both queued mails.
    dialogs.answers = {Answer::Yes, Answer::Yes};
    sender->SendBtnClick();
    const QList<SmtpSink::Message> got = smtp.messages();
    ASSERT_EQ(got.size(), 2);
    const MailMime::Received m = MailMime::parse(got[0].data);
    EXPECT_EQ(got[0].to, QStringList{QStringLiteral("susan.brown@example.org")});
    EXPECT_EQ(m.subject, subject);
    EXPECT_TRUE(m.text.contains(InvoiceMail::kBody));
    ASSERT_EQ(m.attachments.size(), 1);
    EXPECT_EQ(m.attachments[0].fileName, QStringLiteral("Invoice-20001-09122025.rtf"));
    // The attachment that arrived is the same, byte for byte, as the file written to the save
    // folder.
    EXPECT_EQ(m.attachments[0].data, contents(invoiceFile(kBrown)));
    EXPECT_TRUE(m.attachments[0].data.startsWith("{\\rtf1"));
    EXPECT_TRUE(m.attachments[0].data.contains("Susan Brown"));
    EXPECT_TRUE(m.attachments[0].data.contains("Total Amount Due to Club"));
    EXPECT_EQ(MailMime::parse(got[1].data).attachments.value(0).fileName, QStringLiteral("Invoice-40001-09122025.rtf"));
}

TEST_F(InvoiceMailTest, AQueuedInvoiceIsNeverWrittenOverAndAFailedOneIsNotMailed)
{
    // Dlamini's invoice cannot be written: a folder stands where the file would go.
    ASSERT_TRUE(QDir().mkpath(invoiceFile(kDlamini)));
    emailInvoices(false);
    // Only Brown's mail is queued: Clarke has no address and Dlamini's invoice failed.
    EXPECT_EQ(queuedMails().size(), 1);
    const QStringList texts = dialogs.texts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("These invoices were not e-mailed:\nT Dlamini [40001]: ")))
        << texts.last().toStdString();
    const QByteArray first = contents(invoiceFile(kBrown));
    ASSERT_FALSE(first.isEmpty());

    // A second run while the first mail waits: Brown's new invoice takes a new name.
    member(kBrown, QStringLiteral("InvMisc1"), 450);
    reload();
    emailInvoices(false);
    const QStringList mails = queuedMails();
    ASSERT_EQ(mails.size(), 2);
    // The second mail's attachment is the name with "-2", because the first file still belongs to
    // a queued mail.
    EXPECT_TRUE(mails[1].endsWith(invoiceFile(kBrown, QStringLiteral("-2")))) << mails[1].toStdString();
    EXPECT_EQ(contents(invoiceFile(kBrown)), first);
    EXPECT_TRUE(contents(invoiceFile(kBrown, QStringLiteral("-2"))).contains("450.00"));

    // Once both are sent the first name is free again.
    dialogs.answers = {Answer::Yes, Answer::Yes};
    sender->SendBtnClick();
    EXPECT_EQ(smtp.messages().size(), 2);
    // With both mails sent, InvoiceFileName gives the plain name again.
    MailQueue::Member brown = *queue->memberByNumber(kBrown);
    EXPECT_EQ(mail->InvoiceFileName(brown), invoiceFile(kBrown));
}

TEST_F(InvoiceMailTest, WithATestAddressEveryInvoiceGoesThereAndTheMemberFormMailsOne)
{
    // With a test address set, each queued mail is addressed to it instead of the member's own
    // address.
    setup(QStringLiteral("EMail Test Address"), QStringLiteral("test@club.example"));
    reload();
    emailInvoices(false);
    const QStringList mails = queuedMails();
    ASSERT_EQ(mails.size(), 2);
    for (const QString &row : mails)
        EXPECT_TRUE(row.contains(QStringLiteral("|test@club.example|"))) << row.toStdString();

    // The member form's entry: Adams, outside the range, whatever the selection.
    EXPECT_TRUE(mail->EMailMemberInvoice(kAdams));
    EXPECT_TRUE(queuedMails().value(2).startsWith(QStringLiteral("10001|test@club.example|")));
    EXPECT_TRUE(QFile::exists(invoiceFile(kAdams)));
    // 99999 is not a member, so no invoice is queued and the call returns false.
    EXPECT_FALSE(mail->EMailMemberInvoice(99999));
}
