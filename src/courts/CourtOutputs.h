#pragma once

#include "database/ChangeNotices.h"
#include "database/ConfigRecords.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class CourtPanelsModel;
class Dataset;
class IoBoard;
class Logbook;
class SData;
class Station;
class StationStatus;

// What an output switches: the "Assigned" code of an output, and the first argument of SetOutput.
namespace TOutputType {
inline constexpr int FirstCourt = 1;  // 1 to 10: the lights relay of that court
inline constexpr int LastCourt = 10;
inline constexpr int AutomaticMode = 20;    // on while Setup "MANUAL" is off
inline constexpr int FirstTimeSwitch = 21;  // 21 to 24: time switches 1 to 4
inline constexpr int LastTimeSwitch = 24;
inline constexpr int FirstDoor = 25;  // 25 to 27: doors A to C
inline constexpr int LastDoor = 27;
inline constexpr int NightLight = 29;
}  // namespace TOutputType

// What an input reports: the "Assigned" code of an input.
namespace TInputType {
inline constexpr int FirstCourt = 1;  // 1 to 10: the override switch of that court
inline constexpr int LastCourt = 10;
inline constexpr int DayNight = 20;  // the day/night sensor: on = day
}  // namespace TInputType

// One digital output.
struct TOutputs {
    int Assigned = 0;             // a TOutputType code
    QString AssignedDescription;  // "Relay Court n", or the OUTPUTS row's "Assigned Description"
    // Output bit 1 to 16 (1 to 8: bits of the station's first output byte, 9 to 16 of its second);
    // negative: the same bit driven inverted; 0: no bit.
    int Bit = 0;
    QString Description;                 // "Relay Court n"; empty for an OUTPUTS row
    std::optional<DateTime> OffRequest;  // when the lights were asked to go off; none: no request
    std::optional<DateTime> FlashStart;  // when a flash began; none: not flashing
    bool State = false;                  // the level last written to the bit (inverted for a negative bit)
    QString ComputerName;                // upper case: the station whose board drives the bit
};

// One digital input.
struct TInputs {
    int Assigned = 0;             // a TInputType code
    QString AssignedDescription;  // "Override Court n", or the INPUTS row's "Assigned Description"
    int Bit = 0;                  // input bit 1 to 8; negative: inverted; 0: none
    QString Description;          // names the input in the event log
    DateTime SteadyTime;          // the last time the raw input agreed with State
    // When the raw input was first seen to differ from State; none while they agree. The new
    // state is taken once the difference has lasted 0.1 s.
    std::optional<DateTime> ChangeTime;
    bool LoggedState = false;  // the state last reported in the event log
    bool State = false;        // the debounced state
    QString ComputerName;      // upper case: the station whose board reads the bit
};

// The digital outputs and inputs of the club and the court lights rules.
//
// The master decides every output: it sets the bit in the output bytes ("Digital Out 1", "Digital
// Out 2") of the owning station's first Status row (its own "Master" row, a slave's "Slave R"
// row). Every station copies the bytes of its own row to its board and publishes its input byte
// ("Digital In 0") in the row it writes itself ("Master" or "Slave W"); an input on another
// station is read from that station's row.
//
// The master's outputs always follow what the program decides: after every rebuild of the lists
// (INPUTS or OUTPUTS reloaded on any station) and on every lights pass the master writes every
// station's bytes afresh from the lights state of the courts and the last state asked of each
// other output, so a reload or a slave's row reset never leaves a lit court dark or a door,
// time switch or night light in the wrong state for longer than one pass. A rebuild keeps the
// inputs' debounced states and each court's pending off request and flash; a slave puts back the
// output bytes its row reset cleared, so its relays do not drop while it reloads.
class CourtOutputs {
public:
    static constexpr int kOffDelayMs = 10000;  // a lit court goes dark this long after its off request
    static constexpr int kDebounceMs = 100;    // an input change must last this long
    static constexpr int kUsbCategory = 8;     // logbook category of the board

    // What the board's own part of the program does; each may be left empty.
    struct Hooks {
        // Programs the board's 8255 again: its port directions depend on whether inputs exist.
        Hook<void()> Init8255{"Init8255"};
        // Sends a key-matrix report (1: enable the key scan) after this station's output word
        // changed.
        Hook<void(int command)> CheckIOWStatus{"CheckIOWStatus"};
        auto all() { return listHooks(*this, Init8255, CheckIOWStatus); }
    };

    CourtOutputs(Station &station, SData &data, Logbook &logbook, StationStatus &status, CourtPanelsModel &panels);
    ~CourtOutputs();
    CourtOutputs(const CourtOutputs &) = delete;
    CourtOutputs &operator=(const CourtOutputs &) = delete;

    Hooks &hooks() { return m_hooks; }
    // This station's board (not owned; null: none). Its port read-backs come to InputPortRead.
    void setBoard(IoBoard *board);
    IoBoard *board() const { return m_board; }

    // --- the lists and bytes ---
    std::vector<TOutputs> Outputs;
    std::vector<TInputs> Inputs;
    int InputMask = 0;                        // the bits of the input byte that inputs use
    IndexedArray<int, 1, 2> DigitalOut;       // this station's output bytes as last read from its row
    IndexedArray<int, 0, 2> DigitalIn;        // the 8255's ports as last read back; 0 is the input byte
    IndexedArray<int, 0, 2> LastDigitalIn{};  // the values last published per port; -1: none yet
    int LastOutputWord = -1;                  // DigitalOut[2] * 256 + DigitalOut[1] as last sent

