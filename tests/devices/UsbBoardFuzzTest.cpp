#include "DeviceRig.h"

#include <QFile>
#include <QRandomGenerator>

#include <iomanip>
#include <iostream>

// Random, truncated and oversized reports from the board on both interfaces, arriving between
// and inside the bus cycles of the station's output writes. scripts/fault-tests runs this with
// more reports (TESSORAN_FUZZ_REPORTS) and a seed of its own (TESSORAN_FUZZ_SEED).

namespace {

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

class UsbBoardFuzzTest : public DeviceRig {
protected:
    void SetUp() override
    {
        DeviceRig::SetUp();
        addKeypad(QString::fromLatin1(kName), 1);
        start();
        station.parameters.KeyPad = true;
        devices->CheckIOWStatus(1);
        ASSERT_TRUE(board().ioPresent());
    }

    QByteArray randomBytes(int length)
    {
        QByteArray out(length, '\0');
        for (char &c : out)
            c = char(rng.bounded(256));
        return out;
    }

    QRandomGenerator rng{quint32(envInt("TESSORAN_FUZZ_SEED", 30))};
};

TEST_F(UsbBoardFuzzTest, GarbageFromTheBoardNeitherCrashesNorStopsItsOutputsAndKeys)
{
    const int reports = envInt("TESSORAN_FUZZ_REPORTS", 1000);
    const int ioLength = sim->ioInfo().inputReportLength;
    const int matrixLength = sim->matrixInfo().inputReportLength;
    int kinds[3] = {0, 0, 0};  // random, truncated, oversized
    qint64 rssAfterWarmUp = 0;
    bool lit = false;

    for (int i = 0; i < reports; ++i) {
        const bool toIo = rng.bounded(2) == 0;
        const int length = toIo ? ioLength : matrixLength;
        const int kind = int(rng.bounded(3));
        ++kinds[kind];
        const int size = kind == 0   ? length
                         : kind == 1 ? int(rng.bounded(length))
                                     : length + 1 + int(rng.bounded(4096));
        const QByteArray report = randomBytes(size);
        if (toIo)
            sim->sendIoReport(report);
        else
            sim->sendMatrixReport(report);
        // Every so often the station writes its outputs: the reports land inside its bus cycles.
        if (i % 16 == 0) {
            lit = !lit;
            io->outputs().SetOutput(1, lit);
        }
        if (i % 64 == 0) {
            deliver();
            devices->CheckIOWStatus(1);
        }
        if (i == reports / 10)
            rssAfterWarmUp = residentKb();
    }
    deliver();
    const qint64 growthKb = residentKb() - rssAfterWarmUp;

    // Quiet again, the board is taken as it is: its outputs follow the station and its keys come in.
    clock.advanceMs(60000);
    devices->CheckIOWStatus(1);
    io->outputs().SetOutput(1, true);
    deliver();
    const int pins = sim->portPins(1);
    ring() = KeysFoundRing();
    sim->pressKey(37);
    deliver();
    const int keys = ring().KeysFoundIndex + 1;

    std::cout << "hid reports: " << reports << " sent (" << kinds[0] << " random, " << kinds[1] << " truncated, "
              << kinds[2] << " oversized), outputs " << (pins == 0xFE ? "follow" : "LOST") << ", keys "
              << (keys == 1 ? "come in" : "LOST") << ", " << std::fixed << std::setprecision(1) << growthKb / 1024.0
              << " MB memory growth, " << log.size() << " log lines" << std::endl;
    EXPECT_EQ(pins, 0xFE);  // court 1's relay on (active low)
    EXPECT_EQ(keys, 1);
    // Under AddressSanitizer freed memory is held back on purpose and the resident size grows by
    // itself: LeakSanitizer judges the leaks there instead.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(growthKb, 16 * 1024);
#endif
}

}  // namespace
