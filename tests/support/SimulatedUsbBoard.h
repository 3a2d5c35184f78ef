#pragma once

#include "devices/HidTransport.h"

#include <QPointer>
#include <array>
#include <vector>

// The club's USB I/O and keypad board held in memory, behind the same HID access as the real
// one, for the tests. It lists and opens its two interfaces with the
// ids and report lengths of its model, runs an 8255 from the bus reports of the I/O interface,
// scans a key matrix, and answers as the board does: after every change of its I/O pins an input
// report (control byte and data bus as they stand) and, while the scan is on, a key report for
// each key pressed. Its reports arrive as events of the event loop, as a real board's do.
class SimulatedUsbBoard final : public HidTransport {
public:
    enum class Model { Usb24, Usb40 };

    explicit SimulatedUsbBoard(Model model = Model::Usb24);
    ~SimulatedUsbBoard() override;

    // --- HidTransport ---
    std::vector<HidDeviceInfo> enumerate(quint16 vendorId) override;
    std::unique_ptr<HidDevice> open(const HidDeviceInfo &info, QString *error) override;

    // --- the board ---
    Model model() const { return m_model; }
    HidDeviceInfo ioInfo() const;
    HidDeviceInfo matrixInfo() const;
    // Plugging in and out: an unplugged board lists nothing and its opened interfaces are gone.
    void plugIn() { m_plugged = true; }
    void unplug();
    bool pluggedIn() const { return m_plugged; }
    // Another interface on the bus (another vendor's device with the board's product id, say).
    void addForeignDevice(const HidDeviceInfo &info) { m_foreign.push_back(info); }
    // The next open of an interface fails (no access to the device node).
    void refuseOpen(bool refuse) { m_refuseOpen = refuse; }

    // --- the 8255 ---
    // The last control word written to its control register (0: none since power-up).
    int controlWord() const { return m_controlWord; }
    // The byte on port 0 to 2 as the 8255 drives it: an output port's latch, or port A's pins
    // while it is an input.
    int portPins(int port) const;
    // The station's input levels: bit n set = input n on (its pin pulled low).
    void setInputs(int inputByte) { m_inputPins = 255 - (inputByte & 0xFF); }
    // A faulty port: what it reads back is its latch with these bits flipped.
    void setReadBackFault(int port, int flipMask);

    // --- the key matrix ---
    bool scanEnabled() const { return m_scan; }
    // A key of the matrix (code 1 to 64) pressed: reported while the scan is on.
    void pressKey(int code);
    // Sends a report of the key-matrix interface as it stands (any id, any length).
    void sendMatrixReport(const QByteArray &report);
    // Sends a report of the I/O interface as it stands.
    void sendIoReport(const QByteArray &report);

    // --- what the PC sent ---
    const std::vector<QByteArray> &ioReportsReceived() const { return m_ioSent; }
    const std::vector<QByteArray> &matrixReportsReceived() const { return m_matrixSent; }
    void clearReceived();

private:
    class Interface;
    friend class Interface;

    bool receive(bool io, const QByteArray &report);
    void busReport(const QByteArray &report);
    void matrixReport(const QByteArray &report);
    int readPort(int port) const;
    void deliver(bool io, const QByteArray &report);
    int ioLength() const;

    Model m_model;
    bool m_plugged = true;
    bool m_refuseOpen = false;
    std::vector<HidDeviceInfo> m_foreign;
    std::vector<QPointer<HidDevice>> m_open;

    // The 8255: mode word and latches (power-up: every port an input, latches 0).
    int m_controlWord = 0;
    std::array<int, 3> m_latch{0, 0, 0};
    std::array<int, 3> m_fault{0, 0, 0};
    int m_inputPins = 255;
    // The I/O pins as last reported.
    int m_reportedControl = -1;
    int m_reportedData = -1;

    bool m_scan = false;
    std::vector<QByteArray> m_ioSent;
    std::vector<QByteArray> m_matrixSent;
};
