/*
 * Drives the board's two HID interfaces on the user-interface thread. CheckDevices lists the
 * vendor's interfaces, and when the list changed or an opened device vanished, deviceChange
 * releases the devices that have gone, opens the missing I/O and matrix roles through openFor,
 * programs the 8255 and enables the matrix. Port reads and writes are built as Cycles of
 * control/data steps and all pass through runCycle, whose queue and m_inCycle flag keep cycles
 * from overlapping while execute waits between steps. Input reports enter at HidCtlDeviceData and
 * split by report id into ioReport (port values, the read-back check against DigitalOut) and
 * keyReport (decoded keys into the key ring), while m_detached stops all of it at shutdown.
 */
#include "devices/UsbBoard.h"

#include "courts/CourtOutputs.h"
#include "courts/CourtPanelsModel.h"
#include "courts/KeysFound.h"
#include "station/Logbook.h"
#include "database/Station.h"
#include "devices/DevicePagesModel.h"
#include "devices/StationKeyPads.h"
#include "platform/GuardedConnect.h"

#include <QScopeGuard>

using R = UsbBoardReports;
using Colour = CourtPanelsModel::Colour;
using Memo = DevicePagesModel::Memo;

namespace {

// The name that begins the plugged-in status text and logbook line.
const QString kProductText = QStringLiteral("Zantik-USBIO");

}  // namespace

UsbBoard::UsbBoard(Station &station, HidTransport &transport, CourtOutputs &outputs, CourtPanelsModel &panels,
                   DevicePagesModel &pages, StationKeyPads &keyPads, KeysFoundRing &keys, QObject *parent)
    : QObject(parent), m_station(station), m_transport(transport), m_outputs(outputs), m_panels(panels), m_pages(pages),
      m_keyPads(keyPads), m_keys(keys)
{
}

UsbBoard::~UsbBoard()
{
    // Detaching comes first, so the devices deliver no more reports to this object while they are
    // destroyed, and queued cycles are dropped.
    DetachUsbEvents();
    m_io.reset();
    m_matrix.reset();
}

DateTime UsbBoard::now() const
{
    return m_station.clock().now();
}

void UsbBoard::log(const QString &text, int category) const
{
    m_station.AddLogbookEntry(text, category);
}

bool UsbBoard::hasInputs() const
{
    return !m_outputs.Inputs.empty();
}

bool UsbBoard::hasInputsOrOutputs() const
{
    return !m_outputs.Inputs.empty() || !m_outputs.Outputs.empty();
}

bool UsbBoard::ioPluggedIn() const
{
    // False when no I/O interface was opened, and also when one is held but reports itself
    // unplugged.
    return m_io && m_io->pluggedIn();
}

// --- the status texts ---

void UsbBoard::statusPanel(const QString &text, bool error)
{
    m_panels.update([&](CourtPanelsModel::State &s) {
        // Only the status panel; statusText sets the USB page's label as well.
        s.StatusPanel = {true, text, error ? Colour::Red : Colour::Green};
    });
}

void UsbBoard::statusText(const QString &text, bool error)
{
    m_panels.update([&](CourtPanelsModel::State &s) {
        const Colour colour = error ? Colour::Red : Colour::Green;
        s.USBStatusLabel = {true, text, colour};
        s.StatusPanel = {true, text, colour};
    });
}

void UsbBoard::clearStatusPanel()
{
    // Only the text is emptied; the panel's colour stays as it was.
    m_panels.update([](CourtPanelsModel::State &s) { s.StatusPanel.text.clear(); });
}

// --- finding the interfaces ---

bool UsbBoard::stillThere(const HidDevice *device, const std::vector<HidDeviceInfo> &list) const
{
    // A device that reports itself unplugged counts as gone even while its path is still listed.
    if (!device || !device->pluggedIn())
        return false;
    // Matched by path alone, so a device whose path is listed again after a new enumeration is
    // kept.
    for (const HidDeviceInfo &info : list)
        if (info.path == device->info().path)
            return true;
    return false;
}

void UsbBoard::release(std::unique_ptr<HidDevice> &device)
{
    if (!device)
        return;
    // The report and error connections are cut first. release() below leaves the pointer null, so
    // the next device change opens this role again.
    device->disconnect(this);
    // Later: a report of this device may be the event that is running now.
    device.release()->deleteLater();
}

