// The merge, the recipient batches, the attachment lists and the safe names of received files.

#include "mail/MailText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Looks up a fixed member record, matching field names without regard to case and returning no
// value for an unknown name; the Comments value holds merge markers of its own to show that merged
// text is not scanned again.
std::optional<QString> memberField(const QString &name)
{
    static const QList<std::pair<QString, QString>> fields = {
        {QStringLiteral("First"), QStringLiteral("Peter")},
        {QStringLiteral("Surname"), QStringLiteral("Adams")},
        {QStringLiteral("Comments"), QStringLiteral("likes <<Surname>> and >> marks <<")},
    };
    for (const auto &[field, value] : fields)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

}  // namespace

TEST(MailMerge, FillsFieldsAndEndsForAnyText)
{
    struct Case {
        const char *text;
        const char *merged;
    };
    const Case cases[] = {
        {"Dear <<first>>, yes <<FIRST>>!", "Dear Peter, yes Peter!"},
        {"<<Surname>><<First>>", "AdamsPeter"},
        {"Your number <<Nope>>.", "Your number ????."},
        {"No markers at all", "No markers at all"},
        // Stray markers stay as they are.
        {">> before <<First>> after <<", ">> before Peter after <<"},
        {"open <<First and never closed", "open <<First and never closed"},
        {"<< <<First>>", "<< Peter"},
        // A value holding markers is never merged again.
        {"<<Comments>> <<First>>", "likes <<Surname>> and >> marks << Peter"},
        {"<<>>", "????"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MailText::MemoToContents(QString::fromUtf8(c.text), memberField), QString::fromUtf8(c.merged))
            << c.text;
}

TEST(MailMerge, AFailingLookupEndsTheMergeWithTheTextSoFar)
{
    const auto failing = [](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("Bad"))
            throw std::runtime_error("lookup failed");
        return QStringLiteral("x");
    };
    // The lookup of Bad throws, so only the first field is filled and everything from Bad onward
    // stays as written, markers included; the exception does not escape MemoToContents.
    EXPECT_EQ(MailText::MemoToContents(QStringLiteral("<<A>> then <<Bad>> and <<C>>"), failing),
              QStringLiteral("x then <<Bad>> and <<C>>"));
}

TEST(MailMerge, SecretFieldsAreNeverMergeable)
{
    // The first names must be flagged whatever their case; S_Credit shares the S_ prefix with
    // S_Code yet is not flagged, so the prefix alone decides nothing.
    for (const char *name : {"S_Code", "s_code", "PIN", "UserPin", "Password", "Email User Password"})
        EXPECT_TRUE(MailText::isSecretField(QString::fromLatin1(name))) << name;
    for (const char *name : {"First", "Surname", "E_Mail_Adr", "Mem_No", "S_Credit"})
        EXPECT_FALSE(MailText::isSecretField(QString::fromLatin1(name))) << name;
}

