#include "DeviceRig.h"

#include "courts/CourtPanelsModel.h"
#include "devices/UsbBoardReports.h"

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The reports of a write cycle of `value` to `port`.
std::vector<QByteArray> writeCycle(int port, int value)
{
    return {bytes({0, 0x7F, value}), bytes({0, 0x20 + port, value}), bytes({0, 0x60 + port, value}),
            bytes({0, 0x7F, value})};
}

std::vector<QByteArray> readCycle(int port)
{
    return {bytes({0, 0x7F, 0xFF}), bytes({0, 0x60 + port, 0xFF}), bytes({0, 0x40 + port, 0xFF})};
}

std::vector<QByteArray> join(std::initializer_list<std::vector<QByteArray>> parts)
{
    std::vector<QByteArray> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

class UsbBoardTest : public DeviceRig {
protected:
    // The master's court 1 lit: bit 1 of its first output byte.
    void lightCourtOne()
    {
        io->outputs().SetOutput(1, true);
        ASSERT_EQ(io->outputs().DigitalOut[1], 1);
    }
    int statusInt(const QString &field)
    {
        return statusDb()
            .value(QStringLiteral("SELECT \"%1\" FROM \"Status\" WHERE \"Computer Name\" = ? AND \"Master\" = 'Master'")
                       .arg(field),
                   {QString::fromLatin1(kName)})
            .toInt();
    }
    const CourtPanelsModel::State &panels() { return io->panels().state(); }
};

TEST_F(UsbBoardTest, ArrivalOfA24BoardProgramsThe8255AndEnablesTheKeys)
{
    start();
    lightCourtOne();
    ASSERT_TRUE(io->outputs().Inputs.empty());
    EXPECT_FALSE(board().ioPresent());

    // The first board check finds both interfaces.
    devices->CheckIOWStatus(1);

    ASSERT_TRUE(board().ioPresent());
    ASSERT_TRUE(board().MatrixDevice());
    EXPECT_EQ(board().IODevice()->info().inputReportLength, 3);
    // Without inputs every port is an output and port A is set high; then B and C (inverted),
    // then the read-back of ports 3, 2, 1, 0.
    EXPECT_EQ(sim->ioReportsReceived(),
              join({writeCycle(3, 0x80), writeCycle(0, 0xFF), writeCycle(1, 0xFE), writeCycle(2, 0xFF), readCycle(3),
                    readCycle(2), readCycle(1), readCycle(0)}));
    // Enabled on arrival and again by the check's own command.
    EXPECT_EQ(sim->matrixReportsReceived(),
              std::vector<QByteArray>({bytes({0x18, 1, 0, 0, 0, 0, 0, 0}), bytes({0x18, 1, 0, 0, 0, 0, 0, 0})}));
    EXPECT_TRUE(sim->scanEnabled());

    EXPECT_EQ(sim->controlWord(), 0x80);
    EXPECT_EQ(sim->portPins(1), 0xFE);  // court 1's relay on (active low)
    EXPECT_TRUE(board().Ready8255);
    EXPECT_EQ(board().PortErrors[1], 0);
    EXPECT_FALSE(board().PortWriteTime[1].has_value());

    EXPECT_EQ(panels().USBStatusLabel.text, "Zantik-USBIO IO/Keypad Interface [24] is plugged in");
    EXPECT_EQ(panels().USBStatusLabel.colour, CourtPanelsModel::Colour::Green);
    EXPECT_EQ(panels().StatusPanel.text, "USB Interface Active [Keypad Matrix]");
    const QStringList usb = lines(8);
    EXPECT_TRUE(usb.contains("Initialise 8255 digital I/O"));
    EXPECT_TRUE(usb.contains("Initialise keypad matrix"));
    EXPECT_TRUE(usb.contains("Zantik-USBIO IO/Keypad interface [24] is plugged in"));

    // A later check without change leaves the board alone.
    sim->clearReceived();
    devices->CheckIOWStatus(1);
    EXPECT_TRUE(sim->ioReportsReceived().empty());
    EXPECT_EQ(count("Initialise 8255 digital I/O"), 1);
}

TEST_F(UsbBoardTest, OutputChangesReachThe8255AndInputsComeBackIntoTheStatusRow)
{
    clubDb().exec(QStringLiteral("INSERT INTO \"INPUTS\" (\"BIT\", \"Computer Name\", \"Assigned\") VALUES (2, ?, 1)"),
                  {QString::fromLatin1(kName)});
    start();
    ASSERT_EQ(io->outputs().InputMask, 2);
    devices->CheckIOWStatus(1);
    EXPECT_EQ(sim->controlWord(), 0x90);  // port A input

    // The master switches court 3 on: the new output word goes to the board at once.
    sim->clearReceived();
    sim->setInputs(0x02 | 0x80);  // input 2 on, and an unused pin
    io->outputs().SetOutput(3, true);
    EXPECT_EQ(sim->portPins(1), 0xFB);
    const auto &sent = sim->ioReportsReceived();
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(std::vector<QByteArray>(sent.begin(), sent.begin() + 8),
              join({writeCycle(1, 0xFB), writeCycle(2, 0xFF)}));

    // The input byte, masked to the bits inputs use, is in this station's row and in DigitalIn.
    EXPECT_EQ(io->outputs().DigitalIn[0], 2);
    EXPECT_EQ(statusInt(QStringLiteral("Digital In 0")), 2);
    EXPECT_EQ(statusInt(QStringLiteral("Digital In 1")), 4);
    EXPECT_EQ(statusInt(QStringLiteral("Digital Out 1")), 4);

    // In configuration mode the reports are traced on the USB page and the input byte unmasked.
    station.configurationMode = true;
    io->outputs().UpdateOutputs();
    EXPECT_EQ(io->outputs().DigitalIn[0], 0x82);
    EXPECT_TRUE(devices->pages().lines(DevicePagesModel::Memo::IOMemo).contains("R 00  40 7d "));
}

TEST_F(UsbBoardTest, TenReadBackErrorsInARowInitialiseTheBoardAgain)
{
    start();
    lightCourtOne();
    devices->CheckIOWStatus(1);
    sim->setReadBackFault(1, 0x01);  // relay 1's driver reads back off

    for (int n = 1; n <= 9; ++n)
        io->outputs().UpdateOutputs();
    EXPECT_EQ(board().PortErrors[1], 9);
    EXPECT_EQ(count("8255 Error: Port[1] Output= 1  Input=0"), 9);
    EXPECT_EQ(panels().StatusPanel.text, "Digital Output Error[1]: Output= 1  Input=0");
    EXPECT_EQ(panels().StatusPanel.colour, CourtPanelsModel::Colour::Red);
    EXPECT_TRUE(devices->pages().statusPanelError());

    // The marked panel keeps its error while the board works on.
    board().CheckIOWStatus(1);
    EXPECT_EQ(panels().StatusPanel.text, "Digital Output Error[1]: Output= 1  Input=0");

    // The tenth: the 8255 is programmed again and the key matrix enabled again.
    sim->clearReceived();
    io->outputs().UpdateOutputs();
    EXPECT_EQ(count("Initialise 8255 digital I/O"), 2);
    // The count started again; the fault is still there, so the new programming's own
    // read-back is the first of the new count.
    EXPECT_EQ(board().PortErrors[1], 1);
    const auto &sent = sim->ioReportsReceived();
    EXPECT_NE(std::find(sent.begin(), sent.end(), bytes({0, 0x23, 0x80})), sent.end());
    EXPECT_EQ(sim->matrixReportsReceived(), std::vector<QByteArray>({bytes({0x18, 1, 0, 0, 0, 0, 0, 0})}));
}

TEST_F(UsbBoardTest, OneGoodReadBackResetsTheCountAndLaterClearsTheMark)
{
    start();
    lightCourtOne();
    devices->CheckIOWStatus(1);
    sim->setReadBackFault(1, 0x01);
    for (int n = 1; n <= 9; ++n)
        io->outputs().UpdateOutputs();
    ASSERT_EQ(board().PortErrors[1], 9);

    sim->setReadBackFault(1, 0);
    io->outputs().UpdateOutputs();
    EXPECT_EQ(board().PortErrors[1], 0);
    // The mark goes at the next read-back that finds both counts at 0.
    io->outputs().UpdateOutputs();
    EXPECT_FALSE(devices->pages().statusPanelError());
    EXPECT_EQ(panels().StatusPanel.colour, CourtPanelsModel::Colour::Green);

    // Nine more errors do not reach ten: the count started again.
    sim->setReadBackFault(1, 0x01);
    for (int n = 1; n <= 9; ++n)
        io->outputs().UpdateOutputs();
    EXPECT_EQ(count("Initialise 8255 digital I/O"), 1);
    // A read-back without a write before it resets the count too.
    board().ReadInputs();
    EXPECT_EQ(board().PortErrors[1], 0);
}

TEST_F(UsbBoardTest, ACycleAskedForDuringAnotherRunsAfterIt)
{
    start();
    devices->CheckIOWStatus(1);
    sim->clearReceived();

    // A report handled during the first wait of a write starts another write.
    bool nested = false;
    onWait = [&](int) {
        if (!nested) {
            nested = true;
            board().Write8255Byte(2, 0x55);
        }
    };
    board().Write8255Byte(1, 0xAA);
    onWait = nullptr;

    EXPECT_EQ(sim->ioReportsReceived(), join({writeCycle(1, 0xAA), writeCycle(2, 0x55)}));
    EXPECT_EQ(sim->portPins(2), 0x55);
    EXPECT_TRUE(board().PortWriteTime[1].has_value());
    EXPECT_TRUE(board().PortWriteTime[2].has_value());
}

TEST_F(UsbBoardTest, ShortEmptyAndMalformedReportsAreIgnoredAndLoggedOnce)
{
    start();
    devices->CheckIOWStatus(1);
    const std::size_t before = lines(8).size();

    sim->sendIoReport(bytes({0x00, 0x41}));
    sim->sendIoReport(QByteArray());
    sim->sendIoReport(bytes({0x00}));
    sim->sendMatrixReport(bytes({0x19, 0x01}));
    sim->sendMatrixReport(bytes({0x1A}));
    deliver();

    EXPECT_EQ(lines(8).size(), before + 2);
    EXPECT_EQ(count("HID Device report ignored: R 00  41 "), 1);
    EXPECT_EQ(count("HID Device report ignored: R 19  01 "), 1);
    EXPECT_EQ(ring().KeysFoundIndex, -1);

    // Reports of other ids and the port status are passed over, or only traced.
    station.configurationMode = true;
    sim->sendMatrixReport(bytes({0x77, 1, 2}));
    board().CheckIOWStatus(3);
    deliver();
    EXPECT_EQ(devices->pages().lines(DevicePagesModel::Memo::MatrixMemo), QStringList({"R ff  01 00 00 00 00 00 00 "}));

    // A well-formed report after them is taken as usual.
    sim->pressKey(1);
    deliver();
    EXPECT_EQ(ring().KeysFoundIndex, 0);
}

TEST_F(UsbBoardTest, RemovalAndArrivalAreFoundOnTheCheck)
{
    start();
    devices->CheckIOWStatus(1);
    ASSERT_TRUE(board().ioPluggedIn());

    sim->unplug();
    EXPECT_FALSE(board().ioPluggedIn());
    devices->CheckIOWStatus(1);
    EXPECT_FALSE(board().ioPresent());
    EXPECT_FALSE(board().MatrixDevice());
    EXPECT_EQ(panels().USBStatusLabel.text, "Zantik-USBIO IO/Keypad Interface NOT Detected");
    EXPECT_EQ(panels().StatusPanel.colour, CourtPanelsModel::Colour::Red);
    EXPECT_EQ(count("Zantik-USBIO IO/Keypad interface NOT detected"), 1);

    // Outputs change while it is away: they reach the board when it is back.
    lightCourtOne();
    devices->CheckIOWStatus(1);
    EXPECT_EQ(count("Zantik-USBIO IO/Keypad interface NOT detected"), 1);  // nothing changed

    sim->plugIn();
    devices->CheckIOWStatus(1);
    EXPECT_TRUE(board().ioPluggedIn());
    EXPECT_EQ(sim->portPins(1), 0xFE);
    EXPECT_EQ(count("Zantik-USBIO IO/Keypad interface [24] is plugged in"), 2);
}

TEST_F(UsbBoardTest, NoBoardOnASlaveShowsNothingAndA40IsNamedSo)
{
    sim = nullptr;
    start(false, SimulatedUsbBoard::Model::Usb40);
    sim->unplug();
    devices->CheckIOWStatus(1);
    EXPECT_EQ(count("Zantik-USBIO IO/Keypad interface NOT detected"), 0);
    EXPECT_NE(panels().USBStatusLabel.text, "Zantik-USBIO IO/Keypad Interface NOT Detected");

    sim->plugIn();
    devices->CheckIOWStatus(1);
    ASSERT_TRUE(board().ioPresent());
    EXPECT_EQ(board().IODevice()->info().inputReportLength, 5);
    EXPECT_EQ(panels().USBStatusLabel.text, "Zantik-USBIO IO/Keypad Interface [40] is plugged in");
    // The "[40]" output report carries two more bytes, left released.
    EXPECT_EQ(sim->ioReportsReceived().front(), bytes({0, 0x7F, 0x80, 0xFF, 0xFF}));
}

TEST_F(UsbBoardTest, AnInterfaceOfTheWrongLengthOrThatCannotBeOpenedIsNotTaken)
{
    start();
    sim->unplug();
    HidDeviceInfo other;
    other.path = QStringLiteral("sim:other");
    other.vendorId = 0x07C0;
    other.productId = 0x1500;
    other.inputReportLength = 64;
    sim->addForeignDevice(other);
    devices->CheckIOWStatus(1);
    EXPECT_FALSE(board().ioPresent());
    EXPECT_FALSE(board().MatrixDevice());

    // The node cannot be opened (no access): logged once, tried again when the list changes.
    sim->plugIn();
    sim->refuseOpen(true);
    devices->CheckIOWStatus(1);
    devices->CheckIOWStatus(1);
    EXPECT_FALSE(board().ioPresent());
    EXPECT_EQ(count("USB interface sim:usb-board/io could not be opened: Permission denied"), 1);
    EXPECT_EQ(panels().USBStatusLabel.text, "Zantik-USBIO IO/Keypad Interface NOT Detected");
}

TEST_F(UsbBoardTest, WithoutTheBoardInit8255AndInitMatrixReportOnceOnTheMaster)
{
    start();
    sim->unplug();
    board().InitMatrix();
    log.clear();
    // Each writes its texts and its line only while the label shows something else.
    board().Init8255();
    board().Init8255();
    EXPECT_EQ(panels().USBStatusLabel.text, "Zantik-USBIO Device NOT Found");
    EXPECT_EQ(panels().StatusPanel.text, "Zantik-USBIO I/O Device NOT Found");
    EXPECT_EQ(count("Zantik-USBIO I/O device NOT found"), 1);
    board().InitMatrix();
    board().InitMatrix();
    EXPECT_EQ(panels().USBStatusLabel.text, "Zantik-USBIO I/O Device NOT Found");
    EXPECT_EQ(count("Zantik-USBIO I/O device NOT found"), 2);
}

// --- keys ---

class UsbBoardKeysTest : public UsbBoardTest {
protected:
    void SetUp() override
    {
        UsbBoardTest::SetUp();
        addKeypad(QString::fromLatin1(kName), 1);  // the player keypad, wired directly
        addKeypad(QString::fromLatin1(kName), 2);  // door A
        start();
        station.parameters.KeyPad = true;
        station.parameters.LogProgress = true;
        devices->CheckIOWStatus(1);
    }
    void press(std::initializer_list<int> codes)
    {
        for (int code : codes)
            sim->pressKey(code);
        deliver();
    }
};

// Direct wiring, player keypad: 7 = 37, 9 = 39, 2 = 62, ENT = 55, CLR = 53; door A: 7 = 5.

TEST_F(UsbBoardKeysTest, KeyReportsFillTheRingWithTheDecodedKeys)
{
    const auto reportBefore = loop->LastIOWCheck;
    clock.advanceMs(3000);
    press({37, 5, 63});

    ASSERT_EQ(ring().KeysFoundIndex, 2);
    const TKeysFound &seven = ring().KeysFound[0];
    EXPECT_EQ(seven.KeyNumber, 1);
    EXPECT_EQ(seven.Pad, 0);
    EXPECT_EQ(seven.KeyChar, "7");
    EXPECT_EQ(seven.Caption, "[COURTPC-Player Terminal] Numeric 7");
    EXPECT_EQ(seven.Time, clock.now());
    EXPECT_EQ(ring().KeysFound[1].Pad, 1);         // door A
    EXPECT_EQ(ring().KeysFound[2].KeyNumber, 11);  // "3"
    EXPECT_NE(loop->LastIOWCheck, reportBefore);
    EXPECT_EQ(board().LastKeyCode, 63);
    EXPECT_EQ(board().ShownKeyCode, 63);

    // Digits are masked in the trace and on the status panel.
    EXPECT_EQ(lines(99).first(), "[0] Key pressed code: * Pad: 0");
    EXPECT_EQ(panels().StatusPanel.text, "Key: [COURTPC-Player Terminal] Numeric * [Pad: 0]");
    press({55});
    EXPECT_EQ(lines(99).last(), "[3] Key pressed code: 15 Pad: 0");
    EXPECT_EQ(panels().StatusPanel.text, "Key: [COURTPC-Player Terminal] Enter [Pad: 0]");
}

TEST_F(UsbBoardKeysTest, AnUnknownCodeIsStoredWithKeyNumberZero)
{
    // Code 1 is on no keypad here; it follows a known key in the same report.
    sim->sendMatrixReport(bytes({0x19, 0x01, 0x00, 0x00, 0x10, 0, 0, 0}));  // codes 1 and 36
    deliver();
    ASSERT_EQ(ring().KeysFoundIndex, 1);
    EXPECT_EQ(ring().KeysFound[0].KeyNumber, 0);
    EXPECT_EQ(ring().KeysFound[0].Pad, 0);
    EXPECT_TRUE(ring().KeysFound[0].Caption.isEmpty());
    EXPECT_EQ(ring().KeysFound[1].KeyNumber, 0);  // 36 is no key either: no repeat of the one before
}

TEST_F(UsbBoardKeysTest, ConfigurationModeTracesKeysAndCounts)
{
    station.configurationMode = true;
    press({37, 37, 1});
    const auto &keys = devices->pages().lines(DevicePagesModel::Memo::KeyMemo);
    EXPECT_EQ(keys, QStringList({"[Code: 37] [COURTPC-Player Terminal] Numeric 7 [Count: 1][Ord: 0]",
                                 "[Code: 37] [COURTPC-Player Terminal] Numeric 7 [Count: 2][Ord: 1]",
                                 "[Code: 1]  [Count: 1][Ord: 2]"}));
    EXPECT_EQ(devices->pages().lines(DevicePagesModel::Memo::KeyPadMemo),
              QStringList({"[Code: 37] [COURTPC-Player Terminal] Numeric 7 [1]",
                           "[Code: 37] [COURTPC-Player Terminal] Numeric 7 [2]"}));
    EXPECT_EQ(devices->pages().lines(DevicePagesModel::Memo::MatrixMemo).size(), 3);
    EXPECT_EQ(board().KeyRepeatCount, 1);
    EXPECT_EQ(board().LastKeyReport, 1);
}

TEST_F(UsbBoardKeysTest, WithoutTheKeypadReportsOnlyMarkTheBoardCheck)
{
    station.parameters.KeyPad = false;
    clock.advanceMs(3000);
    const auto before = loop->LastIOWCheck;
    press({37});
    EXPECT_NE(loop->LastIOWCheck, before);
    EXPECT_EQ(ring().KeysFoundIndex, -1);
    EXPECT_EQ(board().LastKeyCode, -1);
}

TEST_F(UsbBoardKeysTest, NothingIsTakenWhileMonitoringIsSuspended)
{
    station.monitoringSuspended = true;
    press({37});
    EXPECT_EQ(ring().KeysFoundIndex, -1);
}

TEST_F(UsbBoardKeysTest, KeysAreHandledInTheOrderTheyArrivedAcrossTheWrapOfTheRing)
{
    // Fourteen keys handled; then four more land in slots 14, 15, 0 and 1.
    for (int n = 0; n < 14; ++n)
        press({37});
    loop->MainLoop();
    ASSERT_EQ(jobs.count(QStringLiteral("DealWithKey(1,0)")), 14);
    jobs.calls.clear();

    press({39, 55, 62, 53});  // 9, ENT, 2, CLR
    EXPECT_EQ(ring().KeysFoundIndex, 1);
    loop->MainLoop();
    QStringList dealt;
    for (const QString &call : jobs.calls)
        if (call.startsWith(QStringLiteral("DealWithKey")))
            dealt << call;
    EXPECT_EQ(dealt, QStringList({"DealWithKey(3,0)", "DealWithKey(15,0)", "DealWithKey(10,0)", "DealWithKey(13,0)"}));
    // The 17th key since the start landed in slot 0 again.
    EXPECT_TRUE(ring().KeysFound[0].isEmpty());
}

}  // namespace
