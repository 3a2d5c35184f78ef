/*
 * Tests SerialCardReaders and DoorCardReaders against a real club database, with the serial ports
 * played by PseudoTerminalPair links in a temporary folder. Bytes a test writes travel through the
 * terminal into a port's buffer. Once the station's manual clock shows the line quiet,
 * ServiceComPorts splits the buffer into frames by the CARDSET format, puts decoded cards in
 * ScannedCards and records failures as CARDERR rows. The fixture writes CARDSET and RS232 rows
 * through a raw connection, then requeries the station's table and reloads the readers; a changed
 * row is seen only after both. DoorCardTest adds members and a door handler whose access requests
 * become strings, and CardJobs wires both into the monitoring loop.
 */
#include "devices/DevicePagesModel.h"
#include "devices/SerialCardReaders.h"

#include "courts/MonitoringLoop.h"
#include "courts/StationJobs.h"
#include "database/Dataset.h"
#include "database/FilterExpr.h"
#include "database/SData.h"
#include "database/Station.h"
#include "devices/DoorCardReaders.h"
#include "devices/PseudoTerminalPair.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/TestStation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

struct LogLine {
    QString text;
    int category;
};

// The columns of a CARDERR row, as cardErrors() reads them in Id order.
struct CardError {
    QString CardString;
    int Port, Length, SOT, EOT, PriorEOT;
    double Number;
    QString Reason;
};

// STX, the digits, the letters, CR and ETX. Ten digits and two letters make 15 bytes, matching
// addFormat's default EXPECTLEN.
QByteArray frame(const char *digits, const char *letters = "AB")
{
    return QByteArray("\x02") + digits + letters + "\r\x03";
}

