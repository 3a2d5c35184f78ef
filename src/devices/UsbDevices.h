#pragma once

#include "devices/DevicePagesModel.h"
#include "devices/HidTransport.h"
#include "devices/KeyRouter.h"
#include "devices/KeypadPage.h"
#include "devices/StationKeyPads.h"
#include "devices/UsbBoard.h"
#include "devices/WinKeys.h"

#include <memory>

class ConfigurationLoader;
class CourtIO;
class MonitoringLoop;
class SData;
class Station;

// A station's USB board and keypads wired to the rest of the station: the board drives the
// outputs' 8255 and fills the monitoring loop's key ring, the keypads decode its keys, the router
// hands them to the doors and the terminal's windows, and the keypad page learns their codes.
class UsbDevices {
public:
    // `transport` is the HID access: HidapiTransport for the real board (the tests give a board
    // held in memory).
    UsbDevices(Station &station, SData &data, CourtIO &courtIO, MonitoringLoop &loop,
               std::unique_ptr<HidTransport> transport);
    ~UsbDevices();
    UsbDevices(const UsbDevices &) = delete;
    UsbDevices &operator=(const UsbDevices &) = delete;

    // Fills the loader's SetupKeyPads and SetupWINKeys steps (start-up, and KEYPADS reloads).
    void attach(ConfigurationLoader &loader);

    // The monitoring loop's board check (after 10 s without key reports): looks for the board's
    // interfaces, then sends the key-matrix command (1 enables the key reports again).
    void CheckIOWStatus(int command);

    HidTransport &transport() { return *m_transport; }
    DevicePagesModel &pages() { return m_pages; }
    StationKeyPads &keyPads() { return m_keyPads; }
    WinKeys &winKeys() { return m_winKeys; }
    UsbBoard &board() { return m_board; }
    KeyRouter &router() { return m_router; }
    KeypadPage &keypadPage() { return m_keypadPage; }

private:
    CourtIO &m_courtIO;
    std::unique_ptr<HidTransport> m_transport;
    DevicePagesModel m_pages;
    StationKeyPads m_keyPads;
    WinKeys m_winKeys;
    UsbBoard m_board;
    KeyRouter m_router;
    KeypadPage m_keypadPage;
};
