/*
 * Builds the board, keypads, key router and keypad page over the given transport and links them
 * through hook lambdas: keypad resets reach the doors and key ring, key-matrix reports reach the
 * loop, the outputs' 8255 and status calls reach the board, and routed keys reach door access and
 * the night light. The destructor takes the board and its two hooks back off the outputs.
 */
#include "devices/UsbDevices.h"

#include "courts/CourtIO.h"
#include "courts/MonitoringLoop.h"
#include "station/ConfigurationLoader.h"

// Members are built in declared order, so m_transport already owns the transport when m_board
// takes *m_transport, and the pages and keypads exist before the board and the page use them.
UsbDevices::UsbDevices(Station &station, SData &data, CourtIO &courtIO, MonitoringLoop &loop,
                       std::unique_ptr<HidTransport> transport)
    : m_courtIO(courtIO), m_transport(std::move(transport)), m_keyPads(station, data),
      m_board(station, *m_transport, courtIO.outputs(), courtIO.panels(), m_pages, m_keyPads, loop.keysFound()),
      m_router(station, m_winKeys), m_keypadPage(station, data, m_keyPads, m_board, m_pages)
{
    KeysFoundRing &keys = loop.keysFound();
    m_keyPads.hooks().ResetDoors = [&courtIO] { courtIO.doors().ResetDoors(); };
    m_keyPads.hooks().ClearKeysFound = [&keys] { keys.ClearKeysFound(); };

    m_board.hooks().keyMatrixReport = [&loop] { loop.noteKeyMatrixReport(); };
    CourtOutputs &outputs = courtIO.outputs();
    outputs.setBoard(&m_board);
    outputs.hooks().Init8255 = [this] { m_board.Init8255(); };
    outputs.hooks().CheckIOWStatus = [this](int command) { m_board.CheckIOWStatus(command); };

    KeyRouter::Hooks &route = m_router.hooks();
    route.KeyPadAccess = [&courtIO](const TKeysFound &key) { courtIO.doors().KeyPadAccess(key); };
    route.AccessControl = [&courtIO](int output, const QString &source) {
        courtIO.doors().AccessControl(output, source);
    };
    route.CheckNightLight = [&courtIO](bool trigger) { courtIO.timeSwitches().CheckNightLight(trigger); };
}

UsbDevices::~UsbDevices()
{
    CourtOutputs &outputs = m_courtIO.outputs();
    // The board pointer is cleared only while it still points at this board, so one set by another
    // owner is kept.
    if (outputs.board() == &m_board)
        outputs.setBoard(nullptr);
    outputs.hooks().Init8255 = nullptr;
    outputs.hooks().CheckIOWStatus = nullptr;
}

void UsbDevices::attach(ConfigurationLoader &loader)
{
    loader.hooks().SetupKeyPads = [this] { m_keyPads.SetupKeyPads(); };
    loader.hooks().SetupWINKeys = [this] { m_winKeys.SetupWINKeys(); };
}

void UsbDevices::CheckIOWStatus(int command)
{
    m_board.CheckDevices();
    m_board.CheckIOWStatus(command);
}
