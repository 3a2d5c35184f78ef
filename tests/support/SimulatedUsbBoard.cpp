/*
 * Simulates a USB I/O board that shows as two HID interfaces, one for the I/O bus and one for the
 * key matrix, told apart by their paths. A report written to an opened Interface is zero-padded
 * and passed to receive(), which logs it and then decodes it. Bus reports drive an 8255 model
 * (mode word, output latches, read-back with a fault mask); matrix reports switch scanning on or
 * off and answer status queries. Every answer, key press or injected report goes out through
 * deliver(), queued to each open interface of that kind. Board and interfaces point at each other,
 * and each destructor clears the other's link.
 */
#include "support/SimulatedUsbBoard.h"

#include "devices/UsbBoardReports.h"

#include <QMetaObject>

using R = UsbBoardReports;

namespace {

const QString kIoPath = QStringLiteral("sim:usb-board/io");
const QString kMatrixPath = QStringLiteral("sim:usb-board/matrix");

// Mode word bits of the 8255 (mode set when bit 7 is set): a set bit makes that group an input.
constexpr int kModeSet = 0x80;
// A set bit makes that group an input. For example, 0x80 alone makes every group an output, and
// 0x90 makes only port A an input.
constexpr int kPortAInput = 0x10;
constexpr int kPortCUpperInput = 0x08;
constexpr int kPortBInput = 0x02;
constexpr int kPortCLowerInput = 0x01;

}  // namespace

class SimulatedUsbBoard::Interface final : public HidDevice {
public:
    Interface(SimulatedUsbBoard *board, HidDeviceInfo info, bool io) : m_board(board), m_info(std::move(info)), m_io(io)
    {
    }
    ~Interface() override
    {
        // The interface can outlive the board. In that case m_board is null and m_open no longer
        // exists to edit.
        if (m_board)
            std::erase_if(m_board->m_open, [this](const QPointer<HidDevice> &d) { return d.data() == this; });
    }

    const HidDeviceInfo &info() const override { return m_info; }
    // False once the board is destroyed or after unplug() marks this interface gone. An interface
    // that is gone stays false for its whole life.
    bool pluggedIn() const override { return m_board && m_plugged; }
    bool write(const QByteArray &report) override
    {
        if (!pluggedIn() || report.isEmpty())
            return false;
        QByteArray out = report;
        // A short report, for example 3 bytes, is filled with zeros up to outputReportLength
        // before the board decodes it.
        if (out.size() < m_info.outputReportLength)
            out.append(QByteArray(m_info.outputReportLength - out.size(), char(0)));
        return m_board->receive(m_io, out);
    }

    bool isIo() const { return m_io; }
    void gone() { m_plugged = false; }
    void boardDestroyed() { m_board = nullptr; }

private:
    SimulatedUsbBoard *m_board;
    HidDeviceInfo m_info;
    bool m_io;
    bool m_plugged = true;
};

SimulatedUsbBoard::SimulatedUsbBoard(Model model) : m_model(model) {}

SimulatedUsbBoard::~SimulatedUsbBoard()
{
    for (const QPointer<HidDevice> &device : m_open)
        if (device)
            static_cast<Interface *>(device.data())->boardDestroyed();
}

int SimulatedUsbBoard::ioLength() const
{
    // The two models differ only in this length and in the product id.
    return m_model == Model::Usb24 ? R::kIoReportLength24 : R::kIoReportLength40;
}

HidDeviceInfo SimulatedUsbBoard::ioInfo() const
{
    HidDeviceInfo info;
    info.path = kIoPath;
    info.vendorId = R::kVendorId;
    info.productId = m_model == Model::Usb24 ? R::kProduct24 : R::kProduct40;
    info.inputReportLength = ioLength();
    info.outputReportLength = ioLength();
    info.product = QStringLiteral("Simulated USB I/O board ") + R::modelText(info.productId);
    return info;
}

