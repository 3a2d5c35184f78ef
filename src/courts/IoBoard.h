#pragma once

#include <functional>

// The I/O side of a station's USB board as the outputs and inputs use it: the 8255 behind the
// board's I/O interface, with its relay ports B and C (ports 1 and 2) and its input port A
// (port 0). The key matrix is not part of it.
//
// The 8255's pins are active low: a relay is on while its pin reads 0, so the outputs write
// 255 minus the output byte, and an input that is on reads 0 on its pin.
class IoBoard {
public:
    virtual ~IoBoard() = default;

    // The board's I/O interface was found (it may have been unplugged since).
    virtual bool ioPresent() const = 0;
    // The I/O interface is found and still plugged in.
    virtual bool ioPluggedIn() const = 0;

    // Writes a byte to port 1 (B) or 2 (C) as the pins take it. Nothing without the interface.
    virtual void Write8255Byte(int port, int value) = 0;
    // Asks for the ports 2, 1 and 0; each value comes back through PortRead, at once or later
    // (a real board answers through its data event). Nothing without the interface.
    virtual void ReadInputs() = 0;

    // Receives each port read back: the port (0 to 2) and its byte as the pins stand.
    std::function<void(int port, int pins)> PortRead;
};