TEST(MailAddresses, BatchesByTheMostAddressesPerMail)
{
    struct Case {
        const char *addresses;
        int perMail;
        QStringList batches;
    };
    // Each batch but the last keeps the separator after its final address, and seven addresses at
    // three per mail give batches of 3, 3 and 1; a count of zero or below sends one address per
    // mail, a trailing separator stays on the last batch, and empty input gives no batches.
    const Case cases[] = {
        {"a@x;b@x;c@x;d@x;e@x;f@x;g@x", 3, {"a@x;b@x;c@x;", "d@x;e@x;f@x;", "g@x"}},
        {"a@x;b@x;c@x;d@x", 2, {"a@x;b@x;", "c@x;d@x"}},
        {"a@x;b@x", 0, {"a@x;", "b@x"}},
        {"a@x;b@x", -1, {"a@x;", "b@x"}},
        {"a@x", 20, {"a@x"}},
        {"a@x;b@x;", 2, {"a@x;b@x;"}},
        {"", 5, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MailText::ParseAddresses(QString::fromLatin1(c.addresses), c.perMail), c.batches)
            << c.addresses << " / " << c.perMail;
    // addressList trims spaces and drops empty entries.
    EXPECT_EQ(MailText::addressList(QStringLiteral(" a@x ;;b@x;")), (QStringList{"a@x", "b@x"}));
}

TEST(MailAttachments, EntriesAndShownFiles)
{
    EXPECT_EQ(MailText::attachmentEntries(QStringLiteral("/a\n/b\n")), (QStringList{"/a", "/b"}));
    // Empty lines inside the list survive as entries while a final newline adds none; a null
    // string gives an empty list.
    EXPECT_EQ(MailText::attachmentEntries(QStringLiteral("/a\n\n/b")), (QStringList{"/a", "", "/b"}));
    EXPECT_EQ(MailText::attachmentEntries(QString()), QStringList());
    // The list shows the files up to the first empty line.
    EXPECT_EQ(MailText::shownAttachments(QStringLiteral("/a\n\n/b\n")), QStringList{"/a"});
    EXPECT_EQ(MailText::shownAttachments(QStringLiteral("/a\n/b")), (QStringList{"/a", "/b"}));
}

TEST(MailAttachments, ReceivedNamesBecomeSafeFileNames)
{
    struct Case {
        const char *name;
        const char *safe;
    };
    // Directory parts are cut at either kind of slash, leading dots and control characters are
    // removed, and a name left empty or made only of dots falls back to attachment.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../Courts.db", "Courts.db"},
        {"..\\..\\Status.db", "Status.db"},
        {"/etc/passwd", "passwd"},
        {"..", "attachment"},
        {"", "attachment"},
        {".hidden", "hidden"},
        {"a\x01\nb.txt", "ab.txt"},
        {"dir/", "attachment"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MailText::safeFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;

    QTemporaryDir dir;
    EXPECT_EQ(MailText::freeFileName(dir.path(), QStringLiteral("a.tar.gz")), QStringLiteral("a.tar.gz"));
    QFile(dir.filePath(QStringLiteral("a.tar.gz"))).open(QIODevice::WriteOnly);
    // The number goes before the whole .tar.gz, not before .gz alone; a name without an extension
    // gets it at the end.
    EXPECT_EQ(MailText::freeFileName(dir.path(), QStringLiteral("a.tar.gz")), QStringLiteral("a (2).tar.gz"));
    QFile(dir.filePath(QStringLiteral("notes"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(MailText::freeFileName(dir.path(), QStringLiteral("notes")), QStringLiteral("notes (2)"));
}

TEST(MailAttachments, NamesAreShortenedToFitKeepingTheExtension)
{
    const QString e = QString(QChar(0x00e9));               // 2 bytes of UTF-8
    const QString clef = QString::fromUcs4(U"\U0001D11E");  // 4 bytes, two UTF-16 units
    struct Case {
        QString name;
        QString fitted;
    };
    // Limits count UTF-8 bytes: 300 x plus .pdf keep 255 - 4 = 251 x, and with .tar.gz 248 remain;
    // in 251 bytes of room 2-byte letters fit 125 times (250 bytes) and 4-byte characters 62 times
    // (248 bytes).
    const Case cases[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {QString(300, u'x') + QStringLiteral(".pdf"), QString(251, u'x') + QStringLiteral(".pdf")},
        {QString(300, u'x') + QStringLiteral(".tar.gz"), QString(248, u'x') + QStringLiteral(".tar.gz")},
        // Never half a character: 251 bytes of room take 125 accented letters.
        {e.repeated(200) + QStringLiteral(".txt"), e.repeated(125) + QStringLiteral(".txt")},
        {clef.repeated(100) + QStringLiteral(".txt"), clef.repeated(62) + QStringLiteral(".txt")},
        // An "extension" too long to be one is cut with the rest.
        {QStringLiteral("a.") + QString(300, u'y'), QStringLiteral("a.") + QString(253, u'y')},
        {QString(300, u'z'), QString(255, u'z')},
    };
    for (const Case &c : cases) {
        const QString fitted = MailText::fitFileName(c.name, 255);
        EXPECT_EQ(fitted, c.fitted) << c.name.toStdString();
        // Each result is also checked against the byte limit directly.
        EXPECT_LE(fitted.toUtf8().size(), 255);
    }

    // The numbered names of a folder fit too.
    QTemporaryDir dir;
    const QString name = QString(300, u'x') + QStringLiteral(".pdf");
    const QString first = MailText::freeFileName(dir.path(), name);
    EXPECT_EQ(first, QString(251, u'x') + QStringLiteral(".pdf"));
    ASSERT_TRUE(QFile(dir.filePath(first)).open(QIODevice::WriteOnly));
    // The numbered suffix takes room from the stem: 247 x, " (2)" of 4 bytes and .pdf of 4 bytes
    // make 255.
    EXPECT_EQ(MailText::freeFileName(dir.path(), name), QString(247, u'x') + QStringLiteral(" (2).pdf"));
}

TEST(MailText, LineBreaksAreFound)
{
    // A line break in an address or subject would start a new header line, as the Bcc example
    // shows; a semicolon-separated list has none.
    EXPECT_TRUE(MailText::hasLineBreak(QStringLiteral("a@x\r\nBcc: b@y")));
    EXPECT_TRUE(MailText::hasLineBreak(QStringLiteral("subject\n")));
    EXPECT_FALSE(MailText::hasLineBreak(QStringLiteral("a@x;b@y")));
}