    // --- routines ---

    // Rebuilds Outputs, Inputs and InputMask from the courts and the INPUTS and OUTPUTS tables,
    // makes sure this station's Status rows exist, and brings every output to the state the
    // program decides. At start-up after the courts are loaded, and whenever INPUTS or OUTPUTS
    // change or are reloaded.
    void SetupDigitalIO();

    // Sets the output(s) of one TOutputType code (only on the master; the first output of the
    // code with a bit, every output for code 20) and brings this station's board up to date (on
    // every station). An Assigned below 1 only does the latter. Nothing while the monitoring is
    // suspended or the station is terminating.
    void SetOutput(int Assigned, bool State);

    // The court lights rules. Court 0 runs the lights pass over all courts (delayed offs, flashes,
    // override switches, the day/night sensor); a court number asks for lights on (State true),
    // a delayed off (State false) or a flash (Flash true). While the USB test page is shown the
    // outputs are left to the test; a court's request is still kept.
    void SwitchLights(int Court, bool State, bool Flash);

    // Evaluates every input against the current input bytes (debounced); a change is written to
    // the event log and runs the lights pass.
    void UpdateInputs();
    // The loop's look at the inputs once a second: on the master UpdateInputs; on a slave, which
    // evaluates its inputs when its input byte changes, UpdateInputs while a change still waits
    // for its 0.1 s, so the slave takes it as the master does.
    void CheckInputs();

    // Writes DigitalOut to the board (inverted: the relays are active low) and reads the inputs back.
    void UpdateOutputs();

    // Paints the court panels: on the master from the outputs and inputs, on a slave from the
    // master's "Court Lights".
    void UpdateCourtPanels();

    // A double-click on a court panel: on the master that court's lights flash.
    void CourtPanelDblClick(int court);

    // --- the USB test page ---
    void UpdateInputLEDs();
    void UpdateOutputLEDs();
    // A click on output indicator `tag` (the output bit 1 to 16): toggles that bit on the board
    // directly; the Status rows are not touched.
    void OutputLEDClick(int tag);
    // The USB page became the active hardware page: both indicator rows are refreshed.
    void HardwarePageControlChange();
    // The USB test page is shown (true) or left (false). Leaving it puts the outputs the program
    // decides back on the board.
    void setUsbTestPageShown(bool shown);
    bool usbTestPageShown() const { return m_testPageShown; }

    // --- the board's read-back ---
    // One port read back from the board (0 the inputs, 1 and 2 the relay ports) with its pins as
    // they stand: stores it in DigitalIn and, when it changed, publishes it in this station's
    // own row and evaluates the inputs.
    void InputPortRead(int port, int pins);

    // "ON" or "OFF".
    static QString StateToONOFF(bool State);

    // The output of a code that SwitchLights and the panels use: the first one; null: none.
    TOutputs *firstOutput(int assigned);
    TInputs *firstInput(int assigned);

private:
    DateTime now() const;
    void eventLog(const QString &text) const;
    // The outputs of one code in the Status rows (the master's part of SetOutput).
    void setOutputBits(int assigned, bool state);
    // Every station's output bytes written afresh from what the program decides (master). False
    // when nothing was read or written: the bytes are those written last and no station
    // announced a change of its row.
    bool writeDecidedOutputs();
    struct StationBytes {
        QString name;
        int out1 = 0;
        int out2 = 0;
        bool operator==(const StationBytes &) const = default;
    };
    void decideBytes(std::vector<StationBytes> &rows);
    // What the program decides for an output code now.
    bool decidedState(int assigned) const;
    // The court lights rule: an active override keeps the court lit, "Day" keeps it dark,
    // otherwise its requested state.
    bool lightsRule(int court) const;
    // This station's own output bytes to its board (when they changed, or always when forced),
    // the master's "Court Lights", and the court panels.
    void refreshBoard(bool force);
    void rebuildCourtLights();
    void buildLists();
    // What a rebuild of the lists must not forget: the inputs' debounced states and each
    // court's off request and flash.
    void carryOver(const std::vector<TInputs> &previousInputs, const std::map<int, TOutputs> &previousCourts);
    void setupStatusKeepingOutputs();
    bool locateOwnOutputRow(Dataset &status) const;
    bool locateOwnInputRow(Dataset &status) const;
    bool isThisStation(const QString &name) const;
    void setDayNightPanel(bool day);

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    StationStatus &m_status;
    CourtPanelsModel &m_panels;
    IoBoard *m_board = nullptr;
    Hooks m_hooks;
    bool m_testPageShown = false;
    // The state last asked of each output code through SetOutput.
    std::map<int, bool> m_requested;
    // The station rows as this station last read them for its mirror and its inputs (on a
    // server they are read again after another station announced a change).
    ChangeNotices::Reader m_mirrorRead;
    ChangeNotices::Reader m_inputsRead;
    ChangeNotices::Reader m_decidedRead;
    // Every station's output bytes as the master last wrote or found them (empty: not known).
    std::vector<StationBytes> m_written;
};
