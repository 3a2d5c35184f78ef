#pragma once

#include "devices/HidTransport.h"

// The platform's HID access through hidapi (hidraw backend).
//
// Reading: each opened interface is polled without blocking (hid_read in non-blocking mode) from
// a 10 ms timer on the user-interface thread, and every report found is handed on at once. A
// reader thread per interface would have to share the hidapi device with the writes of the bus
// cycles, and hidapi keeps its error state per device without a lock; polling keeps every hidapi
// call on one thread. The kernel queues up to 64 reports per hidraw node, far more than the
// board sends in 10 ms (a bus cycle makes four reports in 20 ms, keys are slower), and the bus
// cycles' 5 ms waits let the timer run, so nothing is lost.
//
// Report lengths: hidapi 0.13 gives no report descriptor, so it is read from the hidraw node's
// sysfs entry (/sys/class/hidraw/<node>/device/report_descriptor); an interface whose descriptor
// cannot be read has lengths 0 and takes no role.
class HidapiTransport final : public HidTransport {
public:
    static constexpr int kPollIntervalMs = 10;

    HidapiTransport();
    ~HidapiTransport() override;
    HidapiTransport(const HidapiTransport &) = delete;
    HidapiTransport &operator=(const HidapiTransport &) = delete;

    std::vector<HidDeviceInfo> enumerate(quint16 vendorId) override;
    std::unique_ptr<HidDevice> open(const HidDeviceInfo &info, QString *error) override;

    // The descriptor file of a hidraw node ("/dev/hidraw3" -> its sysfs report_descriptor).
    static QString descriptorFile(const QString &devicePath);

private:
    bool m_initialised = false;
};