std::unique_ptr<HidDevice> UsbBoard::openFor(R::Role role, const std::vector<HidDeviceInfo> &list)
{
    for (const HidDeviceInfo &info : list) {
        // Only interfaces whose vendor, product and report length fit the role are tried. The
        // first one that opens is taken, and any later matching interface is left alone.
        if (R::roleOf(info.vendorId, info.productId, info.inputReportLength) != role)
            continue;
        QString error;
        std::unique_ptr<HidDevice> device = m_transport.open(info, &error);
        if (!device) {
            // Once per interface until the list changes: the check runs every 10 s.
            if (std::find(m_openFailuresLogged.begin(), m_openFailuresLogged.end(), info.path)
                == m_openFailuresLogged.end()) {
                m_openFailuresLogged.push_back(info.path);
                log(QStringLiteral("USB interface %1 could not be opened: %2").arg(info.path, error));
            }
            continue;
        }
        // Both roles send to the same slots; HidCtlDeviceData tells the interfaces apart by report
        // id.
        connectGuarded(device.get(), &HidDevice::reportReceived, this, &UsbBoard::HidCtlDeviceData);
        connectGuarded(device.get(), &HidDevice::dataError, this, &UsbBoard::HidCtlDeviceDataError);
        // A freshly opened interface may again log one malformed report.
        m_badIoReportLogged = false;
        m_badMatrixReportLogged = false;
        return device;
    }
    return nullptr;
}

void UsbBoard::CheckDevices()
{
    // After DetachUsbEvents the board check neither lists nor opens anything.
    if (m_detached)
        return;
    const std::vector<HidDeviceInfo> list = m_transport.enumerate(R::kVendorId);
    // On the first check there is no list yet, so the device change always runs once. The whole
    // vector is compared, so a change of order also counts.
    bool changed = !m_lastList || *m_lastList != list;
    // With an unchanged list, a device that has gone still forces the change so that it gets
    // released.
    if ((m_io && !stillThere(m_io.get(), list)) || (m_matrix && !stillThere(m_matrix.get(), list)))
        changed = true;
    if (changed)
        deviceChange(list);
}

void UsbBoard::deviceChange(const std::vector<HidDeviceInfo> &list)
{
    // The 8255's set-up waits with the event loop running; a check that comes meanwhile is left
    // to the next one.
    if (m_inDeviceChange)
        return;
    m_inDeviceChange = true;
    // The guard clears the flag on every return and on an exception.
    const auto ended = qScopeGuard([this] { m_inDeviceChange = false; });
    // The failure log is emptied only when the list itself changed. A re-run for a vanished device
    // with the same list keeps earlier failures unlogged.
    if (!m_lastList || *m_lastList != list)
        m_openFailuresLogged.clear();
    m_lastList = list;

    if (m_io && !stillThere(m_io.get(), list))
        release(m_io);
    if (m_matrix && !stillThere(m_matrix.get(), list))
        release(m_matrix);

    // Records whether any role was missing. When both were still open nothing is shown, so the
    // state is not announced again on every check.
    bool looked = false;
    if (!m_io) {
        looked = true;
        m_io = openFor(R::Role::Io, list);
        // A station with neither inputs nor outputs leaves the 8255 unprogrammed.
        if (m_io && hasInputsOrOutputs())
            Init8255();
    }
    if (!m_matrix) {
        looked = true;
        m_matrix = openFor(R::Role::Matrix, list);
        if (m_matrix)
            InitMatrix();
    }
    if (!looked)
        return;
    // The texts speak only of the I/O interface. A matrix alone gives the not-detected text on the
    // master, and on other stations nothing is shown.
    if (m_io) {
        const QString model = R::modelText(m_io->info().productId);
        statusText(kProductText + QStringLiteral(" IO/Keypad Interface ") + model + QStringLiteral(" is plugged in"),
                   false);
        log(kProductText + QStringLiteral(" IO/Keypad interface ") + model + QStringLiteral(" is plugged in"));
    } else if (m_station.isMaster) {
        statusText(QStringLiteral("Zantik-USBIO IO/Keypad Interface NOT Detected"), true);
        log(QStringLiteral("Zantik-USBIO IO/Keypad interface NOT detected"));
    }
}

// --- the 8255 bus ---

