/*
 * Builds and parses the board's reports as plain functions over byte arrays. roleOf sorts the
 * listed interfaces, ioReport and readPort frame and read the 8255 bus steps, matrixCommand and
 * keyCodes serve the key matrix, and wellFormed and traceText check and trace incoming reports.
 * byteAt gives -1 past the end, so a short report never matches an id or byte value.
 */
#include "devices/UsbBoardReports.h"

namespace {

int byteAt(const QByteArray &report, int index)
{
    return index < report.size() ? quint8(report.at(index)) : -1;
}

}  // namespace

UsbBoardReports::Role UsbBoardReports::roleOf(quint16 vendorId, quint16 productId, int inputReportLength)
{
    if (vendorId != kVendorId)
        return Role::None;
    if (productId != kProduct24 && productId != kProduct40)
        return Role::None;
    // The I/O interface is told from the matrix interface by input report length alone. For
    // example, product 0x1500 with length 5 is Io, with length 8 Matrix, and any other length
    // None.
    const int ioLength = productId == kProduct24 ? kIoReportLength24 : kIoReportLength40;
    if (inputReportLength == ioLength)
        return Role::Io;
    if (inputReportLength == kMatrixReportLength)
        return Role::Matrix;
    return Role::None;
}

QString UsbBoardReports::modelText(quint16 productId)
{
    return productId == kProduct24 ? QStringLiteral("[24]") : QStringLiteral("[40]");
}

QByteArray UsbBoardReports::ioReport(int length, int control, int data)
{
    // At least three bytes, with the extra ones left at 0xFF. Example: length 5, control 0x21,
    // data 0x3C gives 00 21 3C FF FF.
    QByteArray report(qMax(length, 3), char(0xFF));
    report[0] = 0;
    report[1] = char(control & 0xFF);
    report[2] = char(data & 0xFF);
    return report;
}

int UsbBoardReports::readPort(const QByteArray &report)
{
    if (byteAt(report, 0) != 0)
        return -1;
    const int control = byteAt(report, 1);
    // Only the read strobes of ports 0 to 2 count (controls 0x40 to 0x42). Port 3's 0x43 gives -1.
    if (control < kReadStrobe || control > kReadStrobe + 2 || report.size() < 3)
        return -1;
    return control - kReadStrobe;
}

QByteArray UsbBoardReports::matrixCommand(int command)
{
    // Eight bytes, zero-filled; disable is the enable report with its second byte left 0.
    QByteArray report(kMatrixReportLength, char(0));
    switch (command) {
    case 0:
        report[0] = char(kKeyStateReport);
        break;
    case 1:
        report[0] = char(kMatrixEnableReport);
        report[1] = 1;
        break;
    case 2:
        report[0] = char(kMatrixEnableReport);
        break;
    case 3:
        report[0] = char(kPortStatusReport);
        break;
    default:
        return {};
    }
    return report;
}

std::vector<int> UsbBoardReports::keyCodes(const QByteArray &report)
{
    std::vector<int> codes;
    const int id = byteAt(report, 0);
    if ((id != kKeyStateReport && id != kKeyStateReport2) || report.size() < 5)
        return codes;
    const int offset = id == kKeyStateReport2 ? 4 : 0;
    for (int i = 0; i < 4; ++i) {
        const int bitmap = byteAt(report, 1 + i);
        // Exactly one key per bitmap: no bit or several bits report nothing.
        if (bitmap == 0 || (bitmap & (bitmap - 1)) != 0)
            continue;
        int bit = 0;
        while ((bitmap >> bit) != 1)
            ++bit;
        // Example: report 0x1A with byte 2 = 0x04 gives i = 1 and bit 2, so the code is 1 + 1 + 16
        // + 4 = 22.
        codes.push_back(i + 1 + 8 * bit + offset);
    }
    return codes;
}

bool UsbBoardReports::wellFormed(const QByteArray &report)
{
    switch (byteAt(report, 0)) {
    case -1:
        return false;
    case 0:
        return report.size() >= 3;
    case kKeyStateReport:
    case kKeyStateReport2:
        return report.size() >= 5;
    default:
        // Unknown ids are accepted, since an empty report was already caught as -1.
        return true;
    }
}

QString UsbBoardReports::traceText(const QByteArray &report)
{
    if (report.isEmpty())
        return QStringLiteral("R ");
    // Example: the bytes 19 01 00 00 00 trace as "R 19  01 00 00 00 ".
    QString text = QStringLiteral("R %1  ").arg(quint8(report.at(0)), 2, 16, QChar(u'0'));
    for (int i = 1; i < report.size(); ++i)
        text += QStringLiteral("%1 ").arg(quint8(report.at(i)), 2, 16, QChar(u'0'));
    return text;
}
