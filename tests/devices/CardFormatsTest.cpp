/*
 * Checks how serial card-reader frames are matched and decoded, and how COM port numbers become
 * device paths. The two helpers build the club's 15-character frame and a format that fits it, and
 * most tests copy that format and change one field to see the effect. Matching looks at the start
 * character, a length rule and the last two characters. Decoding then reads the number, name and
 * type fields by 1-based position, adds the member offset and reports unusable numbers as results
 * rather than exceptions.
 */
#include "devices/CardFormats.h"
#include "devices/ComPortPaths.h"
#include "devices/SerialCardReaders.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The reader's frame of the club's cards: STX, ten digits, two letters, CR, ETX.
QString frame(const QString &digits, const QString &letters = QStringLiteral("AB"))
{
    // The length is 1 + 10 + 2 + 1 + 1 = 15, which is what clubFormat's ExpectLen asks for.
    return QChar(2) + digits + letters + QChar(13) + QChar(3);
}

// Positions are 1-based: the digits fill 2..11 after STX, the letters fill 12..13, EOTOne is the
// second-last character (CR) and EOT is the last (ETX).
TCardFormat clubFormat()
{
    TCardFormat f;
    f.SOT = 2;
    f.ExpectLen = 15;
    f.EOTOne = 13;
    f.EOT = 3;
    f.NumStart = 2;
    f.NumLength = 10;
    f.NameStart = 12;
    f.NameLength = 2;
    return f;
}