void UsbBoard::runCycle(Cycle cycle)
{
    // Every cycle is queued first, so the queue order is the order of the requests.
    m_cycles.push_back(std::move(cycle));
    if (m_inCycle)
        return;  // the cycle running now takes it up when it ends
    m_inCycle = true;
    // The guard also clears the flag when a cycle throws.
    const auto ended = qScopeGuard([this] { m_inCycle = false; });
    try {
        while (!m_cycles.empty()) {
            // The cycle is taken off the queue before it runs, so a cycle asked for during its
            // waits lands behind it, and the nested runCycle call returns at once.
            const Cycle next = std::move(m_cycles.front());
            m_cycles.pop_front();
            execute(next);
        }
    } catch (...) {
        // Cycles still queued are dropped rather than run later, and the exception goes on to the
        // caller.
        m_cycles.clear();
        throw;
    }
}

void UsbBoard::execute(const Cycle &cycle)
{
    for (const Step &step : cycle.steps) {
        // The interface may go during a wait.
        if (!m_io || m_detached)
            return;
        m_io->write(R::ioReport(m_io->info().outputReportLength, step.control, step.data));
        // With no wait function set, the steps go out back to back.
        if (m_station.waitMilliSec)
            m_station.waitMilliSec(kStepWaitMs);
    }
    // Only ports B and C await a read-back. The time is stamped after the last step, so a cycle
    // cut short by the early return above leaves no read-back pending.
    if (cycle.writtenPort == 1 || cycle.writtenPort == 2)
        PortWriteTime[cycle.writtenPort] = now();
}

void UsbBoard::Write8255Byte(int port, int value)
{
    // An absent or detached board and a port outside 0 to 3 are dropped without notice.
    if (!m_io || m_detached || port < 0 || port > 3)
        return;
    // Masked to one byte, e.g. 0x1FF becomes 0xFF.
    const int v = value & 0xFF;
    Cycle cycle;
    // Example: port 1 with value 0x3C sends controls 0x7F, 0x21, 0x61, 0x7F, each with data 0x3C.
    // Idle first, then the write strobe low on the address, then both strobes high, then idle.
    cycle.steps = {{R::kIdle, v}, {R::kWriteStrobe + port, v}, {R::kStrobesReleased + port, v}, {R::kIdle, v}};
    cycle.writtenPort = port;
    runCycle(std::move(cycle));
}

void UsbBoard::Read8255Byte(int port)
{
    if (!m_io || m_detached || port < 0 || port > 3)
        return;
    // The pins are released (high) while the 8255 drives the bus. The board reports its pins by
    // itself after each step; only the report of the read strobe carries the port's value.
    Cycle cycle;
    // Example: port 2 sends controls 0x7F, 0x62, 0x42. The cycle ends with the read strobe low,
    // and the next cycle's idle step raises it.
    cycle.steps = {{R::kIdle, R::kBusReleased},
                   {R::kStrobesReleased + port, R::kBusReleased},
                   {R::kReadStrobe + port, R::kBusReleased}};
    runCycle(std::move(cycle));
}

void UsbBoard::ReadInputs()
{
    // Port 3 comes first and port A last. readPort gives -1 for port 3's answer, so ioReport drops
    // it.
    for (int port = 3; port >= 0; --port)
        Read8255Byte(port);
}

void UsbBoard::Init8255()
{
    // The 8255 is programmed only when the I/O device is open and plugged in. Otherwise only the
    // missing-board texts are shown, and only on the master.
    if (ioPluggedIn()) {
        if (!hasInputs()) {
            Write8255Byte(R::kControlPort, 0x80);  // every port an output
            // With no inputs, port A is an output too and is driven to 255.
            Write8255Byte(0, 255);
        } else {
            Write8255Byte(R::kControlPort, 0x90);  // port A input, ports B and C outputs
        }
        // The outputs go out inverted: DigitalOut 0x05 is written as 0xFA. ioReport inverts the
        // read-back the same way before it is compared.
        Write8255Byte(1, 255 - m_outputs.DigitalOut[1]);
        Write8255Byte(2, 255 - m_outputs.DigitalOut[2]);
        // The reads are queued behind the writes, so the write cycles finish first.
        ReadInputs();
        log(QStringLiteral("Initialise 8255 digital I/O"));
        // Set once the cycles have run or been queued; no read-back is waited for.
        Ready8255 = true;
        return;
    }
    // Other stations only clear the panel.
    if (!m_station.isMaster) {
        clearStatusPanel();
        return;
    }
    const bool present = m_io != nullptr;
    const QString label = present ? QStringLiteral("Zantik-USBIO Device NOT Plugged IN")
                                  : QStringLiteral("Zantik-USBIO Device NOT Found");
    // The logbook line is written only when showBoardMissing returns true.
    if (!m_panels.showBoardMissing(label, present ? QStringLiteral("Zantik-USBIO I/O Device NOT Plugged IN")
                                                  : QStringLiteral("Zantik-USBIO I/O Device NOT Found")))
        return;
    log(QStringLiteral("Zantik-USBIO I/O device NOT found"));
}

