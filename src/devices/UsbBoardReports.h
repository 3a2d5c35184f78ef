#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

// The report formats of the club's USB I/O and keypad board (models "[24]" and "[40]"). The board
// shows itself as two HID interfaces: the I/O interface, whose pins drive the 8255's control lines
// and data bus, and the key-matrix interface. Every report here carries its report id in byte 0,
// also on an interface that numbers no reports (its id is then 0).
class UsbBoardReports {
public:
    static constexpr quint16 kVendorId = 0x07C0;
    static constexpr quint16 kProduct24 = 0x1501;
    static constexpr quint16 kProduct40 = 0x1500;
    static constexpr int kIoReportLength24 = 3;
    static constexpr int kIoReportLength40 = 5;
    static constexpr int kMatrixReportLength = 8;

    // The role an interface may take.
    enum class Role { None, Io, Matrix };
    // The role of an interface: vendor, product and input report length must all match a model.
    static Role roleOf(quint16 vendorId, quint16 productId, int inputReportLength);
    // "[24]" for the product 0x1501, "[40]" for any other.
    static QString modelText(quint16 productId);

    // --- the I/O interface: the 8255 bus ---
    // Control byte: bits 0 and 1 the 8255 port address (3 = the control register), bit 5 the read
    // strobe and bit 6 the write strobe, both active low.
    static constexpr int kIdle = 0x7F;
    static constexpr int kWriteStrobe = 0x20;      // + port: write strobe low
    static constexpr int kStrobesReleased = 0x60;  // + port
    static constexpr int kReadStrobe = 0x40;       // + port: read strobe low
    static constexpr int kControlPort = 3;
    // The data byte the PC puts on the bus while it reads: all pins released.
    static constexpr int kBusReleased = 0xFF;

    // An output report of the I/O interface: report id 0, control, data, and on the "[40]" two more
    // bytes (its other pins, left released at 0xFF).
    static QByteArray ioReport(int length, int control, int data);
    // The 8255 port (0 to 2) whose value an input report of the I/O interface carries (its control
    // byte shows the read strobe on port A, B or C); -1 for any other report.
    static int readPort(const QByteArray &report);

    // --- the key-matrix interface ---
    static constexpr int kMatrixEnableReport = 0x18;  // second byte 1 enable, 0 disable
    static constexpr int kKeyStateReport = 0x19;      // request; also the first key report
    static constexpr int kKeyStateReport2 = 0x1A;     // the second key report
    static constexpr int kPortStatusReport = 0xFF;
    // The key-matrix report of a board check command: 0 key-state request, 1 enable, 2 disable,
    // 3 port status; empty for any other command.
    static QByteArray matrixCommand(int command);
    // The key codes (1 to 64) of a key report 0x19 or 0x1A, in byte order: a bitmap byte with
    // exactly one bit b set at position i (0 to 3) is the key i + 1 + 8 * b, plus 4 for 0x1A.
    // Nothing for any other report or a report too short to carry the four bitmaps.
    static std::vector<int> keyCodes(const QByteArray &report);
    // Whether a report is long enough for what its id says it carries: an I/O report needs its
    // control and data bytes, a key report its four bitmaps. Other ids: any non-empty report.
    static bool wellFormed(const QByteArray &report);

    // The trace of a report as the configuration pages list it: "R " + the report id as two
    // lower-case hex digits + two blanks, then each data byte as two hex digits and a blank.
    static QString traceText(const QByteArray &report);
};
