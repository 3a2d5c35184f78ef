#pragma once

#include "courts/IoBoard.h"

#include <array>
#include <utility>
#include <vector>

// A board held in memory, for the tests of the outputs: its relay ports keep what was written,
// its input port reads the levels set on it, and every read answers at once.
class SimulatedIoBoard final : public IoBoard {
public:
    SimulatedIoBoard() = default;

    bool ioPresent() const override { return m_present; }
    bool ioPluggedIn() const override { return m_present && m_plugged; }
    void Write8255Byte(int port, int value) override;
    void ReadInputs() override;

    // --- the simulation ---
    void setPresent(bool present) { m_present = present; }
    void setPluggedIn(bool plugged) { m_plugged = plugged; }

    // The byte on port 1 or 2 as last written (active low); 255 (all relays off) at power-up.
    int pins(int port) const;
    // The output byte a port carries: bit n set = relay n of that port on.
    int outputByte(int port) const { return 255 - pins(port); }
    // Whether output bit 1 to 16 (1 to 8 on port 1, 9 to 16 on port 2) drives its relay.
    bool relayOn(int bit) const;
    // The byte writes made to the relay ports since the start, in order: {port, pins}.
    const std::vector<std::pair<int, int>> &writes() const { return m_writes; }

    // The input levels as the station sees them: bit n set = input n on (its pin pulled low).
    void setInputs(int inputByte) { m_inputPins = 255 - (inputByte & 0xFF); }

private:
    bool m_present = true;
    bool m_plugged = true;
    std::array<int, 3> m_pins{255, 255, 255};
    int m_inputPins = 255;
    std::vector<std::pair<int, int>> m_writes;
};