// A station on a real club database whose serial readers are pseudo-terminals made by socat in a
// folder of the test's own. Bytes travel through the real terminals; the quiet rule is decided on
// the station's manual clock, which moves only when the test moves it.
class SerialReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        ASSERT_TRUE(dev.isValid());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        nameTestStation(station, QStringLiteral("COURT1"));
        // Any wait the station asks for moves the manual clock instead of sleeping, so the tests
        // control time completely.
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        station.logbookSink = [this](const QString &text, int category) { log.push_back({text, category}); };
        SData::Options options;
        options.dataFolder = club.path();
        // The station takes the club folder as local, and so acts as master, unless a test clears
        // `master`.
        options.isLocalFolder = [this](const QString &) { return master; };
        data = std::make_unique<SData>(station, nullptr, options);
        data->FormCreate();
        ASSERT_TRUE(data->CardErrTable().isActive());
        // Port devices are looked up under the temporary folder, where the pseudo-terminal links
        // are made.
        readers = std::make_unique<SerialCardReaders>(station, *data, ComPortPaths(dev.path()));
        readers->hooks().characterReceived = [this] { ++received; };
    }
    void TearDown() override
    {
        // The readers hold a reference to `data`, so they go before it; the pairs go after the
        // readers that have their terminals open.
        readers.reset();
        pairs.clear();
        data.reset();
        raw.reset();
    }

    // The club's format: STX, ten digits from position 2, a name of two letters, CR, ETX.
    void addFormat(int expectLen = 15, int codeBar = 0, int memOffset = 0)
    {
        // The number is read from position 2 for 10 characters and the name from 12 for 2. There
        // is no type field, and the frame is bound by SOT 2, EOT 3 and EOT_ONE 13. CODEBAR,
        // EXPECTLEN and MEMOFFSET come from the arguments.
        raw->exec(QStringLiteral("INSERT INTO \"CARDSET\" (\"CODEBAR\", \"EXPECTLEN\", \"NUMSTART\", \"NUMLENGTH\", "
                                 "\"NAMESTART\", \"NAMELENGTH\", \"TYPESTART\", \"TYPELENGTH\", \"SOT\", \"EOT\", "
                                 "\"EOT_ONE\", \"MEMOFFSET\") VALUES (?, ?, 2, 10, 12, 2, 0, 0, 2, 3, 13, ?)"),
                  {codeBar, expectLen, memOffset});
        data->CardSetTable().requery();
        // The readers take the formats only when set up again after the requery;
        // LengthRuleOfTheFormat repeats both steps for each case.
        readers->SetupCardFormats();
    }
    void addPort(int commNumber, int assigned = 1, const QString &computer = QStringLiteral("court1"),
                 const QString &parity = QStringLiteral("N"))
    {
        raw->exec(QStringLiteral("INSERT INTO \"RS232\" (\"BAUD\", \"PARITY\", \"DATABITS\", \"STOPBITS\", "
                                 "\"COMM NUMBER\", \"Assigned\", \"Computer Name\") VALUES (9600, ?, 8, 1, ?, ?, ?)"),
                  {parity, commNumber, assigned, computer});
        data->RS232Table().requery();
    }
    // One reader on COM1 of this station, behind a pseudo-terminal pair.
    PseudoTerminalPair &oneReader(int assigned = 1)
    {
        // The pair is made before SetupComPorts so that the link exists when the port is opened.
        // PortsOfThisStationAtMostFour shows that a port with no pair fails to open.
        PseudoTerminalPair &pair = makePair(1);
        addPort(1, assigned);
        readers->SetupComPorts();
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // reference.
        EXPECT_TRUE(readers->isPortOpen(1));
        return pair;
    }
    PseudoTerminalPair &makePair(int commNumber)
    {
        // Held through unique_ptr so that references handed out stay valid when more pairs are
        // added.
        pairs.push_back(std::make_unique<PseudoTerminalPair>(dev.path(), commNumber));
        EXPECT_TRUE(pairs.back()->ready()) << "socat made no pseudo-terminals";
        return *pairs.back();
    }
    // Writes the bytes and processes events until port 1 has them all.
    void send(PseudoTerminalPair &pair, const QByteArray &bytes, int port = 1)
    {
        // Waits for the buffer to grow by the written length. That can never happen once the
        // buffer is capped, so the flood tests wait on its ending instead.
        const qsizetype before = readers->ComBuffer(port).size();
        ASSERT_TRUE(pair.write(bytes));
        ASSERT_TRUE(PseudoTerminalPair::waitUntil([&] {
            return readers->ComBuffer(port).size() >= before + bytes.size();
        })) << "the bytes never arrived";
    }
    // The line stays quiet for `ms`, then the loop's main pass services the ports.
    void serviceAfter(int ms)
    {
        // Only the clock moves; no real time passes between the bytes arriving and the service.
        clock.advanceMs(ms);
        readers->ServiceComPorts();
    }

    std::vector<CardError> cardErrors()
    {
        std::vector<CardError> out;
        // Read through the raw connection, which sees the rows the readers wrote.
        QSqlQuery q(raw->db());
        q.exec(QStringLiteral("SELECT \"CardString\", \"Port\", \"Length\", \"SOT\", \"EOT\", \"Prior_EOT\", "
                              "\"Number\", \"Reason\" FROM \"CARDERR\" ORDER BY \"Id\""));
        while (q.next())
            out.push_back({q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(),
                           q.value(4).toInt(), q.value(5).toInt(), q.value(6).toDouble(), q.value(7).toString()});
        return out;
    }
    QStringList reasons()
    {
        QStringList out;
        for (const CardError &e : cardErrors())
            out << e.Reason;
        return out;
    }
    QStringList numbers() const
    {
        QStringList out;
        for (const TCardDetails &c : readers->ScannedCards())
            out << c.Number;
        return out;
    }
    QStringList lines(int category) const
    {
        QStringList out;
        for (const LogLine &l : log)
            if (l.category == category)
                out << l.text;
        return out;
    }

    ManualClock clock{DateTime(46000.5)};
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    TestClub club{clock};
    // Holds the terminals' links and is the folder in which port paths are looked up.
    QTemporaryDir dev;
    bool master = true;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<SData> data;
    std::unique_ptr<SerialCardReaders> readers;
    std::vector<std::unique_ptr<PseudoTerminalPair>> pairs;
    std::vector<LogLine> log;
    int received = 0;
};