// The cases show that zeros and non-digits are skipped together until the first nonzero digit, and
// then digits are taken up to the next non-digit: "0a0b7" gives "7", and all zeros give an empty
// string.
TEST(TrimNonDigits, TakesTheFirstRunOfDigitsWithoutLeadingZeros)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"A0012B34", "12"}, {"0000000345", "345"}, {"0000", ""}, {"", ""}, {"x y", ""}, {"105", "105"}, {"0a0b7", "7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrimNonDigits(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// Starts are 1-based, so (2, 3) on "abcdef" is "bcd". A length of zero or below gives an empty
// string.
TEST(CardField, ClampsPositionsToTheFrame)
{
    const QString f = QStringLiteral("abcdef");
    EXPECT_EQ(CardField(f, 2, 3), QStringLiteral("bcd"));
    EXPECT_EQ(CardField(f, 5, 10), QStringLiteral("ef"));  // runs past the end
    EXPECT_EQ(CardField(f, 7, 2), QString());              // starts past the end
    EXPECT_EQ(CardField(f, 0, 2), QStringLiteral("ab"));   // a position below 1 counts as 1
    EXPECT_EQ(CardField(f, 2, 0), QString());
    EXPECT_EQ(CardField(f, 2, -3), QString());
}

// A negative ExpectLen is a minimum length: -15 accepts the 15-character example, but -16 does
// not.
TEST(CardFormat, MatchesOnStartLengthAndBothEndCharacters)
{
    const QString example = frame(QStringLiteral("0000000345"));
    ASSERT_EQ(example.size(), 15);
    const struct {
        int expectLen;
        QString text;
        bool matches;
    } cases[] = {
        {15, example, true},
        {-10, example, true},  // at least 10
        {-15, example, true},
        {-16, example, false},
        {0, example, false},  // never
        {14, example, false},
        {15, QStringLiteral("x") + example.mid(1), false},     // another start character
        {15, example.left(13) + QChar(10) + QChar(3), false},  // another second-last
        {15, example.left(14) + QChar(4), false},              // another last
        {-1, QString(QChar(3)), false},                        // a single character has no second-last
    };
    for (const auto &c : cases) {
        TCardFormat f = clubFormat();
        f.ExpectLen = c.expectLen;
        // Setting SOT to 3 lets the lone ETX pass the start check, so the missing second-last
        // character is the only reason left for the mismatch.
        if (c.text.size() == 1)
            f.SOT = 3;
        EXPECT_EQ(f.Matches(c.text), c.matches) << "EXPECTLEN " << c.expectLen << " length " << c.text.size();
    }
}

// The 16-length format at index 0 fails on a 15-character frame. The club format at index 1
// matches before the minimum-length one at index 2, so the index returned is 1. Text that no
// format matches gives -1.
TEST(CardFormat, FirstMatchingFormatWins)
{
    TCardFormat longer = clubFormat();
    longer.ExpectLen = 16;
    TCardFormat minimum = clubFormat();
    minimum.ExpectLen = -10;
    CardFormats formats;
    formats.setFormats({longer, clubFormat(), minimum});
    EXPECT_EQ(formats.FindFormat(frame(QStringLiteral("0000000345"))), 1);
    EXPECT_EQ(formats.FindFormat(QStringLiteral("noise")), -1);
}

TEST(CardFormat, DecodesNumberNameTypeAndOffset)
{
    TCardFormat f = clubFormat();
    // Position 13 is the second letter, so the type read is "B".
    f.TypeStart = 13;
    f.TypeLength = 1;
    TDecodedCard card = CardFormats::Decode(f, frame(QStringLiteral("0000000345")));
    EXPECT_EQ(card.result, TDecodedCard::Result::Card);
    EXPECT_EQ(card.Number, QStringLiteral("345"));
    EXPECT_EQ(card.Name, QStringLiteral("AB"));
    EXPECT_EQ(card.CardType, QStringLiteral("B"));

    // The offset is added to the trimmed number: 42 + 100 = 142.
    f.MemOffset = 100;
    EXPECT_EQ(CardFormats::Decode(f, frame(QStringLiteral("0000000042"))).Number, QStringLiteral("142"));

    // Fields placed past the end of the frame are cut there, not read beyond it.
    f.NameStart = 14;
    f.NameLength = 40;
    f.TypeStart = 99;
    card = CardFormats::Decode(f, frame(QStringLiteral("0000000042")));
    EXPECT_EQ(card.Name, QString(QChar(13)) + QChar(3));
    EXPECT_EQ(card.CardType, QString());
}

// 2147483647 is the largest 32-bit int: it is still a card with offset 0, but adding 1 makes it
// TooLarge. Digits keeps what was read even when Number stays empty.
TEST(CardFormat, UnusableNumberFieldsAreReportedNotRaised)
{
    const struct {
        const char *digits;
        int offset;
        TDecodedCard::Result result;
        const char *digitsRead;
    } cases[] = {
        {"ABCDEFGHIJ", 0, TDecodedCard::Result::NoNumber, ""},
        {"0000000000", 0, TDecodedCard::Result::NoNumber, ""},
        {"9999999999", 0, TDecodedCard::Result::TooLarge, "9999999999"},
        {"2147483647", 0, TDecodedCard::Result::Card, "2147483647"},
        {"2147483647", 1, TDecodedCard::Result::TooLarge, "2147483647"},
    };
    for (const auto &c : cases) {
        TCardFormat f = clubFormat();
        f.MemOffset = c.offset;
        const TDecodedCard card = CardFormats::Decode(f, frame(QString::fromLatin1(c.digits)));
        EXPECT_EQ(card.result, c.result) << c.digits;
        EXPECT_EQ(card.Digits, QString::fromLatin1(c.digitsRead)) << c.digits;
        if (c.result != TDecodedCard::Result::Card) {
            EXPECT_TRUE(card.Number.isEmpty()) << c.digits;
        }
    }
    // Twenty digits would overflow any integer before a range test.
    TCardFormat wide = clubFormat();
    // ExpectLen -5 lets the 23-character frame through as a minimum length.
    wide.ExpectLen = -5;
    wide.NumLength = 20;
    EXPECT_EQ(
        CardFormats::Decode(wide, QChar(2) + QStringLiteral("12345678901234567890") + QChar(13) + QChar(3)).result,
        TDecodedCard::Result::TooLarge);

    TCardFormat noNumber = clubFormat();
    // A zero-length number field gives NoCard, not NoNumber.
    noNumber.NumLength = 0;
    EXPECT_EQ(CardFormats::Decode(noNumber, frame(QStringLiteral("0000000345"))).result, TDecodedCard::Result::NoCard);
}

// An empty letter or an unknown one falls back to NoParity.
TEST(StrToParity, ReadsTheLetterInEitherCase)
{
    const struct {
        const char *letter;
        QSerialPort::Parity parity;
    } cases[] = {
        {"N", QSerialPort::NoParity},   {"o", QSerialPort::OddParity},  {"e", QSerialPort::EvenParity},
        {"E", QSerialPort::EvenParity}, {"M", QSerialPort::MarkParity}, {"s", QSerialPort::SpaceParity},
        {"", QSerialPort::NoParity},    {"X", QSerialPort::NoParity},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SerialCardReaders::StrToParity(QString::fromLatin1(c.letter)), c.parity) << c.letter;
}

TEST(ComPortPaths, PrefersTheNamedLinkOverTheBuiltInPort)
{
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    // Port n maps to ttyS(n-1) under the given folder, and port 0 has no path.
    const ComPortPaths paths(dev.path() + QStringLiteral("/"));
    EXPECT_EQ(paths.devicePath(1), dev.path() + QStringLiteral("/ttyS0"));
    EXPECT_EQ(paths.devicePath(4), dev.path() + QStringLiteral("/ttyS3"));
    EXPECT_EQ(paths.devicePath(0), QString());

    // The link's target is never created in the temporary folder, so the link dangles.
    ASSERT_TRUE(QFile::link(dev.path() + QStringLiteral("/ttyS0"), dev.path() + QStringLiteral("/tessoran-com2")));
    // The link points nowhere (the adapter is unplugged): it is still the port, not ttyS1.
    EXPECT_EQ(paths.devicePath(2), dev.path() + QStringLiteral("/tessoran-com2"));
    EXPECT_EQ(ComPortPaths().deviceFolder(), QStringLiteral("/dev"));
}

}  // namespace
