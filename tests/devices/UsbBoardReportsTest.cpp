/*
 * Table tests for the board's report helpers, which are all called statically except WinKeys: key
 * reports decoded into key codes, I/O input reports into port numbers, interfaces classified by
 * vendor, product and report length, output reports and trace text built, HID descriptors
 * measured, and keypad codes mapped. Each case is a literal byte array made by bytes() and checked
 * against its expected result, and a failure prints the report's trace text. The only state is the
 * WinKeys object, whose tables stay zero until SetupWINKeys is called.
 */
#include "devices/HidReportDescriptor.h"
#include "devices/KeypadLayout.h"
#include "devices/UsbBoardReports.h"
#include "devices/WinKeys.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using R = UsbBoardReports;

// Each int is cut to its low 8 bits, so 0xFF and 0x80 go in as the raw bytes even though char may
// be signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Byte 0 is the report id and bytes 1 to 4 are bitmaps. Only ids 0x19 and 0x1A decode, and a
// report shorter than five bytes gives nothing. The expected codes fit 8 × bit + bitmap position +
// 1, plus 4 for 0x1A: 0x1A with bit 7 of the first bitmap gives 56 + 0 + 1 + 4 = 61. A bitmap with
// two bits set gives no code here.
TEST(UsbBoardReports, KeyCodesOfKeyReports)
{
    struct Case {
        QByteArray report;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {bytes({0x19, 0x01, 0x00, 0x04, 0x00, 0, 0, 0}), {1, 19}},
        {bytes({0x1A, 0x80, 0x00, 0x00, 0x00, 0, 0, 0}), {61}},
        {bytes({0x19, 0x03, 0x00, 0x00, 0x00, 0, 0, 0}), {}},                // two bits: nothing
        {bytes({0x19, 0x80, 0x40, 0x20, 0x10, 0, 0, 0}), {57, 50, 43, 36}},  // four keys in byte order
        {bytes({0x1A, 0x00, 0x00, 0x00, 0x01, 0, 0, 0}), {8}},
        {bytes({0x1A, 0x00, 0x00, 0x00, 0x80}), {64}},  // no padding needed
        {bytes({0x19, 0x01, 0x00, 0x00}), {}},          // too short for four bitmaps
        {bytes({0x18, 0x01, 0x00, 0x00, 0x00}), {}},    // not a key report
        {bytes({0x00, 0x41, 0x01}), {}},
        {QByteArray(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(R::keyCodes(c.report), c.codes) << R::traceText(c.report).toStdString();
}

// All 64 single-bit reports are tried. Each must give exactly one code, and 64 distinct codes
// running from 1 to 64 show the mapping is one to one.
TEST(UsbBoardReports, EveryCodeHasExactlyOneBitOfOneReport)
{
    std::set<int> seen;
    for (int id : {0x19, 0x1A})
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 8; ++b) {
                QByteArray report = bytes({id, 0, 0, 0, 0, 0, 0, 0});
                // Offset 1 skips the id byte.
                report[1 + i] = char(1 << b);
                const std::vector<int> codes = R::keyCodes(report);
                ASSERT_EQ(codes.size(), 1u);
                seen.insert(codes.front());
            }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 64);
}

// Byte 1 is an address: 0x40 to 0x42 read ports 0 to 2. Other addresses give -1 but are still well
// formed. Fewer than three bytes is malformed, except that a lone 0xFF counts as well formed, and
// so does the 5-byte "[40]" form.
TEST(UsbBoardReports, InputReportsOfTheIoInterface)
{
    struct Case {
        QByteArray report;
        int port;
        bool wellFormed;
    };
    const Case cases[] = {
        {bytes({0x00, 0x40, 0x12}), 0, true},
        {bytes({0x00, 0x41, 0x12}), 1, true},
        {bytes({0x00, 0x42, 0x12, 0xFF, 0xFF}), 2, true},  // "[40]"
        {bytes({0x00, 0x43, 0x12}), -1, true},             // the control register: ignored
        {bytes({0x00, 0x7F, 0x12}), -1, true},
        {bytes({0x00, 0x61, 0x12}), -1, true},
        {bytes({0x00, 0x41}), -1, false},  // no data byte
        {bytes({0x00}), -1, false},
        {QByteArray(), -1, false},
        {bytes({0x19, 0x41, 0x12}), -1, false},  // a key report without its bitmaps
        {bytes({0xFF}), -1, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(R::readPort(c.report), c.port) << R::traceText(c.report).toStdString();
        EXPECT_EQ(R::wellFormed(c.report), c.wellFormed) << R::traceText(c.report).toStdString();
    }
}

// Only vendor 0x07C0 is taken. Product 0x1501 has a 3-byte I/O report and 0x1500 a 5-byte one, and
// either product with 8 bytes is the key matrix. Any other pairing, including a length of 0, gives
// None.
TEST(UsbBoardReports, RolesByVendorProductAndReportLength)
{
    struct Case {
        quint16 vendor, product;
        int length;
        R::Role role;
    };
    const Case cases[] = {
        {0x07C0, 0x1501, 3, R::Role::Io},     {0x07C0, 0x1501, 8, R::Role::Matrix}, {0x07C0, 0x1500, 5, R::Role::Io},
        {0x07C0, 0x1500, 8, R::Role::Matrix}, {0x07C0, 0x1500, 3, R::Role::None},   {0x07C0, 0x1501, 5, R::Role::None},
        {0x1234, 0x1500, 5, R::Role::None},   {0x1234, 0x1500, 8, R::Role::None},   {0x07C0, 0x1502, 8, R::Role::None},
        {0x07C0, 0x1501, 0, R::Role::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(R::roleOf(c.vendor, c.product, c.length), c.role)
            << std::hex << c.vendor << ":" << c.product << " " << std::dec << c.length;
    EXPECT_EQ(R::modelText(0x1501), "[24]");
    EXPECT_EQ(R::modelText(0x1500), "[40]");
}

TEST(UsbBoardReports, OutputReportsAndTrace)
{
    // A 0x00 byte comes first, then the address and the value. The report is padded with 0xFF up
    // to the given length, so length 5 adds two bytes.
    EXPECT_EQ(R::ioReport(3, 0x21, 0xAB), bytes({0x00, 0x21, 0xAB}));
    EXPECT_EQ(R::ioReport(5, 0x7F, 0x01), bytes({0x00, 0x7F, 0x01, 0xFF, 0xFF}));

    // Commands 0 to 3 each give an 8-byte report, and command 4 gives an empty array.
    EXPECT_EQ(R::matrixCommand(0), bytes({0x19, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(R::matrixCommand(1), bytes({0x18, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(R::matrixCommand(2), bytes({0x18, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(R::matrixCommand(3), bytes({0xFF, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(R::matrixCommand(4).isEmpty());

    // The first data byte starts at character 7, the second at character 10.
    const QString trace = R::traceText(bytes({0x1A, 0x80, 0x0c, 0, 0}));
    // The trace is "R ", the id in lowercase hex, then two spaces, which makes 6 characters. Each
    // data byte follows with one trailing space, so data starts at index 6 and again every 3
    // characters.
    EXPECT_EQ(trace, "R 1a  80 0c 00 00 ");
    EXPECT_EQ(trace.mid(6, 2), "80");
    EXPECT_EQ(trace.mid(9, 2), "0c");
}

TEST(HidReportDescriptor, LengthsWithTheReportIdByteCounted)
{
    // An interface without numbered reports: two data bytes in, two out.
    const QByteArray plain = bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                    0x95, 0x02, 0x09, 0x01, 0x81, 0x02, 0x95, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0});
    // Report size 8 × count 2 gives 2 data bytes, plus 1 for the id byte gives 3, in both
    // directions, with no 0x85 report-id item present. The fields are {numbered, input, output}.
    EXPECT_EQ(HidReportDescriptor::lengths(plain), (HidReportLengths{false, 3, 3}));

    // Numbered reports of seven data bytes; a one-byte feature report does not count.
    const QByteArray numbered = bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x18, 0x95, 0x07,
                                       0x09, 0x01, 0x91, 0x02, 0x85, 0x19, 0x95, 0x07, 0x09, 0x01, 0x81, 0x02, 0x85,
                                       0x1A, 0x09, 0x01, 0x81, 0x02, 0x85, 0x20, 0x95, 0x01, 0xB1, 0x02, 0xC0});
    // The 0x85 items make the reports numbered: count 7 + 1 gives 8. The 0xB1 feature report is
    // not measured.
    EXPECT_EQ(HidReportDescriptor::lengths(numbered), (HidReportLengths{true, 8, 8}));

    // Report size and count pushed and popped; a descriptor cut in an item stops there.
    const QByteArray pushed = bytes({0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x10, 0x91, 0x02, 0xB4, 0x81, 0x02, 0x95});
    // Push (0xA4) saves count 4, and the output with count 16 gives 17. Pop (0xB4) restores 4, so
    // the input gives 5. The trailing 0x95 has no data byte, so parsing stops.
    EXPECT_EQ(HidReportDescriptor::lengths(pushed), (HidReportLengths{false, 5, 17}));
    EXPECT_EQ(HidReportDescriptor::lengths(QByteArray()), (HidReportLengths{false, 0, 0}));
}

TEST(WinKeys, TheFourTables)
{
    WinKeys keys;
    // Tables 1 to 4 and keys 1 to 16 are the valid range; codes outside it (table 5, key 17) read
    // 0.
    EXPECT_EQ(keys.code(1, 1), 0);  // empty before the set-up
    keys.SetupWINKeys();
    struct Case {
        int key;
        std::array<int, 4> codes;  // tables 1 to 4
    };
    // The codes are Windows virtual keys: 37 to 40 are the arrows, 13 Enter, 27 Escape, 12 Clear,
    // 9 Tab and 110 the keypad decimal.
    const Case cases[] = {
        {1, {'7', 0, 0, '7'}},   {2, {'8', 38, 38, '8'}},  {4, {'A', 'A', 'A', 38}}, {5, {'4', 37, 37, '4'}},
        {7, {'6', 39, 39, '6'}}, {8, {'B', 'B', 'B', 39}}, {10, {'2', 40, 40, '2'}}, {12, {'C', 'C', 'C', 37}},
        {13, {12, 12, 12, 27}},  {14, {'0', 0, 0, '0'}},   {15, {9, 9, 13, 13}},     {16, {110, 0, 0, 40}},
    };
    for (const Case &c : cases)
        for (int table = 1; table <= 4; ++table)
            EXPECT_EQ(keys.code(table, c.key), c.codes[std::size_t(table - 1)])
                << "table " << table << " key " << c.key;
    EXPECT_EQ(keys.code(5, 1), 0);
    EXPECT_EQ(keys.code(1, 17), 0);
}

TEST(WinKeys, VirtualKeysAsQtKeys)
{
    struct Case {
        quint8 vk;
        int key;
        QString text;
    };
    // Letters give lowercase text. The arrows and Clear give no text, and an unknown code such as
    // 200 gives key 0.
    const Case cases[] = {
        {'7', Qt::Key_7, "7"},   {'A', Qt::Key_A, "a"},        {9, Qt::Key_Tab, "\t"},     {13, Qt::Key_Return, "\r"},
        {12, Qt::Key_Clear, ""}, {27, Qt::Key_Escape, "\x1b"}, {37, Qt::Key_Left, ""},     {38, Qt::Key_Up, ""},
        {39, Qt::Key_Right, ""}, {40, Qt::Key_Down, ""},       {110, Qt::Key_Period, "."}, {200, 0, ""},
    };
    for (const Case &c : cases) {
        const WinKeys::QtKey k = WinKeys::keyEvent(c.vk);
        EXPECT_EQ(k.key, c.key) << int(c.vk);
        EXPECT_EQ(k.text, c.text) << int(c.vk);
    }
    EXPECT_EQ(WinKeys::keyEvent(110).modifiers, Qt::KeypadModifier);
}

TEST(KeypadLayout, LayoutAndDefaults)
{
    EXPECT_EQ(KeypadLayout::column(1), "Code_7");
    EXPECT_EQ(QString::fromLatin1(KeypadLayout::key(13).CaptionSuffix), "Clear");
    EXPECT_EQ(QString::fromLatin1(KeypadLayout::key(14).KeyChar), "0");
    // Key numbers run from 1 to 16, and 17 throws.
    EXPECT_THROW(KeypadLayout::key(17), std::out_of_range);

    const auto player = KeypadLayout::defaultCodes(1, KeypadLayout::Wiring::RibbonCable);
    ASSERT_TRUE(player);
    EXPECT_EQ((*player)[0], 30);   // Code_0
    EXPECT_EQ((*player)[15], 32);  // Code_CLR
    const auto doorC = KeypadLayout::defaultCodes(4, KeypadLayout::Wiring::Direct);
    ASSERT_TRUE(doorC);
    EXPECT_EQ((*doorC)[10], 4);  // Code_A
    EXPECT_FALSE(KeypadLayout::defaultCodes(5, KeypadLayout::Wiring::Direct));
    // Keypad numbers outside 1 to 4 give no table.
    EXPECT_FALSE(KeypadLayout::defaultCodes(0, KeypadLayout::Wiring::RibbonCable));

    // Each default table gives its keypad 16 different codes of the 64.
    for (int assigned = 1; assigned <= 4; ++assigned)
        for (auto wiring : {KeypadLayout::Wiring::RibbonCable, KeypadLayout::Wiring::Direct}) {
            const auto codes = KeypadLayout::defaultCodes(assigned, wiring);
            // The 16 codes of each table must be distinct and within 1 to 64, the range keyCodes
            // produces.
            const std::set<int> distinct(codes->begin(), codes->end());
            EXPECT_EQ(distinct.size(), 16u);
            EXPECT_GE(*distinct.begin(), 1);
            EXPECT_LE(*distinct.rbegin(), 64);
        }
}

}  // namespace
