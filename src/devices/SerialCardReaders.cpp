/*
 * Reads card and barcode readers on up to four serial ports and turns their bursts into decoded
 * cards. receive runs on each port's readyRead; it only appends the bytes to the port's buffer,
 * trims the buffer to kMaxBufferChars and stamps lastReceive. ServiceComPorts later feeds a quiet
 * port's buffer one character at a time into the work buffer and asks the formats for a match
 * after each character. Each complete frame goes to takeFrame, which queues a ScannedCards entry
 * or records a CARDERR row through AddCardError. SetupComPorts fills the port list that every
 * per-port loop walks, and SetupCardFormats supplies the formats used both for framing and for the
 * overflow cut.
 */
#include "devices/SerialCardReaders.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/GuardedConnect.h"

#include <cmath>
#include <utility>

namespace {

// Logbook categories: the first for port open, close and overflow lines, the second for the
// refresh trace line.
constexpr int kSerialCategory = 10;
constexpr int kTraceCategory = 99;

// Maps the DATABITS column to QSerialPort's setting; any value other than 5, 6 or 7 (0 or 9, for
// example) gives 8 data bits.
QSerialPort::DataBits toDataBits(int bits)
{
    switch (bits) {
    case 5:
        return QSerialPort::Data5;
    case 6:
        return QSerialPort::Data6;
    case 7:
        return QSerialPort::Data7;
    default:
        return QSerialPort::Data8;
    }
}

// Returns the character code at index, or 0 when index is out of range. For a one-character text,
// index size() - 2 = -1 gives 0, so short strings still fill the SOT and EOT fields.
int code(const QString &text, qsizetype index)
{
    return index >= 0 && index < text.size() ? int(text.at(index).unicode()) : 0;
}

}  // namespace

// One of the four port components with its buffers.
struct SerialCardReaders::ComPort {
    QSerialPort serial;
    int commNumber = 0;
    QString buffer;                // ComBuffer: received, not yet taken
    QString work;                  // ComWorkBuffer: the frame being assembled
    std::int64_t lastReceive = 0;  // ComLastReceive, monotonic ms
    // Set by the first overflow logbook line and cleared when the line goes quiet or the port is
    // reopened, so a reader that never pauses logs one line per burst.
    bool overflowLogged = false;
    // The readyRead connection, kept so that closing and destruction can detach the handler.
    QMetaObject::Connection receiveEvent;
};

SerialCardReaders::SerialCardReaders(Station &station, SData &data, ComPortPaths paths, QObject *parent)
    : QObject(parent), m_station(station), m_data(data), m_paths(std::move(paths))
{
    // All four components exist from construction, so component() returns a valid pointer for 1 to
    // 4 even before SetupComPorts has run.
    for (auto &port : m_ports) {
        port = std::make_unique<ComPort>();
        port->lastReceive = nowMs();
    }
}

SerialCardReaders::~SerialCardReaders()
{
    // Unlike CloseComPort, this writes no logbook line and does not wait.
    for (auto &port : m_ports) {
        QObject::disconnect(port->receiveEvent);
        if (port->serial.isOpen())
            port->serial.close();
    }
}

std::int64_t SerialCardReaders::nowMs() const
{
    return m_station.clock().monotonicMs();
}

// Checks all four components, not only the listed ports, and also counts a half-built frame left
// in work.
bool SerialCardReaders::InputWaiting() const
{
    if (!m_scannedCards.empty())
        return true;
    for (const auto &port : m_ports)
        if (!port->buffer.isEmpty() || !port->work.isEmpty())
            return true;
    return false;
}

SerialCardReaders::ComPort *SerialCardReaders::component(int port) const
{
    if (port < 1 || port > kMaxPorts)
        return nullptr;
    return m_ports[std::size_t(port - 1)].get();
}