void UsbBoard::InitMatrix()
{
    if (m_matrix && m_matrix->pluggedIn() && !m_detached) {
        // Command 1 is the enable report.
        m_matrix->write(R::matrixCommand(1));
        log(QStringLiteral("Initialise keypad matrix"));
        return;
    }
    if (!m_station.isMaster) {
        clearStatusPanel();
        return;
    }
    const bool present = m_matrix != nullptr;
    const QString label = present ? QStringLiteral("Zantik-USBIO I/O Device NOT Plugged IN")
                                  : QStringLiteral("Zantik-USBIO I/O Device NOT Found");
    if (!m_panels.showBoardMissing(label, present ? QStringLiteral("Zantik-USBIO Device NOT Plugged IN")
                                                  : QStringLiteral("Zantik-USBIO I/O Device NOT Found")))
        return;
    log(QStringLiteral("Zantik-USBIO I/O device NOT found"));
}

void UsbBoard::SetupClick()
{
    Init8255();
    InitMatrix();
}

void UsbBoard::CheckIOWStatus(int command)
{
    // Without a matrix interface, or once detached, nothing is sent, not even the status text.
    if (!m_matrix || m_detached)
        return;
    // A status error that is shown is not overwritten.
    if (!m_pages.statusPanelError())
        statusPanel(QStringLiteral("USB Interface Active [Keypad Matrix]"), false);
    const QByteArray report = R::matrixCommand(command);
    // Commands other than 0 to 3 give an empty report, and nothing is written.
    if (!report.isEmpty())
        m_matrix->write(report);
}

// --- reports ---

void UsbBoard::HidCtlDeviceData(const QByteArray &report)
{
    // Reports arriving while the monitoring is suspended are dropped, not kept for later.
    if (m_detached || m_station.monitoringSuspended)
        return;
    const QString trace = R::traceText(report);
    if (!R::wellFormed(report)) {
        // Empty and id-0 reports count against the I/O interface's flag, any other id against the
        // matrix's. Each logs at most once until openFor clears the flags on a new open.
        bool &logged = report.isEmpty() || report.at(0) == 0 ? m_badIoReportLogged : m_badMatrixReportLogged;
        if (!logged) {
            logged = true;
            log(QStringLiteral("HID Device report ignored: ") + trace);
        }
        return;
    }
    switch (quint8(report.at(0))) {
    case 0:
        ioReport(report, trace);
        break;
    // A port-status report is only traced, and only in configuration mode.
    case R::kPortStatusReport:
        if (m_station.configurationMode)
            m_pages.add(Memo::MatrixMemo, trace);
        break;
    case R::kKeyStateReport:
    case R::kKeyStateReport2:
        keyReport(report, trace);
        break;
    // Other report ids are ignored.
    default:
        break;
    }
}

void UsbBoard::HidCtlDeviceDataError(int error)
{
    log(QStringLiteral("HID Device Data Error: ") + QString::number(error));
}

void UsbBoard::DetachUsbEvents()
{
    m_detached = true;
    // Queued cycles are dropped, and a running cycle stops at its next step because execute checks
    // m_detached. The devices stay open until the destructor.
    m_cycles.clear();
    for (HidDevice *device : {m_io.get(), m_matrix.get()})
        if (device)
            device->disconnect(this);
}

void UsbBoard::ioReport(const QByteArray &report, const QString &trace)
{
    if (!m_pages.statusPanelError())
        statusPanel(QStringLiteral("USB Interface Active [Digital Update]"), false);
    // Only the answer to a read strobe of port A, B or C carries a value; the board's other pin
    // reports stop here.
    const int port = R::readPort(report);
    if (port < 0)
        return;
    // A read of port A while it is an output is ignored.
    if (port == 0 && !hasInputs())
        return;
    if (m_station.configurationMode)
        m_pages.add(Memo::IOMemo, trace);
    // Byte 2 is the data bus as the read strobe found it.
    const int pins = quint8(report.at(2));
    // The outputs take the value, publish it in this station's row and evaluate the inputs.
    if (PortRead)
        PortRead(port, pins);
    // The pins are inverted back: pins 0xFA become 0x05, which is compared with DigitalOut.
    if (port == 1 || port == 2)
        readBackCheck(port, 255 - pins);
}