TEST_F(SerialReaderTest, ExampleFrameBecomesACardOnceTheLineIsQuiet)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    send(pair, frame("0000000345"));
    EXPECT_GT(received, 0);

    // 499 ms of quiet is not enough: all 15 characters stay in the buffer, and one more
    // millisecond releases them as a card.
    serviceAfter(499);
    EXPECT_TRUE(readers->ScannedCards().empty()) << "taken before the line was quiet for 0.5 s";
    EXPECT_EQ(readers->ComBuffer(1).size(), 15);

    serviceAfter(1);
    ASSERT_EQ(readers->ScannedCards().size(), 1u);
    // Card type 1, number "345" with its leading zeros dropped, name "AB", no type, and assigned 1
    // from the port's RS232 row.
    EXPECT_EQ(readers->ScannedCards()[0], (TCardDetails{1, QStringLiteral("345"), QStringLiteral("AB"), QString(), 1}));
    EXPECT_TRUE(readers->ComBuffer(1).isEmpty());
    EXPECT_TRUE(cardErrors().empty());
}

TEST_F(SerialReaderTest, LengthRuleOfTheFormat)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    const struct {
        int expectLen;
        bool card;
    } cases[] = {{-10, true}, {-15, true}, {-16, false}, {0, false}, {14, false}};
    for (const auto &c : cases) {
        raw->exec(QStringLiteral("UPDATE \"CARDSET\" SET \"EXPECTLEN\" = ?"), {c.expectLen});
        data->CardSetTable().requery();
        readers->SetupCardFormats();
        // Cards and error rows are cleared for each case so that the checks see only that case's
        // frame.
        readers->ScannedCards().clear();
        raw->exec(QStringLiteral("DELETE FROM \"CARDERR\""));

        send(pair, frame("0000000345"));
        serviceAfter(500);
        EXPECT_EQ(numbers(), c.card ? QStringList{QStringLiteral("345")} : QStringList()) << c.expectLen;
        EXPECT_EQ(reasons(), c.card ? QStringList() : QStringList{QStringLiteral("End of Cycle")}) << c.expectLen;
    }
}

TEST_F(SerialReaderTest, LineNoiseGivesOneEndOfCycleRow)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    send(pair, QByteArray("x7\x01\x02\xff", 5));
    serviceAfter(500);
    EXPECT_TRUE(readers->ScannedCards().empty());
    const std::vector<CardError> rows = cardErrors();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].CardString, QString::fromLatin1("x7\x01\x02\xff", 5));
    EXPECT_EQ(rows[0].Port, 1);
    EXPECT_EQ(rows[0].Length, 5);
    // SOT is the first byte, PriorEOT the byte before the last, and EOT the last byte, read as
    // unsigned (0xff gives 255).
    EXPECT_EQ(rows[0].SOT, 'x');
    EXPECT_EQ(rows[0].PriorEOT, 2);
    EXPECT_EQ(rows[0].EOT, 255);
    EXPECT_EQ(rows[0].Number, 0.0);
    EXPECT_EQ(rows[0].Reason, QStringLiteral("End of Cycle"));

    // Without any CARDSET row nothing is recorded.
    raw->exec(QStringLiteral("DELETE FROM \"CARDSET\""));
    // Only the table is requeried here. The count staying at one shows the second noise is not
    // recorded.
    data->CardSetTable().requery();
    send(pair, "noise");
    serviceAfter(500);
    EXPECT_EQ(cardErrors().size(), 1u);
}