QSerialPort::Parity SerialCardReaders::StrToParity(const QString &s)
{
    // For example, " o " is trimmed and upper-cased to "O" and gives odd parity; "N", an empty
    // text or "X" give none.
    const QString p = s.trimmed().toUpper();
    if (p == QLatin1String("O"))
        return QSerialPort::OddParity;
    if (p == QLatin1String("E"))
        return QSerialPort::EvenParity;
    if (p == QLatin1String("M"))
        return QSerialPort::MarkParity;
    if (p == QLatin1String("S"))
        return QSerialPort::SpaceParity;
    return QSerialPort::NoParity;
}

// --- configuration ---

void SerialCardReaders::SetupComPorts()
{
    // The old list's ports are closed, with logging, before the list is rebuilt; the components
    // themselves are reused and only reconfigured.
    for (int n = 1; n <= int(m_serialPorts.size()); ++n)
        CloseComPort(n, true);
    m_serialPorts.clear();

    Dataset &rs232 = m_data.RS232Table();
    if (rs232.isActive()) {
        const QString own = m_station.parameters.StationName.toUpper();
        // Rows after the fourth accepted one are not read.
        for (rs232.first(); !rs232.eof() && int(m_serialPorts.size()) < kMaxPorts; rs232.next()) {
            const QString name = rs232.fieldByName(QStringLiteral("Computer Name")).asString().toUpper();
            const bool ours = name == own || (m_station.isMaster && name.isEmpty());
            const int commNumber = rs232.fieldByName(QStringLiteral("COMM NUMBER")).asInt();
            // A row without a positive COMM NUMBER is skipped and takes no slot, so the n-th
            // accepted row always drives component n.
            if (!ours || commNumber <= 0)
                continue;
            TSerialPorts entry;
            entry.CommNumber = commNumber;
            entry.Assigned = rs232.fieldByName(QStringLiteral("Assigned")).asInt();
            entry.AssignedDescription = rs232.fieldByName(QStringLiteral("Assigned Description")).asString();
            m_serialPorts.push_back(entry);

            ComPort &port = *component(int(m_serialPorts.size()));
            port.commNumber = commNumber;
            const double baud = rs232.fieldByName(QStringLiteral("BAUD")).asDouble();
            // A baud outside 1 to 2147483647 leaves the rate the component already had; inside
            // that range it is rounded, so 9600.4 gives 9600.
            if (baud >= 1 && baud <= 2147483647.0)
                port.serial.setBaudRate(qint32(std::lround(baud)));
            port.serial.setDataBits(toDataBits(rs232.fieldByName(QStringLiteral("DATABITS")).asInt()));
            // A STOPBITS value of 2 gives two stop bits; every other value gives one.
            port.serial.setStopBits(rs232.fieldByName(QStringLiteral("STOPBITS")).asInt() == 2 ? QSerialPort::TwoStop
                                                                                               : QSerialPort::OneStop);
            port.serial.setParity(StrToParity(rs232.fieldByName(QStringLiteral("PARITY")).asString()));
            port.serial.setFlowControl(QSerialPort::NoFlowControl);
        }
    }

    for (int n = 1; n <= int(m_serialPorts.size()); ++n)
        OpenComPort(n, true);
}

void SerialCardReaders::SetupCardFormats()
{
    m_formats.SetupCardFormats(m_data.CardSetTable());
}

// --- ports ---