HidDeviceInfo SimulatedUsbBoard::matrixInfo() const
{
    // Shares ids and product text with the I/O interface and differs only in path and report
    // lengths.
    HidDeviceInfo info = ioInfo();
    info.path = kMatrixPath;
    info.inputReportLength = R::kMatrixReportLength;
    info.outputReportLength = R::kMatrixReportLength;
    return info;
}

std::vector<HidDeviceInfo> SimulatedUsbBoard::enumerate(quint16 vendorId)
{
    std::vector<HidDeviceInfo> list;
    // Foreign devices come first in the list, and vendorId 0 matches every device.
    for (const HidDeviceInfo &info : m_foreign)
        if (info.vendorId == vendorId || vendorId == 0)
            list.push_back(info);
    // An unplugged board lists only the foreign devices.
    if (m_plugged && (vendorId == R::kVendorId || vendorId == 0)) {
        list.push_back(ioInfo());
        list.push_back(matrixInfo());
    }
    return list;
}

std::unique_ptr<HidDevice> SimulatedUsbBoard::open(const HidDeviceInfo &info, QString *error)
{
    const bool io = info.path == kIoPath;
    // An unknown path or an unplugged board gives "No such device" before m_refuseOpen is
    // considered.
    if (!m_plugged || (!io && info.path != kMatrixPath)) {
        if (error)
            *error = QStringLiteral("No such device");
        return nullptr;
    }
    if (m_refuseOpen) {
        if (error)
            *error = QStringLiteral("Permission denied");
        return nullptr;
    }
    auto device = std::make_unique<Interface>(this, io ? ioInfo() : matrixInfo(), io);
    // The caller owns the device, and m_open keeps only a QPointer to it.
    m_open.push_back(device.get());
    return device;
}

void SimulatedUsbBoard::unplug()
{
    m_plugged = false;
    // Scanning stops, so pressKey() does nothing until a matrix enable report turns it on again.
    m_scan = false;
    for (const QPointer<HidDevice> &device : m_open)
        if (device)
            static_cast<Interface *>(device.data())->gone();
}

void SimulatedUsbBoard::clearReceived()
{
    // Only the logs are cleared. Latches, the mode word and the last echo stay as they were.
    m_ioSent.clear();
    m_matrixSent.clear();
}

bool SimulatedUsbBoard::receive(bool io, const QByteArray &report)
{
    // Every report is logged before it is decoded, including reports the decoder ignores.
    if (io) {
        m_ioSent.push_back(report);
        busReport(report);
    } else {
        m_matrixSent.push_back(report);
        matrixReport(report);
    }
    return true;
}

int SimulatedUsbBoard::portPins(int port) const
{
    return port >= 0 && port <= 2 ? readPort(port) : 255;
}

void SimulatedUsbBoard::setReadBackFault(int port, int flipMask)
{
    // The mask is XORed into every later read of that port. A flipMask of 0x01 on port 0 inverts
    // bit 0.
    if (port >= 0 && port <= 2)
        m_fault[std::size_t(port)] = flipMask & 0xFF;
}

int SimulatedUsbBoard::readPort(int port) const
{
    // Until a mode word arrives, every port reads as an input.
    const bool moded = (m_controlWord & kModeSet) != 0;
    int value = 255;
    switch (port) {
    case 0:
        value = !moded || (m_controlWord & kPortAInput) ? m_inputPins : m_latch[0];
        break;
    case 1:
        // No input levels are simulated for port B, so as an input it reads 255.
        value = !moded || (m_controlWord & kPortBInput) ? 255 : m_latch[1];
        break;
    case 2: {
        // The two halves of port C follow separate bits. Under 0x88 the upper half reads 0xF0 and
        // the lower half reads the latch's low nibble.
        const int upper = !moded || (m_controlWord & kPortCUpperInput) ? 0xF0 : (m_latch[2] & 0xF0);
        const int lower = !moded || (m_controlWord & kPortCLowerInput) ? 0x0F : (m_latch[2] & 0x0F);
        value = upper | lower;
        break;
    }
    default:
        return 255;  // the control register cannot be read
    }
    return value ^ m_fault[std::size_t(port)];
}