TEST_F(SerialReaderTest, TwoFramesInOneWriteGiveTwoCardsInOrder)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    // Both frames arrive in one write and one quiet period, and still become two cards in the
    // order they were sent.
    send(pair, frame("0000000345") + frame("0000000678", "CD"));
    serviceAfter(500);
    ASSERT_EQ(numbers(), (QStringList{QStringLiteral("345"), QStringLiteral("678")}));
    EXPECT_EQ(readers->ScannedCards()[1].Name, QStringLiteral("CD"));
    EXPECT_TRUE(cardErrors().empty());
}

TEST_F(SerialReaderTest, AFrameSplitByLessThanTheQuietTimeStaysWhole)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    const QByteArray whole = frame("0000000345");
    send(pair, whole.left(6));
    // 300 ms is less than the quiet time, so the first part stays in the buffer to join the rest.
    serviceAfter(300);
    send(pair, whole.mid(6));
    // The quiet time restarts with the second part, so 499 ms after it is still not enough.
    serviceAfter(499);
    EXPECT_TRUE(readers->ScannedCards().empty());
    serviceAfter(1);
    EXPECT_EQ(numbers(), QStringList{QStringLiteral("345")});
    EXPECT_TRUE(cardErrors().empty());
}

TEST_F(SerialReaderTest, AFrameSplitByMoreThanTheQuietTimeIsLost)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    const QByteArray whole = frame("0000000345");
    send(pair, whole.left(6));
    // After 700 ms the first part is taken on its own. Both parts then fail separately, giving two
    // rows and no card.
    serviceAfter(700);
    send(pair, whole.mid(6));
    serviceAfter(500);
    EXPECT_TRUE(readers->ScannedCards().empty());
    const std::vector<CardError> rows = cardErrors();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].CardString, QString::fromLatin1(whole.left(6)));
    EXPECT_EQ(rows[1].CardString, QString::fromLatin1(whole.mid(6)));
    EXPECT_EQ(reasons(), (QStringList{QStringLiteral("End of Cycle"), QStringLiteral("End of Cycle")}));
}

TEST_F(SerialReaderTest, CodeBarFormatRecordsEveryDecodedFrame)
{
    // CODEBAR -1 with MEMOFFSET 100: number 42 becomes 142, and the successful decode is also
    // written as a "Decoded" row.
    addFormat(15, -1, 100);
    // Assigned 3 on the port row is carried into the card.
    PseudoTerminalPair &pair = oneReader(3);
    send(pair, frame("0000000042"));
    serviceAfter(500);
    ASSERT_EQ(readers->ScannedCards().size(), 1u);
    EXPECT_EQ(readers->ScannedCards()[0].Number, QStringLiteral("142"));
    EXPECT_EQ(readers->ScannedCards()[0].Assigned, 3);
    const std::vector<CardError> rows = cardErrors();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Reason, QStringLiteral("Decoded [Type: 1]"));
    EXPECT_EQ(rows[0].Number, 142.0);
    EXPECT_EQ(rows[0].Length, 15);
    EXPECT_EQ(rows[0].SOT, 2);
    EXPECT_EQ(rows[0].PriorEOT, 13);
    EXPECT_EQ(rows[0].EOT, 3);
}

TEST_F(SerialReaderTest, BadNumberFieldsAreRecordedAndTheNextCardStillReads)
{
    addFormat(15);  // type 1
    PseudoTerminalPair &pair = oneReader();
    // Letters and all zeros both give No Number, and 9999999999 gives Too Large with the number
    // kept in the row. The fourth frame in the same buffer still becomes a card.
    send(pair, frame("ABCDEFGHIJ") + frame("0000000000") + frame("9999999999") + frame("0000000345"));
    serviceAfter(500);
    EXPECT_EQ(numbers(), QStringList{QStringLiteral("345")});
    const std::vector<CardError> rows = cardErrors();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Reason, QStringLiteral("No Number [Type: 1]"));
    EXPECT_EQ(rows[1].Reason, QStringLiteral("No Number [Type: 1]"));
    EXPECT_EQ(rows[2].Reason, QStringLiteral("Too Large [Type: 1]"));
    EXPECT_EQ(rows[2].Number, 9999999999.0);
}

