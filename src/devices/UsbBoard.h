#pragma once

#include "database/ConfigRecords.h"
#include "devices/HidTransport.h"
#include "courts/IoBoard.h"
#include "devices/UsbBoardReports.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class CourtOutputs;
class CourtPanelsModel;
class DevicePagesModel;
class Station;
class StationKeyPads;
struct KeysFoundRing;

// The station's USB I/O and keypad board: finds and opens its two HID interfaces, runs the 8255
// bus protocol over reports of the I/O interface (the relay ports B and C, the input port A),
// checks that written output bytes read back right, hands the port values read back to the
// outputs (which publish the input byte in the station's Status row), decodes key reports into
// the key ring, and shows the board's state.
//
// Interfaces are looked for on the board check (every 10 s without key reports): when the list
// of the board's interfaces changed since the last check, or an opened one has gone, the device
// change runs. Everything runs on the user-interface thread; reports arrive as events of the
// event loop.
//
// Bus cycles: each report is followed by a 5 ms wait that lets the event loop run, so reports,
// timers and the monitoring loop's work go on meanwhile. A cycle asked for while another runs
// (from a report, a button, the loop) waits for it: it is queued and runs after the running one
// and every cycle queued before it, so cycles never interleave on the bus.
class UsbBoard final : public QObject, public IoBoard {
    Q_OBJECT
public:
    static constexpr int kCategory = 8;  // logbook category of the board
    static constexpr int kKeyTraceCategory = 99;
    static constexpr int kStepWaitMs = 5;
    static constexpr int kMaxPortErrors = 10;

    UsbBoard(Station &station, HidTransport &transport, CourtOutputs &outputs, CourtPanelsModel &panels,
             DevicePagesModel &pages, StationKeyPads &keyPads, KeysFoundRing &keys, QObject *parent = nullptr);
    ~UsbBoard() override;

    struct Hooks {
        // A key-matrix report came in (the monitoring loop's board check waits another 10 s).
        Hook<void()> keyMatrixReport{"keyMatrixReport"};
        auto all() { return listHooks(*this, keyMatrixReport); }
    };
    Hooks &hooks() { return m_hooks; }

    // --- the interfaces ---
    HidDevice *IODevice() const { return m_io.get(); }
    HidDevice *MatrixDevice() const { return m_matrix.get(); }

    // The board check's look at the interfaces: lists them, and runs the device change when the
    // list differs from the last check's (or on the first check) or an opened interface has gone.
    void CheckDevices();

    // --- the 8255 ---
    bool ioPresent() const override { return m_io != nullptr; }
    bool ioPluggedIn() const override;
    // The write cycle of a byte to port 0 to 3 (3: the control register).
    void Write8255Byte(int port, int value) override;
    // The read cycle of port 0 to 3; the value comes back in a report of the I/O interface.
    void Read8255Byte(int port);
    // Reads the ports 3, 2, 1 and 0 (the answer for port 3 is ignored).
    void ReadInputs() override;
    // Programs the 8255 (port A input when the station has inputs) and writes the outputs.
    void Init8255();
    // Enables the key-matrix scan.
    void InitMatrix();
    // The "Setup" button beside "Initialise 8255 IO".
    void SetupClick();

    // Sends a key-matrix report: 0 key-state request, 1 enable, 2 disable, 3 port status.
    void CheckIOWStatus(int command);
    // The test buttons "Check Keys", "Enable Keys", "Disable Keys", "Port Status" (Tags 0 to 3).
    void Button2Click(int tag) { CheckIOWStatus(tag); }

    // --- reports ---
    // An input report of either interface, report id first. Nothing while the monitoring is
    // suspended. A report too short for its id is ignored; the first such report of an
    // interface is logged.
    void HidCtlDeviceData(const QByteArray &report);
    void HidCtlDeviceDataError(int error);
    // The program closes: reports are no longer taken and no cycle is started.
    void DetachUsbEvents();

    // --- state ---
    IndexedArray<std::optional<DateTime>, 1, 2> PortWriteTime;  // a write of port B/C awaits its read-back
    IndexedArray<int, 1, 2> PortErrors{};                       // read-back mismatches in a row
    bool Ready8255 = false;                                     // the 8255 was programmed since start
    int LastKeyReport = -1;                                     // the previous decoded key code
    int KeyRepeatCount = 0;                                     // decoded keys in a row with that code
    int LastKeyCode = -1;   // the last key code, waiting to be learned on the keypad page
    int ShownKeyCode = -1;  // the last key code, still to be shown on the keypad page

private:
    struct Step {
        int control;
        int data;
    };
    struct Cycle {
        std::vector<Step> steps;
        int writtenPort = -1;  // a write of port 1 or 2: its read-back is awaited afterwards
    };

    void runCycle(Cycle cycle);
    void execute(const Cycle &cycle);
    bool hasInputs() const;
    bool hasInputsOrOutputs() const;
    DateTime now() const;
    void log(const QString &text, int category = kCategory) const;

    // The device change: releases interfaces that have gone, opens the I/O and the key-matrix
    // interface where absent (programming the 8255 when the station has inputs or outputs,
    // enabling the key matrix), and shows the board's state.
    void deviceChange(const std::vector<HidDeviceInfo> &list);
    std::unique_ptr<HidDevice> openFor(UsbBoardReports::Role role, const std::vector<HidDeviceInfo> &list);
    void release(std::unique_ptr<HidDevice> &device);
    bool stillThere(const HidDevice *device, const std::vector<HidDeviceInfo> &list) const;

    void ioReport(const QByteArray &report, const QString &trace);
    void readBackCheck(int port, int value);
    void keyReport(const QByteArray &report, const QString &trace);

    // The status panel and the USB page's label.
    void statusPanel(const QString &text, bool error);
    void statusText(const QString &text, bool error);  // both, error texts in red, others green
    void clearStatusPanel();

    Hooks m_hooks;
    Station &m_station;
    HidTransport &m_transport;
    CourtOutputs &m_outputs;
    CourtPanelsModel &m_panels;
    DevicePagesModel &m_pages;
    StationKeyPads &m_keyPads;
    KeysFoundRing &m_keys;

    std::unique_ptr<HidDevice> m_io;
    std::unique_ptr<HidDevice> m_matrix;
    std::optional<std::vector<HidDeviceInfo>> m_lastList;
    std::vector<QString> m_openFailuresLogged;
    bool m_inDeviceChange = false;
    bool m_badIoReportLogged = false;
    bool m_badMatrixReportLogged = false;
    bool m_detached = false;

    std::deque<Cycle> m_cycles;
    bool m_inCycle = false;
};
