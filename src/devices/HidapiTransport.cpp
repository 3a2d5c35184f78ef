/*
 * Gives HID access through hidapi. Enumeration copies each interface's ids and product text and
 * reads its report lengths from the sysfs descriptor. Open wraps a non-blocking handle in a device
 * object that a timer polls. Enumerate and open do anything only when the transport's hid_init
 * succeeded.
 */
#include "devices/HidapiTransport.h"

#include "devices/HidReportDescriptor.h"
#include "platform/GuardedConnect.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <hidapi/hidapi.h>

#include <cerrno>

namespace {

QString fromWide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

QByteArray readDescriptor(const QString &devicePath)
{
    // An unreadable descriptor gives an empty array, which the parser turns into lengths of 0.
    QFile file(HidapiTransport::descriptorFile(devicePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device *handle, HidDeviceInfo info, bool numbered)
        : m_handle(handle), m_info(std::move(info)), m_numbered(numbered)
    {
        m_poll.setInterval(HidapiTransport::kPollIntervalMs);
        // Reads happen only from this timer's timeout on the device's own thread; nothing starts a
        // separate reader.
        connectGuarded(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
    }
    ~HidapiDevice() override
    {
        m_poll.stop();
        hid_close(m_handle);
    }

    const HidDeviceInfo &info() const override { return m_info; }
    bool pluggedIn() const override { return m_plugged; }

    bool write(const QByteArray &report) override
    {
        if (!m_plugged || report.isEmpty())
            return false;
        QByteArray out = report;
        // Padding to the output length: with an output length of 9, a 3-byte report gets 6 zero
        // bytes appended; a longer report is sent as given.
        if (out.size() < m_info.outputReportLength)
            out.append(QByteArray(m_info.outputReportLength - out.size(), char(0)));
        // hidapi takes the report id first; for an interface without numbered reports it is 0
        // and not sent.
        const int written =
            hid_write(m_handle, reinterpret_cast<const unsigned char *>(out.constData()), size_t(out.size()));
        return written >= 0;
    }

private:
    void poll()
    {
        // At most a queue's worth per tick, so a device that floods cannot hold the thread.
        for (int n = 0; n < 64 && m_plugged; ++n) {
            unsigned char buffer[256];
            const int read = hid_read(m_handle, buffer, sizeof buffer);
            // In non-blocking mode hid_read returns 0 when no report is queued, which ends this
            // tick.
            if (read == 0)
                return;
            if (read < 0) {
                // errno is taken before any other call can change it.
                const int error = errno;
                // A read error is final: the timer stops, and write returns false from now on.
                m_plugged = false;
                m_poll.stop();
                Q_EMIT dataError(error);
                return;
            }
            // Example: an unnumbered interface reading 8 bytes emits 9, starting with 0, the same
            // shape as a numbered report.
            QByteArray report;
            // An interface without numbered reports delivers its data alone: the id 0 goes first.
            if (!m_numbered)
                report.append(char(0));
            report.append(reinterpret_cast<const char *>(buffer), read);
            Q_EMIT reportReceived(report);
        }
    }

    hid_device *m_handle;
    HidDeviceInfo m_info;
    bool m_numbered;
    bool m_plugged = true;
    QTimer m_poll;
};

}  // namespace

HidapiTransport::HidapiTransport()
{
    // A failed hid_init leaves the transport inert: enumerate returns nothing and open reports the
    // failure.
    m_initialised = hid_init() == 0;
}

HidapiTransport::~HidapiTransport()
{
    if (m_initialised)
        hid_exit();
}

QString HidapiTransport::descriptorFile(const QString &devicePath)
{
    // Only the node's file name is used: "/dev/hidraw3" gives
    // /sys/class/hidraw/hidraw3/device/report_descriptor.
    return QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(QFileInfo(devicePath).fileName());
}

std::vector<HidDeviceInfo> HidapiTransport::enumerate(quint16 vendorId)
{
    std::vector<HidDeviceInfo> list;
    if (!m_initialised)
        return list;
    // Product id 0 asks hidapi for every product of the vendor.
    hid_device_info *all = hid_enumerate(vendorId, 0);
    for (hid_device_info *d = all; d; d = d->next) {
        HidDeviceInfo info;
        info.path = QString::fromLocal8Bit(d->path);
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.product = fromWide(d->product_string);
        const HidReportLengths lengths = HidReportDescriptor::lengths(readDescriptor(info.path));
        info.inputReportLength = lengths.input;
        info.outputReportLength = lengths.output;
        list.push_back(info);
    }
    // Each entry is copied out first, since the enumeration's strings are freed here.
    hid_free_enumeration(all);
    return list;
}

std::unique_ptr<HidDevice> HidapiTransport::open(const HidDeviceInfo &info, QString *error)
{
    if (!m_initialised) {
        if (error)
            *error = QStringLiteral("hidapi could not be initialised");
        return nullptr;
    }
    hid_device *handle = hid_open_path(info.path.toLocal8Bit().constData());
    if (!handle) {
        // hid_error with a null device gives the library's text for the failed open.
        if (error)
            *error = fromWide(hid_error(nullptr));
        return nullptr;
    }
    // Non-blocking mode is what lets poll return at once when nothing is queued.
    hid_set_nonblocking(handle, 1);
    const bool numbered = HidReportDescriptor::lengths(readDescriptor(info.path)).numbered;
    return std::make_unique<HidapiDevice>(handle, info, numbered);
}