TEST_F(SerialReaderTest, ConfigurationModeTracesFramesButHandsOnNoCard)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    QStringList trace;
    // The trace is connected before any frame, so the first check can prove nothing is traced
    // outside configuration mode.
    QObject::connect(readers.get(), &SerialCardReaders::comMemoLine, [&trace](const QString &l) { trace << l; });

    send(pair, frame("0000000345"));
    serviceAfter(500);
    EXPECT_TRUE(trace.isEmpty()) << "traced outside configuration mode";

    station.configurationMode = true;
    send(pair, frame("0000000345"));
    serviceAfter(500);
    EXPECT_EQ(readers->ScannedCards().size(), 1u) << "only the card read before configuration mode";
    // Control bytes show as '~'. The second line reports the decode, yet in configuration mode the
    // card is not added to ScannedCards.
    EXPECT_EQ(trace, (QStringList{
                         QStringLiteral("[Port 1] ~0000000345AB~~ [Length 15][SOT 2][Prior EOT 13][EOT 3]"),
                         QStringLiteral("[Port 1] Card Decoded - CardType: 1 Number: 345  Name: AB  Type: "),
                     }));
}

TEST_F(SerialReaderTest, AReaderThatNeverPausesKeepsOnlyTheNewestCharacters)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    // 1000 characters more than the buffer keeps, with no pause, ending in a marker to wait for.
    const QByteArray flood = QByteArray(SerialCardReaders::kMaxBufferChars + 1000, 'z') + "END!";
    ASSERT_TRUE(pair.write(flood));
    ASSERT_TRUE(PseudoTerminalPair::waitUntil([&] { return readers->ComBuffer(1).endsWith(QStringLiteral("END!")); }));
    // The buffer keeps the newest kMaxBufferChars characters and logs the overflow once in
    // category 10.
    EXPECT_EQ(readers->ComBuffer(1).size(), SerialCardReaders::kMaxBufferChars);
    EXPECT_EQ(lines(10).filter(QStringLiteral("without a pause")).size(), 1);

    serviceAfter(500);
    const std::vector<CardError> rows = cardErrors();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Length, SerialCardReaders::kMaxBufferChars);
    // The row's Length is the whole buffer, while its CardString holds 60 characters.
    EXPECT_EQ(rows[0].CardString.size(), 60);
}

TEST_F(SerialReaderTest, FramesSentBackToBackAreFoundAgainAfterTheCut)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    QByteArray flood;
    // 2000 frames of 15 bytes, numbered 0 to 1999 with ten zero-padded digits.
    for (int i = 0; i < 2000; ++i)
        flood += frame(QByteArray::number(i).rightJustified(10, '0').constData());
    // The total exceeds what the terminals buffer, so the write must let the readers drain the
    // terminal as it goes.
    ASSERT_TRUE(pair.writeWhileReading(flood));
    const QString last = QStringLiteral("0000001999AB\r\x03");
    ASSERT_TRUE(PseudoTerminalPair::waitUntil([&] { return readers->ComBuffer(1).endsWith(last); }));
    EXPECT_LE(readers->ComBuffer(1).size(), SerialCardReaders::kMaxBufferChars);

    serviceAfter(500);
    // The newest frames that fit, every one of them a card, in order, up to the last one sent.
    const QStringList cards = numbers();
    // Every whole frame left after the cut becomes a card. With n cards the first is 2000 - n and
    // the last 1999, and the partial frame at the cut leaves no error row.
    ASSERT_EQ(cards.size(), SerialCardReaders::kMaxBufferChars / 15);
    for (qsizetype i = 0; i < cards.size(); ++i)
        EXPECT_EQ(cards[i], QString::number(2000 - cards.size() + i));
    EXPECT_TRUE(cardErrors().empty());
}