void SimulatedUsbBoard::busReport(const QByteArray &report)
{
    // Needs a leading zero byte followed by a control byte and a data byte.
    if (report.size() < 3 || quint8(report.at(0)) != 0)
        return;
    const int control = quint8(report.at(1));
    int data = quint8(report.at(2));
    const int port = control & 0x3;
    // Both strobes are active low. Control 0x21 writes data to port 1, and 0x41 replaces data with
    // readPort(1).
    const bool writeStrobe = (control & 0x40) == 0;
    const bool readStrobe = (control & 0x20) == 0;

    // When both strobes or neither are asserted, the data goes into the echo unchanged.
    if (writeStrobe && !readStrobe) {
        if (port == R::kControlPort) {
            // A control write without bit 7 changes nothing.
            if (data & kModeSet) {
                m_controlWord = data;
                m_latch = {0, 0, 0};  // a mode set clears every output latch
            }
        } else {
            m_latch[std::size_t(port)] = data;
        }
    } else if (readStrobe && !writeStrobe) {
        data = readPort(port);  // the 8255 drives the bus
    }

    // A report identical to the last echoed one gets no answer, so repeating a read yields a
    // single reply.
    if (control == m_reportedControl && data == m_reportedData)
        return;
    m_reportedControl = control;
    m_reportedData = data;
    deliver(true, R::ioReport(ioLength(), control, data));
}

void SimulatedUsbBoard::matrixReport(const QByteArray &report)
{
    if (report.isEmpty())
        return;
    switch (quint8(report.at(0))) {
    case R::kMatrixEnableReport:
        // Any nonzero second byte enables scanning, and a missing byte disables it.
        m_scan = report.size() > 1 && report.at(1) != 0;
        break;
    case R::kKeyStateReport: {
        // No key is held between presses: the key state reads empty.
        QByteArray answer(R::kMatrixReportLength, char(0));
        answer[0] = char(R::kKeyStateReport);
        deliver(false, answer);
        break;
    }
    case R::kPortStatusReport: {
        QByteArray answer(R::kMatrixReportLength, char(0));
        answer[0] = char(R::kPortStatusReport);
        answer[1] = char(m_scan ? 1 : 0);
        deliver(false, answer);
        break;
    }
    default:
        break;
    }
}

void SimulatedUsbBoard::pressKey(int code)
{
    // Accepts codes 1 to 64, and only while the board is plugged in and scanning.
    if (!m_plugged || !m_scan || code < 1 || code > 64)
        return;
    // Code 13 gives k = 12 and position 4, so the report is kKeyStateReport2 with 0x02 in byte 1.
    // Code 1 gives kKeyStateReport with 0x01 in byte 1.
    const int k = code - 1;
    const int position = k % 8;
    QByteArray report(R::kMatrixReportLength, char(0));
    report[0] = char(position < 4 ? R::kKeyStateReport : R::kKeyStateReport2);
    report[1 + position % 4] = char(1 << (k / 8));
    deliver(false, report);
}

void SimulatedUsbBoard::sendMatrixReport(const QByteArray &report)
{
    // Sent as given, without any check of its content.
    if (m_plugged)
        deliver(false, report);
}

void SimulatedUsbBoard::sendIoReport(const QByteArray &report)
{
    if (m_plugged)
        deliver(true, report);
}

void SimulatedUsbBoard::deliver(bool io, const QByteArray &report)
{
    for (const QPointer<HidDevice> &device : m_open) {
        // Goes only to interfaces of the matching kind. Destroyed ones, whose QPointer is null,
        // are skipped.
        if (!device || static_cast<Interface *>(device.data())->isIo() != io)
            continue;
        HidDevice *target = device.data();
        // Queued, so tests see the report only after the event loop runs. Qt drops the call if
        // target is destroyed before then.
        QMetaObject::invokeMethod(
            target, [target, report] { Q_EMIT target->reportReceived(report); }, Qt::QueuedConnection);
    }
}
