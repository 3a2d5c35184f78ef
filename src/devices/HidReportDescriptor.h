#pragma once

#include <QByteArray>

// What the program needs of a HID report descriptor: whether the interface numbers its reports,
// and its longest input and output report in bytes with the report id byte counted (the byte is
// counted also when reports are not numbered, so the lengths read the same on every platform).
struct HidReportLengths {
    bool numbered = false;
    int input = 0;  // 0: the interface has no input report
    int output = 0;

    bool operator==(const HidReportLengths &) const = default;
};

class HidReportDescriptor {
public:
    // Reads the descriptor's items; a descriptor cut short ends the reading where it is cut.
    static HidReportLengths lengths(const QByteArray &descriptor);
};