TEST_F(SerialReaderTest, TheTraceReachesTheHardwarePagesMemo)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    DevicePagesModel pages;
    // The two trace lines of configuration mode go to the ComPortMemo page of the model.
    readers->setTracePages(&pages);
    station.configurationMode = true;
    send(pair, frame("0000000345"));
    serviceAfter(500);
    EXPECT_EQ(pages.lines(DevicePagesModel::Memo::ComPortMemo),
              (QStringList{QStringLiteral("[Port 1] ~0000000345AB~~ [Length 15][SOT 2][Prior EOT 13][EOT 3]"),
                           QStringLiteral("[Port 1] Card Decoded - CardType: 1 Number: 345  Name: AB  Type: ")}));
}

TEST_F(SerialReaderTest, PortsOfThisStationAtMostFour)
{
    // The computer names in these rows differ in case from the station name "COURT1" and still
    // match.
    addPort(1, 1);
    addPort(2, 2, QStringLiteral("OTHER"));
    addPort(0, 1);
    // On the master, a row with an empty computer name belongs to this station.
    addPort(3, 3, QString());  // empty name: the master's
    addPort(4, 4);
    addPort(5, 2);
    addPort(6, 1);  // a fifth port of this station
    makePair(5);
    readers->SetupComPorts();

    // Comm 0 and the row for OTHER are skipped, and comm 6 would be a fifth port, so 1, 3, 4 and 5
    // remain in insert order.
    ASSERT_EQ(readers->SerialPorts().size(), 4u);
    EXPECT_EQ(readers->SerialPorts()[0].CommNumber, 1);
    EXPECT_EQ(readers->SerialPorts()[1].CommNumber, 3);
    EXPECT_EQ(readers->SerialPorts()[2].CommNumber, 4);
    EXPECT_EQ(readers->SerialPorts()[3].CommNumber, 5);
    EXPECT_EQ(readers->SerialPorts()[3].Assigned, 2);
    // Port 1, which has no pair, maps to ttyS0 in the folder, while comm 5 maps to its pair's
    // reader link. Only that one opens.
    EXPECT_EQ(readers->portDevice(1), dev.path() + QStringLiteral("/ttyS0"));
    EXPECT_EQ(readers->portDevice(4), dev.path() + QStringLiteral("/tessoran-com5"));
    EXPECT_TRUE(readers->isPortOpen(4));
    EXPECT_FALSE(readers->isPortOpen(1));
    // Each kept port logs its open attempt, numbered by its place in the list.
    EXPECT_EQ(lines(10), (QStringList{
                             QStringLiteral("Unable to open communication port [Id: 1] - COM1"),
                             QStringLiteral("Unable to open communication port [Id: 2] - COM3"),
                             QStringLiteral("Unable to open communication port [Id: 3] - COM4"),
                             QStringLiteral("Open communication port [Id: 4] - COM5"),
                         }));

    // Loading again closes the open port first.
    log.clear();
    readers->SetupComPorts();
    // Setting up again first closes the open port, then reopens it.
    EXPECT_EQ(lines(10).value(0), QStringLiteral("Close communication port [Id: 4] - COM5"));
    EXPECT_TRUE(readers->isPortOpen(4));
}

TEST_F(SerialReaderTest, ASlaveDoesNotTakeRowsWithoutAName)
{
    master = false;
    data.reset();
    // A slave is rebuilt from the club folder's options, with new station data and readers.
    data = std::make_unique<SData>(station, nullptr, clubFolderOptions(club.path(), false));
    data->FormCreate();
    readers = std::make_unique<SerialCardReaders>(station, *data, ComPortPaths(dev.path()));
    addPort(1, 1, QString());
    addPort(2, 1, QStringLiteral("Court1"));
    readers->SetupComPorts();
    ASSERT_EQ(readers->SerialPorts().size(), 1u);
    // The slave skips the row with an empty name and takes only the named one.
    EXPECT_EQ(readers->SerialPorts()[0].CommNumber, 2);
}

