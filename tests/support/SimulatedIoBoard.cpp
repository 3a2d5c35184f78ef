/*
 * The in-memory board keeps its three ports in m_pins. Writes to ports 1 and 2 land there and in
 * the write log. ReadInputs() copies the set input levels into port 0, then reports every port to
 * PortRead, and relayOn() reads the latched bits back.
 */
#include "support/SimulatedIoBoard.h"

void SimulatedIoBoard::Write8255Byte(int port, int value)
{
    // Port 0 and out-of-range ports cannot be written, and an unplugged board logs nothing.
    if (!ioPluggedIn() || port < 1 || port > 2)
        return;
    m_pins[std::size_t(port)] = value & 0xFF;
    m_writes.emplace_back(port, value & 0xFF);
}

void SimulatedIoBoard::ReadInputs()
{
    if (!ioPluggedIn())
        return;
    m_pins[0] = m_inputPins;
    if (!PortRead)
        return;
    // The order a real board answers in: the ports 2, 1 and 0.
    for (int port = 2; port >= 0; --port)
        PortRead(port, m_pins[std::size_t(port)]);
}

int SimulatedIoBoard::pins(int port) const
{
    if (port < 0 || port > 2)
        return 255;
    return m_pins[std::size_t(port)];
}

bool SimulatedIoBoard::relayOn(int bit) const
{
    if (bit < 1 || bit > 16)
        return false;
    // Bit 10 gives port 2 and n = 2, so it tests mask 0x02 of outputByte(2).
    const int port = bit <= 8 ? 1 : 2;
    const int n = bit <= 8 ? bit : bit - 8;
    return (outputByte(port) & (1 << (n - 1))) != 0;
}
