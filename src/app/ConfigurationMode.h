#pragma once

#include <QString>

class AppException;
class Station;

// Configuration mode: on while the Configuration page is the shown main page. While it is on,
// exceptions are left to the platform's error box instead of the application's handler, the
// change stamps are not polled, the loop leaves some jobs out and the devices show their raw
// traces. Entering and leaving each write one logbook line (category 4). A log-in ends the mode
// too (UserLevels::SetPasswordLevels).
class ConfigurationMode {
public:
    static const QString kActive;     // "Configuration Mode active"
    static const QString kCancelled;  // "Configuration Mode cancelled"
    static constexpr int kCategory = 4;

    ConfigurationMode(Station &station, AppException &handler);

    bool isOn() const;
    // The Configuration page was shown: the handler removed, "Configuration Mode active", on.
    void enter();
    // Another page was shown: when the mode is on, the handler back, off, "Configuration Mode
    // cancelled"; nothing otherwise.
    void leave();

private:
    Station &m_station;
    AppException &m_handler;
};