TEST_F(SerialReaderTest, AnIdlePortIsReopenedAfterAnHour)
{
    addFormat();
    PseudoTerminalPair &pair = oneReader();
    log.clear();
    clock.advanceMs(SerialCardReaders::kRefreshMs);
    // Exactly kRefreshMs since the port opened is not yet past the limit; one more millisecond
    // triggers the refresh.
    readers->CheckRS232Status();
    EXPECT_TRUE(lines(99).isEmpty());

    clock.advanceMs(1);
    readers->CheckRS232Status();
    EXPECT_EQ(lines(99), QStringList{QStringLiteral("Refresh com port [1]")});
    // The refresh logs only in category 99, and the port is open again afterwards.
    EXPECT_TRUE(lines(10).isEmpty()) << "the refresh closes and opens without logbook lines";
    EXPECT_TRUE(readers->isPortOpen(1));

    // The port reads again, and its hour starts again.
    send(pair, frame("0000000345"));
    serviceAfter(500);
    EXPECT_EQ(numbers(), QStringList{QStringLiteral("345")});
    log.clear();
    // The clock now stands kRefreshMs after the refresh, which the first check showed is not past
    // the limit.
    clock.advanceMs(SerialCardReaders::kRefreshMs - 500);
    readers->CheckRS232Status();
    EXPECT_TRUE(lines(99).isEmpty());
}

TEST_F(SerialReaderTest, CloseComPortsLogsEachOpenPort)
{
    oneReader();
    log.clear();
    readers->CloseComPorts();
    EXPECT_FALSE(readers->isPortOpen(1));
    // One category-10 line for each open port.
    EXPECT_EQ(lines(10), QStringList{QStringLiteral("Close communication port [Id: 1] - COM1")});
}

// --- door readers ---

class DoorCardTest : public SerialReaderTest {
protected:
    void SetUp() override
    {
        SerialReaderTest::SetUp();
        raw->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"First\", \"Surname\", \"Access Number\") "
                                 "VALUES (100, 'Ann', 'First', 9100), (345, 'Bob', 'Smith', 9345)"));
        data->ClublistTable().requery();
        doors = std::make_unique<DoorCardReaders>(station, *data);
        doors->hooks().AccessControl = [this](int output, const QString &source, const DoorMember &member) {
            requests << QStringLiteral("%1 %2 %3 %4").arg(output).arg(source).arg(member.MemberNo).arg(member.Name);
        };
    }
    int currentMember() const { return data->ClublistTable().fieldByName(QStringLiteral("Mem_No")).asInt(); }

    std::unique_ptr<DoorCardReaders> doors;
    QStringList requests;
};

TEST_F(DoorCardTest, ACardOfAKnownMemberOpensTheReadersDoor)
{
    // Cards are matched to members by Mem_No until the last part of the test.
    station.parameters.MemberKeyField = QStringLiteral("Mem_No");
    const struct {
        TCardDetails card;
        bool doorCard;
        const char *request;
    } cases[] = {
        {{1, QStringLiteral("345"), {}, {}, 2}, true, "25 Serial 345 B Smith"},
        {{2, QStringLiteral("345"), {}, {}, 4}, true, "27 Serial 345 B Smith"},
        {{1, QStringLiteral("999"), {}, {}, 3}, true, nullptr},   // nobody has it
        {{1, QString(), {}, {}, 3}, true, nullptr},               // no number
        {{1, QStringLiteral("345"), {}, {}, 1}, false, nullptr},  // the player reader's
    };
    for (const auto &c : cases) {
        requests.clear();
        EXPECT_EQ(doors->HandleDoorCard(c.card), c.doorCard) << c.card.Number.toStdString();
        EXPECT_EQ(requests, c.request ? QStringList{QString::fromLatin1(c.request)} : QStringList())
            << c.card.Number.toStdString() << " " << c.card.Assigned;
    }

    // With access numbers the card carries the access number.
    station.parameters.MemberKeyField = QStringLiteral("Access Number");
    requests.clear();
    doors->HandleDoorCard({1, QStringLiteral("345"), {}, {}, 2});
    EXPECT_TRUE(requests.isEmpty());
    doors->HandleDoorCard({1, QStringLiteral("9345"), {}, {}, 3});
    EXPECT_EQ(requests, QStringList{QStringLiteral("26 Serial 345 B Smith")});
}

