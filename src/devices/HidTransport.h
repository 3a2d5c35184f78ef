#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

// One USB HID interface as the system lists it.
struct HidDeviceInfo {
    QString path;  // where it is opened (the hidraw node)
    quint16 vendorId = 0;
    quint16 productId = 0;
    // The longest input and output report in bytes, the report id byte included (also on an
    // interface that numbers no reports).
    int inputReportLength = 0;
    int outputReportLength = 0;
    QString product;  // the product text, for the logbook

    bool operator==(const HidDeviceInfo &) const = default;
};

// One opened HID interface. Its input reports arrive on the user-interface thread as events of
// the event loop (reportReceived), report id first; reading never blocks that thread.
class HidDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HidDevice() override = default;

    virtual const HidDeviceInfo &info() const = 0;
    // False once the interface has gone (unplugged, a read or write failed for good).
    virtual bool pluggedIn() const = 0;
    // Sends one output report, report id first; shorter reports are padded with zeros to the
    // output report length. False when it could not be sent.
    virtual bool write(const QByteArray &report) = 0;

Q_SIGNALS:
    void reportReceived(const QByteArray &report);
    // A read failed: the platform's error number.
    void dataError(int error);
};

// The HID access of the platform: which interfaces there are, and opening one.
class HidTransport {
public:
    virtual ~HidTransport() = default;
    // The interfaces of one vendor, in the system's order.
    virtual std::vector<HidDeviceInfo> enumerate(quint16 vendorId) = 0;
    // Opens an interface; null (and the reason in `error`) when it cannot be opened.
    virtual std::unique_ptr<HidDevice> open(const HidDeviceInfo &info, QString *error) = 0;
};
