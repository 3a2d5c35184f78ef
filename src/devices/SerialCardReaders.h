#pragma once

#include "devices/CardDetails.h"
#include "devices/CardFormats.h"
#include "devices/ComPortPaths.h"
#include "devices/DevicePagesModel.h"
#include "platform/Hook.h"

#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class SData;
class Station;

// One serial port of this station (a row of table RS232).
struct TSerialPorts {
    int CommNumber = 0;           // "COMM NUMBER"
    int Assigned = 0;             // "Assigned" (TKeypadType): 1 player reader, 2 to 4 doors A to C
    QString AssignedDescription;  // "Assigned Description"

    bool operator==(const TSerialPorts &) const = default;
};

// The card and barcode readers on this station's serial ports: up to four ports from table
// RS232, each with its receive buffer. Characters wait until the line has been quiet for 0.5 s;
// the burst is then cut into frames by the formats of table CARDSET and every decoded card is
// appended to ScannedCards for the monitoring loop. What matches no format, or matches one with
// an unusable number, is recorded in table CARDERR (only while CARDSET has rows).
//
// Runs on the user-interface thread: QSerialPort delivers its data there, the receive handler
// only appends to the buffer and notes the time, and ServiceComPorts (from the loop's main pass)
// does the rest. The quiet rule, the 10 s time-out and the hourly refresh are measured on the
// station clock's monotonic milliseconds.
class SerialCardReaders : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPorts = 4;
    static constexpr int kQuietMs = 500;                // the line must be quiet this long
    static constexpr int kWorkBufferTimeoutMs = 10000;  // an unfinished frame older than this
    static constexpr int kRefreshMs = 3600000;          // an idle port is reopened after an hour
    static constexpr int kCloseWaitMs = 200;
    // The most characters a port keeps waiting. A reader that never pauses would otherwise fill
    // memory; beyond it the oldest characters are dropped (logged once until the line pauses),
    // up to the next character that starts a frame.
    static constexpr int kMaxBufferChars = 4096;
    static constexpr int kCardStringSize = 60;  // CARDERR "CardString"
    static constexpr int kReasonSize = 20;      // CARDERR "Reason"

    // `paths` says where the ports' devices live (/dev unless a test gives its own folder).
    SerialCardReaders(Station &station, SData &data, ComPortPaths paths = ComPortPaths(), QObject *parent = nullptr);
    ~SerialCardReaders() override;

    // --- configuration ---
    // Closes the ports of the current list, reads this station's RS232 rows (its own upper-cased
    // "Computer Name"; on the master also an empty name; "COMM NUMBER" above 0; at most four),
    // sets port n from the n-th of them and opens every port of the list.
    void SetupComPorts();
    // Loads the frame formats from table CARDSET.
    void SetupCardFormats();
    // "N" none, "O" odd, "E" even, "M" mark, "S" space, in either case; anything else none.
    static QSerialPort::Parity StrToParity(const QString &s);

    const std::vector<TSerialPorts> &SerialPorts() const { return m_serialPorts; }
    const CardFormats &cardFormats() const { return m_formats; }

    // --- ports (n = 1 to 4) ---
    // Empties the port's buffers and restarts its quiet time; opens it unless it has no port
    // number or is open already. Log writes "Open communication port [Id: n] - COM<number>" or,
    // when it cannot be opened, "Unable to open communication port [Id: n] - COM<number>".
    void OpenComPort(int port, bool log);
    // Closes the port when open (Log: "Close communication port [Id: n] - COM<number>"), then
    // waits 200 ms while the application processes its messages.
    void CloseComPort(int port, bool log);
    // Closes every port of the list, each with its logbook line (the program's close).
    void CloseComPorts();
    bool isPortOpen(int port) const;
    // The device port n opens (or would open).
    QString portDevice(int port) const;

    // --- the monitoring loop ---
    // For each port of the list that has been quiet for 0.5 s: cuts its characters into frames
    // and decodes them. Never raises.
    void ServiceComPorts();
    // Reopens the ports that have received nothing for an hour (and retries the ones that could
    // not be opened).
    void CheckRS232Status();

    // The decoded cards not yet handled, oldest first; the loop empties it.
    TScannedCards &ScannedCards() { return m_scannedCards; }
    // Characters received on port n and not yet taken.
    QString ComBuffer(int port) const;
    // Whether characters or decoded cards wait for the loop's main pass.
    bool InputWaiting() const;

    // Appends a CARDERR row (only while CARDSET has rows). A row that cannot be written is given
    // up without a message.
    void AddCardError(int port, const QString &cardString, const QString &reason, const QString &number);

    struct Hooks {
        // Called after characters came in on any port (the loop's serial check waits another
        // 60 s).
        Hook<void()> characterReceived{"characterReceived"};
        auto all() { return listHooks(*this, characterReceived); }
    };
    Hooks &hooks() { return m_hooks; }

    // The trace lists of the hardware pages: the serial trace goes to their ComPortMemo (not
    // owned; null: only the signal below).
    void setTracePages(DevicePagesModel *pages) { m_tracePages = pages; }

Q_SIGNALS:
    // A line of the serial trace of the configuration page; sent only in configuration mode.
    void comMemoLine(const QString &line);

private:
    struct ComPort;

    ComPort *component(int port) const;
    void receive(int port);
    void AddtoComMemo(int port, const QString &text, bool raw);
    void traceLine(const QString &line);
    void takeFrame(int port, int formatIndex, const QString &frame);
    // Whether a character starts a frame of some card format.
    bool isFrameStart(QChar c) const;
    std::int64_t nowMs() const;

    Hooks m_hooks;
    Station &m_station;
    SData &m_data;
    ComPortPaths m_paths;
    CardFormats m_formats;
    std::vector<TSerialPorts> m_serialPorts;
    TScannedCards m_scannedCards;
    std::array<std::unique_ptr<ComPort>, kMaxPorts> m_ports;
    QPointer<DevicePagesModel> m_tracePages;
};