void SerialCardReaders::OpenComPort(int n, bool log)
{
    ComPort *port = component(n);
    if (!port)
        return;
    // The buffers and the quiet time are reset even when the port is already open or has no
    // number, so every call discards the characters waiting.
    port->buffer.clear();
    port->work.clear();
    port->overflowLogged = false;
    port->lastReceive = nowMs();
    if (port->commNumber == 0 || port->serial.isOpen())
        return;

    // For example, slot 2 on COMM NUMBER 3 logs "[Id: 2] - COM3".
    const QString portText = QStringLiteral("[Id: %1] - COM%2").arg(n).arg(port->commNumber);
    port->serial.setPortName(m_paths.devicePath(port->commNumber));
    // The handler is connected before open and removed again if open fails, so a port that failed
    // to open has no live connection. n is captured by value, so the lambda keeps serving the same
    // slot.
    port->receiveEvent = connectGuarded(&port->serial, &QSerialPort::readyRead, this, [this, n] { receive(n); });
    if (!port->serial.open(QIODevice::ReadWrite)) {
        QObject::disconnect(port->receiveEvent);
        if (log)
            m_station.AddLogbookEntry(QStringLiteral("Unable to open communication port ") + portText, kSerialCategory);
        return;
    }
    // A pseudo-terminal has no RTS line; the reader works without it.
    port->serial.setRequestToSend(true);
    if (log)
        m_station.AddLogbookEntry(QStringLiteral("Open communication port ") + portText, kSerialCategory);
}

void SerialCardReaders::CloseComPort(int n, bool log)
{
    ComPort *port = component(n);
    if (!port)
        return;
    // RTS is dropped before closing. The wait after this block runs whether or not the port was
    // open, and only when the station provides waitMilliSec.
    if (port->serial.isOpen()) {
        const int commNumber = port->commNumber;
        QObject::disconnect(port->receiveEvent);
        port->serial.setRequestToSend(false);
        port->serial.close();
        if (log && commNumber >= 1)
            m_station.AddLogbookEntry(
                QStringLiteral("Close communication port [Id: %1] - COM%2").arg(n).arg(commNumber), kSerialCategory);
    }
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(kCloseWaitMs);
}

void SerialCardReaders::CloseComPorts()
{
    for (int n = 1; n <= int(m_serialPorts.size()); ++n)
        CloseComPort(n, true);
}

bool SerialCardReaders::isPortOpen(int n) const
{
    const ComPort *port = component(n);
    return port && port->serial.isOpen();
}

QString SerialCardReaders::portDevice(int n) const
{
    const ComPort *port = component(n);
    return port ? m_paths.devicePath(port->commNumber) : QString();
}

QString SerialCardReaders::ComBuffer(int n) const
{
    const ComPort *port = component(n);
    return port ? port->buffer : QString();
}

void SerialCardReaders::receive(int n)
{
    ComPort *port = component(n);
    // A signal for an unknown slot or a port that is already closed is ignored.
    if (!port || !port->serial.isOpen())
        return;
    const QByteArray bytes = port->serial.readAll();
    if (bytes.isEmpty())
        return;
    // Each byte is one character, its code the byte's value.
    port->buffer += QString::fromLatin1(bytes);
    // For example, with 4000 characters waiting and 200 arriving, the oldest 104 are removed,
    // leaving 4096 before the cut to the next frame start.
    if (port->buffer.size() > kMaxBufferChars) {
        port->buffer.remove(0, port->buffer.size() - kMaxBufferChars);
        // The cut fell inside a frame: the buffer starts again at the next frame's first
        // character, so the frames after the cut are found.
        qsizetype start = 0;
        while (start < port->buffer.size() && !isFrameStart(port->buffer.at(start)))
            ++start;
        // If no frame-start character remains, the trimmed buffer is kept whole.
        if (start < port->buffer.size())
            port->buffer.remove(0, start);
        if (!port->overflowLogged) {
            port->overflowLogged = true;
            m_station.AddLogbookEntry(QStringLiteral("Communication port [Id: %1] - COM%2 sends without a pause - "
                                                     "characters dropped")
                                          .arg(n)
                                          .arg(port->commNumber),
                                      kSerialCategory);
        }
    }
    // Every non-empty read restamps lastReceive, so a reader that keeps sending never reaches the
    // quiet time that ServiceComPorts requires.
    port->lastReceive = nowMs();
    m_hooks.characterReceived();
}

bool SerialCardReaders::isFrameStart(QChar c) const
{
    // Compares the character's code with each loaded format's SOT; with no formats loaded, no
    // character is a frame start.
    for (const TCardFormat &format : m_formats.formats())
        if (format.SOT == int(c.unicode()))
            return true;
    return false;
}

