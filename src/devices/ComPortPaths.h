#pragma once

#include <QString>

// Where a serial port's device lives. "COMM NUMBER" n names /dev/tessoran-com<n> when that link
// exists (a udev rule can make it point at a USB adapter, whatever order the adapters are found
// in), otherwise the built-in port /dev/ttyS<n-1> (COM1 is ttyS0).
//
// The folder is given so that a test can make its own links to pseudo-terminals.
class ComPortPaths {
public:
    static constexpr const char *kLinkPrefix = "tessoran-com";
    static constexpr const char *kBuiltInPrefix = "ttyS";

    explicit ComPortPaths(QString deviceFolder = QStringLiteral("/dev"));

    const QString &deviceFolder() const { return m_folder; }

    // The device of port number n; empty for a number below 1. A link that exists but points
    // nowhere (the adapter is unplugged) is still the port's device: opening it then fails and
    // is logged, rather than opening some other port.
    QString devicePath(int commNumber) const;

private:
    QString m_folder;
};