void UsbBoard::readBackCheck(int port, int value)
{
    // A read with no write pending resets the count. Only the first read after each write is
    // compared.
    if (!PortWriteTime[port]) {
        PortErrors[port] = 0;
        return;
    }
    PortWriteTime[port].reset();
    // Checked before this read's comparison, so the error colour clears only when the earlier
    // results of both ports were good.
    if (PortErrors[1] == 0 && PortErrors[2] == 0 && m_pages.statusPanelError()) {
        m_pages.setStatusPanelError(false);
        m_panels.update([](CourtPanelsModel::State &s) { s.StatusPanel.colour = Colour::Green; });
    }
    const int output = m_outputs.DigitalOut[port];
    // Before the 8255 is programmed, a mismatch is not counted.
    if (!Ready8255 || value == output) {
        PortErrors[port] = 0;
        return;
    }
    log(QStringLiteral("8255 Error: Port[%1] Output= %2  Input=%3").arg(port).arg(output).arg(value));
    statusPanel(QStringLiteral("Digital Output Error[%1]: Output= %2  Input=%3").arg(port).arg(output).arg(value),
                true);
    m_pages.setStatusPanelError(true);
    // After kMaxPortErrors mismatches in a row the 8255 and the matrix are set up again and the
    // count starts over. A matching read resets the count earlier.
    if (++PortErrors[port] >= kMaxPortErrors) {
        PortErrors[port] = 0;
        Init8255();
        InitMatrix();
    }
}

void UsbBoard::keyReport(const QByteArray &report, const QString &trace)
{
    // The hook fires even with the keypad parameter off, so any key report defers the board check.
    m_hooks.keyMatrixReport();
    if (!m_station.parameters.KeyPad)
        return;
    const bool config = m_station.configurationMode;
    if (config)
        m_pages.add(Memo::MatrixMemo, trace);

    // A report carries up to four codes, and each is handled as a key of its own.
    for (const int code : R::keyCodes(report)) {
        // LastKeyReport lasts across reports, so a key reported again and again counts up.
        if (code == LastKeyReport) {
            ++KeyRepeatCount;
        } else {
            KeyRepeatCount = 1;
            LastKeyReport = code;
        }
        // The index moves before the write, so KeysFoundIndex always points at the newest slot,
        // wrapping modulo kSlots.
        m_keys.KeysFoundIndex = (m_keys.KeysFoundIndex + 1) % KeysFoundRing::kSlots;
        const int index = m_keys.KeysFoundIndex;
        TKeysFound &slot = m_keys.KeysFound[std::size_t(index)];
        // Every code starts from an empty key, so an unknown code never repeats the key before it
        // (key number 0: the routing passes it over).
        slot = TKeysFound{0, 0, QString(), QString(), DateTime()};
        m_keyPads.DecodeKey(code, slot);
        LastKeyCode = code;
        ShownKeyCode = code;

        // A digit may be part of a PIN: the logbook and the status panel show it masked.
        const bool digit = !slot.KeyChar.isEmpty();
        log(QStringLiteral("[%1] Key pressed code: %2 Pad: %3")
                .arg(index)
                .arg(digit ? Logbook::MaskDigits(slot.KeyChar) : QString::number(slot.KeyNumber))
                .arg(slot.Pad),
            kKeyTraceCategory);
        if (!m_pages.statusPanelError()) {
            // Only the caption's trailing digit is replaced by its masked form, e.g. "[Pad] 7"
            // keeps "[Pad] " and masks "7".
            const QString caption = digit ? slot.Caption.left(slot.Caption.size() - slot.KeyChar.size())
                                                + Logbook::MaskDigits(slot.KeyChar)
                                          : slot.Caption;
            statusPanel(QStringLiteral("Key: %1 [Pad: %2]").arg(caption, QString::number(slot.Pad)), false);
        }
        if (config) {
            m_pages.add(Memo::KeyMemo, QStringLiteral("[Code: %1] %2 [Count: %3][Ord: %4]")
                                           .arg(QString::number(code), slot.Caption, QString::number(KeyRepeatCount),
                                                QString::number(index)));
            // Only codes some keypad defines, which have a non-empty caption, reach the keypad
            // memo.
            if (!slot.Caption.isEmpty())
                m_pages.add(Memo::KeyPadMemo,
                            QStringLiteral("[Code: %1] %2 [%3]")
                                .arg(QString::number(code), slot.Caption, QString::number(KeyRepeatCount)));
        }
    }
}