// --- the monitoring loop ---

void SerialCardReaders::ServiceComPorts()
{
    // One clock reading serves all ports, so each quiet time is measured against the same instant.
    const std::int64_t now = nowMs();
    for (int n = 1; n <= int(m_serialPorts.size()); ++n) {
        ComPort &port = *component(n);
        const std::int64_t quiet = now - port.lastReceive;
        if (quiet < kQuietMs)
            continue;
        // A quiet line re-arms the overflow logbook line.
        port.overflowLogged = false;

        if (!port.work.isEmpty() && quiet > kWorkBufferTimeoutMs) {
            AddCardError(n, port.work, QStringLiteral("TimeOut"), QStringLiteral("0"));
            port.work.clear();
        }
        if (port.buffer.isEmpty())
            continue;
        // In configuration mode the raw burst is traced before it is consumed.
        AddtoComMemo(n, port.buffer, true);

        // The buffer is emptied before framing, so each burst is framed only once.
        const QString incoming = std::exchange(port.buffer, QString());
        for (const QChar c : incoming) {
            port.work += c;
            // The work buffer is tested after every character and the first match ends a frame. A
            // burst holding two complete frames therefore gives two takeFrame calls, and any
            // characters after the last match stay in work.
            const int format = m_formats.FindFormat(port.work);
            if (format < 0)
                continue;
            const QString frame = std::exchange(port.work, QString());
            takeFrame(n, format, frame);
        }
        // Leftover characters that matched no format are recorded as "End of Cycle" and dropped,
        // so a frame is never assembled across two bursts.
        if (!port.work.isEmpty()) {
            AddCardError(n, port.work, QStringLiteral("End of Cycle"), QStringLiteral("0"));
            port.work.clear();
        }
    }
}

void SerialCardReaders::takeFrame(int n, int formatIndex, const QString &frame)
{
    const TCardFormat &format = m_formats.formats()[std::size_t(formatIndex)];
    // formatIndex is the 0-based index from FindFormat; errors and traces show it 1-based, so
    // index 0 appears as "Type: 1".
    const QString position = QString::number(formatIndex + 1);
    const TDecodedCard card = CardFormats::Decode(format, frame);
    switch (card.result) {
    case TDecodedCard::Result::NoCard:
        // A NoCard result is dropped without any record.
        return;
    case TDecodedCard::Result::NoNumber:
        AddCardError(n, frame, QStringLiteral("No Number [Type: ") + position + QLatin1Char(']'), QStringLiteral("0"));
        return;
    case TDecodedCard::Result::TooLarge:
        // A number too large is recorded with the decoded digits as its number.
        AddCardError(n, frame, QStringLiteral("Too Large [Type: ") + position + QLatin1Char(']'), card.Digits);
        return;
    case TDecodedCard::Result::Card:
        break;
    }
    AddtoComMemo(n,
                 QStringLiteral("Card Decoded - CardType: ") + position + QStringLiteral(" Number: ") + card.Number
                     + QStringLiteral("  Name: ") + card.Name + QStringLiteral("  Type: ") + card.CardType,
                 false);
    // For a CodeBar format, even a successful read is recorded in CARDERR with the reason
    // "Decoded".
    if (format.CodeBar)
        AddCardError(n, frame, QStringLiteral("Decoded [Type: ") + position + QLatin1Char(']'), card.Number);
    // In configuration mode cards are only traced, not queued. Each entry carries the port's
    // Assigned, taken from the same slot n of the list.
    if (!m_station.configurationMode)
        m_scannedCards.push_back(
            {n, card.Number, card.Name, card.CardType, m_serialPorts[std::size_t(n - 1)].Assigned});
}