TEST_F(DoorCardTest, TheOfficesMemberTableKeepsItsRowFilterAndEdit)
{
    station.parameters.MemberKeyField = QStringLiteral("Mem_No");
    Dataset &members = data->ClublistTable();
    // The office's member table is filtered to member 100 and left with an edit that has not been
    // posted.
    members.setFilter(FilterExpr::eq(QStringLiteral("Mem_No"), 100));
    members.setFiltered(true);
    members.edit();
    members.fieldByName(QStringLiteral("First")).setAsString(QStringLiteral("Anne"));

    doors->HandleDoorCard({1, QStringLiteral("345"), {}, {}, 2});
    // The door lookup finds member 345 outside the filter. Afterwards the table is still in Edit
    // on row 100, and the database still holds the old first name.
    EXPECT_EQ(requests, QStringList{QStringLiteral("25 Serial 345 B Smith")}) << "a member outside the filter";
    EXPECT_EQ(members.state(), Dataset::State::Edit);
    EXPECT_EQ(currentMember(), 100);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"First\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = 100")).toString(),
              QStringLiteral("Ann"))
        << "the edit in progress was posted";
    // Cancels the open edit before the fixture tears down.
    members.cancel();
}

// The monitoring loop's main pass with the readers and the door handler wired as the program
// wires them.
class CardJobs : public StationJobs {
public:
    CardJobs(SerialCardReaders &readers, DoorCardReaders &doors) : m_readers(readers), m_doors(doors) {}
    void ServiceComPorts() override { m_readers.ServiceComPorts(); }
    void HandleScannedCards() override
    {
        // std::exchange takes the cards and leaves the list empty, so each card is handled once;
        // the last test checks that it is empty.
        for (const TCardDetails &card : std::exchange(m_readers.ScannedCards(), {}))
            m_doors.HandleDoorCard(card);
    }
    void CheckRS232Status() override { m_readers.CheckRS232Status(); }

private:
    SerialCardReaders &m_readers;
    DoorCardReaders &m_doors;
};

TEST_F(DoorCardTest, ACardWrittenIntoTheDoorReadersTerminalOpensTheDoor)
{
    addFormat();
    station.parameters.MemberKeyField = QStringLiteral("Mem_No");
    CardJobs jobs(*readers, *doors);
    MonitoringLoop loop(station, jobs);
    // Each received character stamps the loop's LastRS232Check with the clock's monotonic time,
    // which the first check reads.
    readers->hooks().characterReceived = [&loop] { loop.noteSerialCharacter(); };
    // Assigned 2, so a known member's card asks for output 25.
    PseudoTerminalPair &pair = oneReader(2);
    loop.enter();

    send(pair, frame("0000000345"));
    EXPECT_EQ(loop.LastRS232Check, std::optional<std::int64_t>(clock.monotonicMs()));
    clock.advanceMs(101);
    loop.pass();
    // 101 ms after the bytes arrived the line is not yet quiet for 500 ms, so the pass hands on no
    // card.
    EXPECT_TRUE(requests.isEmpty()) << "the line has not been quiet for 0.5 s";

    clock.advanceMs(400);
    loop.pass();
    // At 501 ms the pass services the port, decodes the card and hands it to the door handler,
    // leaving ScannedCards empty.
    EXPECT_EQ(requests, QStringList{QStringLiteral("25 Serial 345 B Smith")});
    EXPECT_TRUE(readers->ScannedCards().empty());
}

}  // namespace