void SerialCardReaders::CheckRS232Status()
{
    const std::int64_t now = nowMs();
    for (int n = 1; n <= int(m_serialPorts.size()); ++n) {
        // A port idle for more than an hour is closed and reopened without logbook lines other
        // than this trace. OpenComPort restarts its quiet time, so the next refresh comes an hour
        // later; a port that failed to open ages the same way and is retried.
        if (now - component(n)->lastReceive <= kRefreshMs)
            continue;
        m_station.AddLogbookEntry(QStringLiteral("Refresh com port [%1]").arg(n), kTraceCategory);
        CloseComPort(n, false);
        OpenComPort(n, false);
    }
}

void SerialCardReaders::AddtoComMemo(int n, const QString &text, bool raw)
{
    if (!m_station.configurationMode)
        return;
    QString line = QStringLiteral("[Port %1] ").arg(n);
    if (!raw) {
        traceLine(line + text);
        return;
    }
    // Control characters become "~". For example, the raw text 02 '1' '2' '3' CR LF becomes
    // "~123~~" followed by [Length 6][SOT 2][Prior EOT 13][EOT 10].
    for (const QChar c : text)
        line += c.unicode() < 32 ? QChar(u'~') : c;
    line += QStringLiteral(" [Length %1][SOT %2][Prior EOT %3][EOT %4]")
                .arg(text.size())
                .arg(code(text, 0))
                .arg(code(text, text.size() - 2))
                .arg(code(text, text.size() - 1));
    traceLine(line);
}

void SerialCardReaders::traceLine(const QString &line)
{
    // The QPointer reads as null once the pages model is destroyed, and then only the signal is
    // sent.
    if (m_tracePages)
        m_tracePages->add(DevicePagesModel::Memo::ComPortMemo, line);
    Q_EMIT comMemoLine(line);
}

void SerialCardReaders::AddCardError(int port, const QString &cardString, const QString &reason, const QString &number)
{
    Dataset &cardSet = m_data.CardSetTable();
    Dataset &cardErr = m_data.CardErrTable();
    try {
        // Nothing is written while CARDSET is closed or empty, or while CARDERR is closed.
        if (!cardSet.isActive() || cardSet.isEmpty() || !cardErr.isActive())
            return;
        bool ok = false;
        // A number that does not parse, or parses to infinity or NaN, is stored as 0; "12345"
        // stores 12345.
        double value = number.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            value = 0;
        cardErr.append();
        cardErr.fieldByName(QStringLiteral("Date")).setAsDateTime(m_station.clock().now());
        // An empty card string is stored as "Unknown" and a longer one is cut to 60 characters,
        // while Length and the SOT and EOT codes still come from the full string.
        cardErr.fieldByName(QStringLiteral("CardString"))
            .setAsString(cardString.isEmpty() ? QStringLiteral("Unknown") : cardString.left(kCardStringSize),
                         TextFit::Cut);
        cardErr.fieldByName(QStringLiteral("Port")).setAsInt(port);
        cardErr.fieldByName(QStringLiteral("Length")).setAsInt(int(cardString.size()));
        cardErr.fieldByName(QStringLiteral("SOT")).setAsInt(code(cardString, 0));
        cardErr.fieldByName(QStringLiteral("EOT")).setAsInt(code(cardString, cardString.size() - 1));
        cardErr.fieldByName(QStringLiteral("Prior_EOT")).setAsInt(code(cardString, cardString.size() - 2));
        cardErr.fieldByName(QStringLiteral("Number")).setAsDouble(value);
        cardErr.fieldByName(QStringLiteral("Reason"))
            .setAsString(reason.isEmpty() ? QStringLiteral("Unknown") : reason, TextFit::Cut);
        cardErr.post();
    } catch (...) {
        // The record of a bad read is given up; the reads go on.
        try {
            // A pending append is cancelled so the table is not left in insert state; a failure of
            // the cancel itself is swallowed as well.
            if (cardErr.state() == Dataset::State::Insert || cardErr.state() == Dataset::State::Edit)
                cardErr.cancel();
        } catch (...) {
        }
    }
}
