/*
 * Keeps the station's lists of digital outputs and inputs, taken from the court settings and the
 * Inputs and Outputs tables, and decides each output bit from override inputs, day/night inputs
 * and each court's lights state. The decided bits are written as two output bytes per station into
 * the Status table rows. Each station copies its own row onto its board, inverted, and mirrors it
 * on the panel model. Board reads come in through the PortRead callback, go into the station's
 * Status row and are debounced, with other stations' inputs read from their rows. SetupDigitalIO
 * must rebuild the lists before switching or input handling uses them, and SwitchLights(0, ...) is
 * the periodic sweep.
 */
#include "courts/CourtOutputs.h"

#include "courts/CourtPanelsModel.h"
#include "database/CourtNumbers.h"
#include "database/Dataset.h"
#include "database/DatasetEdits.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "station/StationStatus.h"
#include "courts/BitHelpers.h"
#include "courts/IoBoard.h"

#include <QScopeGuard>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <set>

namespace {

// Field names of the Status table rows; kSystem is the name passed to the member event log.
const QString kComputerName = QStringLiteral("Computer Name");
const QString kRole = QStringLiteral("Master");
const QString kOut1 = QStringLiteral("Digital Out 1");
const QString kOut2 = QStringLiteral("Digital Out 2");
const QString kIn0 = QStringLiteral("Digital In 0");
const QString kCourtLights = QStringLiteral("Court Lights");
const QString kSystem = QStringLiteral("System");

using Colour = CourtPanelsModel::Colour;

// Writes both output bytes into the current Status row, and tells the other stations; a failure
// is dropped.
void writeOutputBytes(Dataset &status, int out1, int out2)
{
    try {
        // The current row must already be the station's row. If edit, post or the announcement
        // throws, the edit is cancelled and the caller sees no error.
        status.edit();
        status.fieldByName(kOut1).setAsInt(out1);
        status.fieldByName(kOut2).setAsInt(out2);
        status.post();
        ChangeNotices::announce(status.database(), ChangeNotices::Topic::Stations);
    } catch (...) {
        cancelQuietly(status);
    }
}

// Sets or clears output bit 1 to 16 in a pair of output bytes.
void setOutputBit(int &out1, int &out2, int bit, bool level)
{
    // Bits 1 to 8 go to the first byte, and 9 to 16 to the second as its bits 1 to 8; for example,
    // bit 11 becomes bit 3 of out2.
    if (bit <= 8)
        out1 = SetBit(out1, bit, level);
    else
        out2 = SetBit(out2, bit - 8, level);
}

}  // namespace

CourtOutputs::CourtOutputs(Station &station, SData &data, Logbook &logbook, StationStatus &status,
                           CourtPanelsModel &panels)
    : m_station(station), m_data(data), m_logbook(logbook), m_status(status), m_panels(panels)
{
    // -1 never equals a read-back value (0 to 255), so the first read of each port is always
    // published.
    for (int &value : LastDigitalIn)
        value = -1;
}

CourtOutputs::~CourtOutputs()
{
    // Clears the board's PortRead callback so the board cannot call into a destroyed object.
    setBoard(nullptr);
}

void CourtOutputs::setBoard(IoBoard *board)
{
    // The previous board's callback is cleared first, so only the current board reports its reads
    // here.
    if (m_board)
        m_board->PortRead = nullptr;
    m_board = board;
    if (m_board)
        m_board->PortRead = [this](int port, int pins) { InputPortRead(port, pins); };
}

DateTime CourtOutputs::now() const
{
    return m_station.clock().now();
}

void CourtOutputs::eventLog(const QString &text) const
{
    m_logbook.MemberEventLog(0, kSystem, text, 0);
}

QString CourtOutputs::StateToONOFF(bool State)
{
    return State ? QStringLiteral("ON") : QStringLiteral("OFF");
}

bool CourtOutputs::isThisStation(const QString &name) const
{
    // Names in the lists are upper-cased, so the comparison ignores case.
    return name.compare(m_station.parameters.StationName, Qt::CaseInsensitive) == 0;
}

TOutputs *CourtOutputs::firstOutput(int assigned)
{
    // Only the first entry with a code is returned; later entries with the same code are not
    // reached by these lookups.
    for (TOutputs &output : Outputs) {
        if (output.Assigned == assigned)
            return &output;
    }
    return nullptr;
}

TInputs *CourtOutputs::firstInput(int assigned)
{
    for (TInputs &input : Inputs) {
        if (input.Assigned == assigned)
            return &input;
    }
    return nullptr;
}

bool CourtOutputs::locateOwnOutputRow(Dataset &status) const
{
    // A master uses its master row both ways. A slave takes its outputs from the slave-read row
    // and publishes its inputs to the slave-write row (see locateOwnInputRow).
    const QString role = m_station.isMaster ? StationStatus::kMasterRole : StationStatus::kSlaveReadRole;
    return status.locate({kComputerName, kRole}, {m_station.parameters.StationName, role});
}

bool CourtOutputs::locateOwnInputRow(Dataset &status) const
{
    const QString role = m_station.isMaster ? StationStatus::kMasterRole : StationStatus::kSlaveWriteRole;
    return status.locate({kComputerName, kRole}, {m_station.parameters.StationName, role});
}

// --- the lists ---

void CourtOutputs::buildLists()
{
    const TParameters &p = m_station.parameters;
    // The court count is capped by both NoOfCourts and the size of the courts array, so a larger
    // NoOfCourts cannot index past the entries.
    const int courts = std::min<int>(p.NoOfCourts, int(m_station.courts.size()));
    const QString ownName = p.StationName;

    for (int court = 1; court <= courts; ++court) {
        const TCourts &c = m_station.courts[std::size_t(court - 1)];
        // Court relays and override inputs use the court number as their code and are pushed
        // before any table rows, so firstOutput(court) and firstInput(court) find these first.
        if (c.RelayOutput > 0) {
            TOutputs output;
            output.Assigned = court;
            output.AssignedDescription = QStringLiteral("Relay Court ") + QString::number(court);
            output.Bit = c.RelayOutput;
            output.Description = output.AssignedDescription;
            output.ComputerName = c.ComputerName.toUpper();
            Outputs.push_back(output);
        }
        if (c.OverrideInput > 0) {
            TInputs input;
            input.Assigned = court;
            input.AssignedDescription = QStringLiteral("Override Court ") + QString::number(court);
            input.Bit = c.OverrideInput;
            input.Description = input.AssignedDescription;
            input.ComputerName = c.ComputerName.toUpper();
            Inputs.push_back(input);
        }
    }

    // The rows of every station, in table order. The configuration page's cursor stays put.
    const auto walk = [&](Dataset &table, const std::function<void(Dataset &, const QString &name)> &take) {
        if (!table.isActive())
            return;
        // The bookmark and the disabled controls keep a bound page from following the walk. The
        // scope guard re-enables controls even when take throws.
        const Dataset::Bookmark row = table.bookmark();
        table.disableControls();
        const auto enable = qScopeGuard([&table] { table.enableControls(); });
        for (table.first(); !table.eof(); table.next()) {
            QString name = table.fieldByName(kComputerName).asString().trimmed().toUpper();
            // A row without a computer name counts as the master's. On a slave it stays empty.
            if (name.isEmpty() && m_station.isMaster)
                name = ownName;
            take(table, name);
        }
        if (row.valid)
            table.gotoBookmark(row);
    };

    bool dayNight = false;
    walk(m_data.InputsTable(), [&](Dataset &t, const QString &name) {
        TInputs input;
        input.Assigned = t.fieldByName(QStringLiteral("Assigned")).asInt();
        input.AssignedDescription = t.fieldByName(QStringLiteral("Assigned Description")).asString();
        input.Bit = t.fieldByName(QStringLiteral("BIT")).asInt();
        input.Description = input.AssignedDescription;
        input.ComputerName = name;
        if (input.Assigned == TInputType::DayNight)
            dayNight = true;
        Inputs.push_back(input);
    });

    // The mask sums the bits 1 to 8 of all inputs, whatever their polarity; for example, bits 2
    // and -5 give 2 + 16 = 18.
    InputMask = 0;
    for (const TInputs &input : Inputs) {
        const int bit = std::abs(input.Bit);
        if (bit >= 1 && bit <= 8)
            InputMask += 1 << (bit - 1);
    }

    IndexedArray<bool, 1, 3> doors{};
    walk(m_data.OutputsTable(), [&](Dataset &t, const QString &name) {
        TOutputs output;
        output.Assigned = t.fieldByName(QStringLiteral("Assigned")).asInt();
        output.AssignedDescription = t.fieldByName(QStringLiteral("Assigned Description")).asString();
        output.Bit = t.fieldByName(QStringLiteral("BIT")).asInt();
        output.ComputerName = name;
        // The automatic-mode output starts as the opposite of the Manual tick.
        if (output.Assigned == TOutputType::AutomaticMode)
            output.State = !p.Manual;
        // Only a master shows access panels; door codes map to panels 1 to 3.
        if (m_station.isMaster && output.Assigned >= TOutputType::FirstDoor && output.Assigned <= TOutputType::LastDoor)
            doors[output.Assigned - TOutputType::FirstDoor + 1] = true;
        Outputs.push_back(output);
    });

    m_panels.update([&](CourtPanelsModel::State &s) {
        s.DayNightPanel.visible = dayNight;
        for (int door = 1; door <= 3; ++door)
            s.AccessPanels[door].visible = doors[door];
        // With no inputs at all, the label warns in red.
        if (Inputs.empty())
            s.InputsUSBLabel = {true, QStringLiteral("INPUTS DISABLED - none defined"), Colour::Red};
        else
            s.InputsUSBLabel = {true, QStringLiteral("Inputs"), Colour::Blue};
    });
}

void CourtOutputs::carryOver(const std::vector<TInputs> &previousInputs, const std::map<int, TOutputs> &previousCourts)
{
    // An input that is still there keeps its debounced state: no new event, no lights flicker.
    for (TInputs &input : Inputs) {
        for (const TInputs &old : previousInputs) {
            // An old input matches a new one only when its code, its signed bit and its station
            // name (ignoring case) all agree.
            if (old.Assigned == input.Assigned && old.Bit == input.Bit
                && old.ComputerName.compare(input.ComputerName, Qt::CaseInsensitive) == 0) {
                input.SteadyTime = old.SteadyTime;
                input.ChangeTime = old.ChangeTime;
                input.LoggedState = old.LoggedState;
                input.State = old.State;
                break;
            }
        }
    }
    // A court's pending off request and running flash go on with its relay. A court left without
    // a relay settles at once: a flash ends lit, an off request ends dark.
    const int courts = std::min<int>(m_station.parameters.NoOfCourts, int(m_station.courts.size()));
    // previousCourts holds the court relays as they were, keyed by court number.
    for (const auto &[court, old] : previousCourts) {
        if (TOutputs *output = firstOutput(court)) {
            output->OffRequest = old.OffRequest;
            output->FlashStart = old.FlashStart;
        } else if (court <= courts) {
            // Without a relay, a running flash is treated as finished and relights the court, and
            // a pending off request is treated as elapsed and darkens it.
            if (old.FlashStart)
                m_station.courts[std::size_t(court - 1)].LightsOn = true;
            else if (old.OffRequest)
                m_station.courts[std::size_t(court - 1)].LightsOn = false;
        }
    }
}

void CourtOutputs::setupStatusKeepingOutputs()
{
    // The row reset clears a slave's output bytes; the slave puts back what the master wrote, so
    // its relays do not drop while the master is yet to write them again.
    Dataset &status = m_data.StatusTable();
    std::optional<std::pair<int, int>> kept;
    // The bytes are kept only on a slave, with an open table and monitoring running. A failed read
    // just keeps nothing.
    if (!m_station.isMaster && status.isActive() && !m_station.monitoringSuspended) {
        try {
            status.requery();
            if (locateOwnOutputRow(status))
                kept = std::make_pair(status.fieldByName(kOut1).asInt(), status.fieldByName(kOut2).asInt());
        } catch (...) {
        }
    }

    try {
        m_status.SetupStatus();
    } catch (...) {
        // A row that could not be written is dropped, as every station-row write; the outputs
        // below are brought up to date all the same.
        cancelQuietly(status);
    }

    // Two zero bytes have nothing to restore, so nothing is written.
    if (kept && (kept->first != 0 || kept->second != 0)) {
        try {
            if (locateOwnOutputRow(status))
                writeOutputBytes(status, kept->first, kept->second);
        } catch (...) {
            cancelQuietly(status);
        }
    }
}

void CourtOutputs::SetupDigitalIO()
{
    // The old counts decide at the end whether Init8255 runs again.
    const std::size_t oldInputs = Inputs.size();
    const std::size_t oldOutputs = Outputs.size();
    // Inputs are moved out, but Outputs are still searched for court relays before they are
    // cleared, because firstOutput reads Outputs.
    const std::vector<TInputs> previousInputs = std::move(Inputs);
    std::map<int, TOutputs> previousCourts;  // the lights timing of each court's relay
    for (int court = TOutputType::FirstCourt; court <= TOutputType::LastCourt; ++court) {
        if (const TOutputs *output = firstOutput(court))
            previousCourts[court] = *output;
    }
    Inputs.clear();
    Outputs.clear();

    buildLists();
    // carryOver needs the new lists, so it must follow buildLists and run before outputs are
    // written.
    carryOver(previousInputs, previousCourts);
    setupStatusKeepingOutputs();

    // The row reset also cleared the published input byte: it is read and published again.
    for (int &value : LastDigitalIn)
        value = -1;

    if (!m_station.monitoringSuspended && !m_station.terminating) {
        // The automatic-mode request is reset from Manual, so a reload that changed the tick takes
        // effect.
        m_requested[TOutputType::AutomaticMode] = !m_station.parameters.Manual;
        try {
            // Failures here are dropped so the reload completes; the next sweep writes the bytes
            // again.
            if (m_station.isMaster)
                writeDecidedOutputs();
        } catch (...) {
        }
        try {
            refreshBoard(false);
        } catch (...) {
        }
    }

    // Init8255 runs only when a count changed; the same counts with different bits do not run it.
    if (Inputs.size() != oldInputs || Outputs.size() != oldOutputs) {
        m_hooks.Init8255();
    }
    // A fresh read republishes the input byte that the reset of LastDigitalIn above left
    // unpublished.
    if (m_board && m_board->ioPluggedIn())
        m_board->ReadInputs();
}

// --- switching ---

bool CourtOutputs::lightsRule(int court) const
{
    // Only the first input carrying the court's code is looked at. When it is on, it lights the
    // court, above any day input.
    for (const TInputs &input : Inputs) {
        if (input.Assigned == court) {
            if (input.State)
                return true;
            break;
        }
    }
    for (const TInputs &input : Inputs) {
        if (input.Assigned == TInputType::DayNight && input.State)
            return false;
    }
    // court must be 1 to the court count; decidedState ensures this.
    return m_station.courts[std::size_t(court - 1)].LightsOn;
}

bool CourtOutputs::decidedState(int assigned) const
{
    const int courts = std::min<int>(m_station.parameters.NoOfCourts, int(m_station.courts.size()));
    // For example, with 10 courts, code 12 is not a court here and follows its last SetOutput
    // request.
    if (assigned >= TOutputType::FirstCourt && assigned <= std::min(courts, TOutputType::LastCourt))
        return lightsRule(assigned);
    const auto requested = m_requested.find(assigned);
    if (requested != m_requested.end())
        return requested->second;
    // An output never requested is off, except automatic mode, which follows Manual.
    return assigned == TOutputType::AutomaticMode ? !m_station.parameters.Manual : false;
}

void CourtOutputs::setOutputBits(int assigned, bool state)
{
    Dataset &status = m_data.StatusTable();
    for (TOutputs &output : Outputs) {
        if (output.Assigned != assigned || output.Bit == 0)
            continue;
        // This locates the output station's row by name only, whatever its role.
        if (status.locate(kComputerName, output.ComputerName)) {
            const int oldOut1 = status.fieldByName(kOut1).asInt();
            const int oldOut2 = status.fieldByName(kOut2).asInt();
            int out1 = oldOut1;
            int out2 = oldOut2;
            // A negative bit is active-low: Bit -3 with the state on clears bit 3.
            const bool level = output.Bit < 0 ? !state : state;
            setOutputBit(out1, out2, std::abs(output.Bit), level);
            output.State = level;
            // The bytes are written only when they changed, which avoids a needless change notice.
            if (out1 != oldOut1 || out2 != oldOut2)
                writeOutputBytes(status, out1, out2);
        }
        // Only the first matching output is switched, except automatic mode, whose every output is
        // switched.
        if (assigned != TOutputType::AutomaticMode)
            break;
    }
}

// The output bytes of each station (by the first row of its name; bits no output uses are 0), as
// the program decides them now.
void CourtOutputs::decideBytes(std::vector<StationBytes> &rows)
{
    const auto rowOf = [&rows](const QString &name) -> StationBytes * {
        for (StationBytes &row : rows) {
            if (row.name.compare(name, Qt::CaseInsensitive) == 0)
                return &row;
        }
        return nullptr;
    };
    // Bits that no output sets end up 0.
    for (StationBytes &row : rows)
        row.out1 = row.out2 = 0;
    std::set<int> switched;
    for (TOutputs &output : Outputs) {
        if (output.Assigned < 1 || output.Bit == 0)
            continue;
        // As SetOutput switches them: every output of code 20, the first of any other code.
        if (output.Assigned != TOutputType::AutomaticMode && !switched.insert(output.Assigned).second)
            continue;
        // An output whose station has no Status row is skipped and keeps its previous State.
        StationBytes *row = rowOf(output.ComputerName);
        if (!row)
            continue;
        const bool state = decidedState(output.Assigned);
        const bool level = output.Bit < 0 ? !state : state;
        setOutputBit(row->out1, row->out2, std::abs(output.Bit), level);
        output.State = level;
    }
}

bool CourtOutputs::writeDecidedOutputs()
{
    Dataset &status = m_data.StatusTable();
    if (!status.isActive())
        return false;
    // Nothing to read or write while the bytes are those written last and no station has
    // announced a change of its row (on a server; elsewhere the rows are read each time).
    const bool rowsChanged = m_data.notices().due(m_decidedRead, ChangeNotices::Topic::Stations);
    // The decision is redone on a copy of the bytes last written. If nothing differs, the rows are
    // left unread and false is returned.
    if (!rowsChanged && !m_written.empty()) {
        std::vector<StationBytes> decided = m_written;
        decideBytes(decided);
        if (decided == m_written)
            return false;
    }
    status.requery();

    std::vector<StationBytes> rows;
    // Keeps one entry per station name (ignoring case), in table order.
    for (status.first(); !status.eof(); status.next()) {
        const QString name = status.fieldByName(kComputerName).asString();
        if (std::none_of(rows.begin(), rows.end(),
                         [&name](const StationBytes &row) { return row.name.compare(name, Qt::CaseInsensitive) == 0; }))
            rows.push_back({name});
    }
    decideBytes(rows);

    m_written.clear();
    for (const StationBytes &row : rows) {
        if (!status.locate(kComputerName, row.name))
            continue;
        if (status.fieldByName(kOut1).asInt() != row.out1 || status.fieldByName(kOut2).asInt() != row.out2)
            writeOutputBytes(status, row.out1, row.out2);
        // Checked again after writing: writeOutputBytes swallows failures, so a row that still
        // differs was not written and is left out of m_written.
        if (status.fieldByName(kOut1).asInt() == row.out1 && status.fieldByName(kOut2).asInt() == row.out2)
            m_written.push_back(row);
    }
    // A row that could not be written is tried again at the next sweep.
    if (m_written.size() != rows.size())
        m_written.clear();
    // true means the rows were read and written, so the caller refreshes the board.
    return true;
}

void CourtOutputs::refreshBoard(bool force)
{
    Dataset &status = m_data.StatusTable();
    if (status.isActive() && locateOwnOutputRow(status)) {
        DigitalOut[1] = status.fieldByName(kOut1).asInt();
        DigitalOut[2] = status.fieldByName(kOut2).asInt();
        // The word packs both bytes; for example, out1 5 and out2 1 give 1 * 256 + 5 = 261.
        const int word = DigitalOut[2] * 256 + DigitalOut[1];
        // The board is rewritten only when the word changed, or when force is set.
        if (force || word != LastOutputWord) {
            UpdateOutputs();
            LastOutputWord = word;
            m_hooks.CheckIOWStatus(1);
        }
        // Only on the master row: this publishes the CourtLights text that slaves read in
        // UpdateCourtPanels.
        if (status.fieldByName(kRole).asString() == StationStatus::kMasterRole
            && status.fieldByName(kCourtLights).asString() != m_station.parameters.CourtLights) {
            try {
                status.edit();
                status.fieldByName(kCourtLights).setAsString(m_station.parameters.CourtLights, TextFit::Cut);
                status.post();
                ChangeNotices::announce(status.database(), ChangeNotices::Topic::Stations);
            } catch (...) {
                cancelQuietly(status);
            }
        }
    }
    UpdateCourtPanels();
}

void CourtOutputs::SetOutput(int Assigned, bool State)
{
    // Requests are kept even while monitoring is suspended, so decidedState sees them later.
    if (Assigned >= 1)
        m_requested[Assigned] = State;
    if (m_station.monitoringSuspended || m_station.terminating)
        return;
    // The mirror of the master's bytes (a slave, every pass) reads the rows after a change.
    if (Assigned < 1 && !m_data.notices().due(m_mirrorRead, ChangeNotices::Topic::Stations))
        return;
    Dataset &status = m_data.StatusTable();
    if (status.isActive()) {
        status.requery();
        // Only a master changes bits; a slave only copies its row to the board.
        if (m_station.isMaster && Assigned >= 1)
            setOutputBits(Assigned, State);
    }
    refreshBoard(false);
}

void CourtOutputs::UpdateOutputs()
{
    if (m_board) {
        // The ports get the complement: a DigitalOut[1] of 1 writes 254.
        m_board->Write8255Byte(1, 255 - DigitalOut[1]);
        m_board->Write8255Byte(2, 255 - DigitalOut[2]);
        // Inputs are read right after, so any change the outputs cause is picked up.
        m_board->ReadInputs();
    }
    UpdateOutputLEDs();
    UpdateInputLEDs();
}

// --- the lights rules ---

void CourtOutputs::setDayNightPanel(bool day)
{
    m_panels.update([day](CourtPanelsModel::State &s) {
        s.DayNightPanel.text = day ? QStringLiteral("Day") : QStringLiteral("Night");
        s.DayNightPanel.colour = day ? Colour::Yellow : Colour::ButtonFace;
    });
}

void CourtOutputs::rebuildCourtLights()
{
    QString lights;
    const int courts = std::min<int>(m_station.parameters.NoOfCourts, int(m_station.courts.size()));
    // prepend puts court 1 last: court 1 lit with courts 2 and 3 dark gives "001".
    for (int court = 1; court <= courts; ++court)
        lights.prepend(m_station.courts[std::size_t(court - 1)].LightsOn ? u'1' : u'0');
    m_station.parameters.CourtLights = lights;
}

void CourtOutputs::SwitchLights(int Court, bool State, bool Flash)
{
    const int courts = std::min<int>(m_station.parameters.NoOfCourts, int(m_station.courts.size()));

    // A court above 0 handles that one court; 0 is the sweep over all courts.
    if (Court > 0) {
        TOutputs *output = firstOutput(Court);
        if (output && Court <= courts) {
            TCourts &court = m_station.courts[std::size_t(Court - 1)];
            // Switching on lights the court at once and cancels a pending off. Switching off only
            // notes the time, and the sweep darkens the court after kOffDelayMs.
            if (!Flash) {
                if (State) {
                    court.LightsOn = true;
                    output->OffRequest.reset();
                } else {
                    output->OffRequest = now();
                }
            }
            // The test of the outputs is not overwritten; the request waits for the test's end.
            if (m_testPageShown)
                return;
            const TInputs *override = firstInput(Court);
            const TInputs *dayNight = firstInput(TInputType::DayNight);
            // Precedence: an override that is on forces the court lit, a first day/night input
            // that is on forces it dark, and otherwise the court's own state counts.
            if (override && override->State) {
                SetOutput(Court, true);
            } else if (dayNight && dayNight->State) {
                setDayNightPanel(true);
                SetOutput(Court, false);
            } else {
                if (dayNight)
                    setDayNightPanel(false);
                // The court's light state, whatever the relay's polarity: a dark court is not
                // flashed (it would come back lit).
                if (Flash && court.LightsOn) {
                    // The flash darkens the court now; the sweep relights it once FlashTime has
                    // passed.
                    output->FlashStart = now();
                    court.LightsOn = false;
                }
                SetOutput(Court, court.LightsOn);
            }
        } else if (m_testPageShown) {
            return;
        }
    } else {
        if (m_testPageShown)
            return;
        // The master writes every station's bytes at the end of the sweep, in one write per
        // station: the courts' states are only noted on the way.
        const bool writesAll = m_station.isMaster && !m_station.monitoringSuspended && !m_station.terminating;
        // On a master's sweep, each court's state is noted rather than written;
        // writeDecidedOutputs below writes every station once.
        const auto setCourt = [this, writesAll](int court, bool state) {
            if (writesAll)
                m_requested[court] = state;
            else
                SetOutput(court, state);
        };
        const DateTime t = now();
        for (int court = 1; court <= courts; ++court) {
            TOutputs *output = firstOutput(court);
            if (!output)
                continue;
            TCourts &c = m_station.courts[std::size_t(court - 1)];
            if (output->FlashStart) {
                // FlashTime is in seconds: 2 gives 2000 ms, and the court is relit only after
                // that.
                if (DateTime::msBetween(*output->FlashStart, t)
                    > std::llround(double(m_station.parameters.FlashTime) * 1000.0)) {
                    c.LightsOn = true;
                    output->FlashStart.reset();
                }
            } else if (output->OffRequest && DateTime::msBetween(*output->OffRequest, t) > kOffDelayMs) {
                c.LightsOn = false;
                output->OffRequest.reset();
            }

            const TInputs *override = firstInput(court);
            if (override && override->State) {
                setCourt(court, true);
                continue;
            }
            // Any day/night input that is on darkens the court. The panel shows each day/night
            // input checked, stopping at the first one that is on.
            bool day = false;
            for (const TInputs &input : Inputs) {
                if (input.Assigned != TInputType::DayNight)
                    continue;
                setDayNightPanel(input.State);
                if (input.State) {
                    day = true;
                    break;
                }
            }
            if (day) {
                setCourt(court, false);
                continue;
            }
            setCourt(court, c.LightsOn);
        }
    }

    rebuildCourtLights();
    // Only a running master's sweep writes every station's bytes.
    if (Court == 0 && m_station.isMaster && !m_station.monitoringSuspended && !m_station.terminating) {
        // Every station's bytes afresh: a slave whose row was reset, or a station that joined,
        // gets its time switches, doors and night light back. A failed write goes to the caller.
        if (writeDecidedOutputs())
            refreshBoard(false);
        else
            UpdateCourtPanels();
    }
    // The board and LEDs always get the current DigitalOut at the end.
    UpdateOutputs();
}

void CourtOutputs::CourtPanelDblClick(int court)
{
    // Flash ignores State, so a double-click flashes the court; a slave ignores the click.
    if (m_station.isMaster)
        SwitchLights(court, false, true);
}

// --- inputs ---

void CourtOutputs::UpdateInputs()
{
    Dataset &status = m_data.StatusTable();
    bool requeried = false;
    const DateTime t = now();
    // Another station's input bytes are read after it announced a change, and while a change
    // waits for its debounce.
    std::optional<bool> othersChanged;
    for (std::size_t i = 0; i < Inputs.size(); ++i) {
        int inputByte = 0;
        const QString owner = Inputs[i].ComputerName;
        // The station's own inputs come from its last board read. Others come from their Status
        // row, the master role first, then the slave-write role.
        if (isThisStation(owner)) {
            inputByte = DigitalIn[0];
        } else {
            if (!status.isActive())
                continue;
            // The notice is checked once per call, on the first input of another station, so it is
            // consumed only once.
            if (!othersChanged)
                othersChanged = m_data.notices().due(m_inputsRead, ChangeNotices::Topic::Stations);
            if (!*othersChanged && !Inputs[i].ChangeTime)
                continue;
            // The table is requeried at most once per call.
            if (!requeried) {
                status.requery();
                requeried = true;
            }
            if (!status.locate({kComputerName, kRole}, {owner, StationStatus::kMasterRole})
                && !status.locate({kComputerName, kRole}, {owner, StationStatus::kSlaveWriteRole}))
                continue;
            inputByte = status.fieldByName(kIn0).asInt();
        }

        TInputs &input = Inputs[i];
        const int bit = std::abs(input.Bit);
        // Bits outside 1 to 8 are ignored.
        if (bit < 1 || bit > 8)
            continue;
        bool raw = IsBit(inputByte, bit);
        if (input.Bit < 0)
            raw = !raw;

        // Debounce: a raw value equal to State cancels a pending change, and a different one
        // starts the timer. Only a value that still differs after kDebounceMs is taken, and
        // flicking back restarts it.
        if (raw == input.State) {
            input.SteadyTime = t;
            input.ChangeTime.reset();
            continue;
        }
        if (!input.ChangeTime) {
            input.ChangeTime = t;
            continue;
        }
        if (DateTime::msBetween(*input.ChangeTime, t) < kDebounceMs)
            continue;
        input.State = raw;
        input.SteadyTime = t;
        input.ChangeTime.reset();
        // LoggedState changes only here, so each accepted change logs once and reruns the sweep
        // once. The carried state avoids a repeat after a reload.
        if (input.State != input.LoggedState) {
            eventLog(QStringLiteral("Digital input COS: ") + input.Description + QStringLiteral(" from ")
                     + StateToONOFF(input.LoggedState) + QStringLiteral(" to ") + StateToONOFF(input.State));
            input.LoggedState = input.State;
            SwitchLights(0, false, false);
        }
    }
}

void CourtOutputs::CheckInputs()
{
    // A master checks inputs on every call; a slave only while a change waits for its debounce.
    if (m_station.isMaster) {
        UpdateInputs();
        return;
    }
    for (const TInputs &input : Inputs) {
        if (input.ChangeTime) {
            UpdateInputs();
            return;
        }
    }
}

void CourtOutputs::InputPortRead(int port, int pins)
{
    // Only ports 0 to 2 are handled, and none while monitoring is suspended.
    if (m_station.monitoringSuspended || port < 0 || port > 2)
        return;
    if (port == 0 && Inputs.empty())
        return;
    // The pins are inverted, so 0xFE gives 1. Outside configuration mode, port 0 keeps only the
    // bits the inputs use: 0xFF with mask 18 gives 18.
    int value = 255 - (pins & 0xFF);
    if (port == 0 && !m_station.configurationMode)
        value &= InputMask;
    DigitalIn[port] = value;
    // An unchanged value is not written again.
    if (value == LastDigitalIn[port])
        return;
    Dataset &status = m_data.StatusTable();
    if (!status.isActive())
        return;
    try {
        if (!locateOwnInputRow(status))
            return;
        status.edit();
        status.fieldByName(QStringLiteral("Digital In ") + QString::number(port)).setAsInt(value);
        status.post();
        ChangeNotices::announce(status.database(), ChangeNotices::Topic::Stations);
    } catch (...) {
        // Tried again with the next read-back.
        cancelQuietly(status);
        return;
    }
    // LastDigitalIn is set only after a successful write.
    LastDigitalIn[port] = value;
    UpdateInputs();
    UpdateInputLEDs();
}

// --- panels and indicators ---

void CourtOutputs::UpdateCourtPanels()
{
    // NoOfCourts is used uncapped here, only for the visibility of the 10 panels.
    const int courts = m_station.parameters.NoOfCourts;
    CourtArray<bool> lit{};
    CourtArray<bool> overridden{};

    if (m_station.isMaster) {
        for (int court = 1; court <= 10; ++court) {
            if (const TOutputs *output = firstOutput(court))
                lit[court] = output->State;
            if (const TInputs *input = firstInput(court))
                overridden[court] = input->State;
        }
    } else {
        Dataset &status = m_data.StatusTable();
        // A slave takes the master's CourtLights text; without a master row, the panels stay as
        // they were.
        if (!status.isActive() || !status.locate(kRole, StationStatus::kMasterRole))
            return;
        const QString lights = status.fieldByName(kCourtLights).asString();
        const int length = int(lights.size());
        // Court 1 is the last character; a court the text does not reach is dark.
        for (int court = 1; court <= 10; ++court)
            lit[court] = court <= length && lights.at(length - court) == u'1';
    }

    m_panels.update([&](CourtPanelsModel::State &s) {
        for (int court = 1; court <= 10; ++court) {
            CourtPanelsModel::Panel &panel = s.CourtPanels[court];
            panel.visible = court <= courts;
            if (!panel.visible)
                continue;
            // Dark courts get the info background, lit overridden courts red, and other lit courts
            // yellow. On a slave nothing is marked overridden, so no court shows red.
            panel.colour = !lit[court] ? Colour::InfoBackground : (overridden[court] ? Colour::Red : Colour::Yellow);
        }
    });
}

void CourtOutputs::UpdateOutputLEDs()
{
    m_panels.update([this](CourtPanelsModel::State &s) {
        // For example, a DigitalOut[1] of 5 gives "[5] " followed by its binary text.
        s.Outputs0Label = QStringLiteral("[%1] ").arg(DigitalOut[1]) + OrdToBinary(DigitalOut[1]);
        s.Outputs1Label = QStringLiteral("[%1] ").arg(DigitalOut[2]) + OrdToBinary(DigitalOut[2]);
        for (int bit = 1; bit <= 8; ++bit) {
            s.OutputLEDs[bit] = IsBit(DigitalOut[1], bit);
            s.OutputLEDs[bit + 8] = IsBit(DigitalOut[2], bit);
        }
    });
}

void CourtOutputs::UpdateInputLEDs()
{
    // With no inputs, the input LEDs keep whatever they showed.
    if (Inputs.empty())
        return;
    m_panels.update([this](CourtPanelsModel::State &s) {
        s.InputsLabel = QStringLiteral("[%1] ").arg(DigitalIn[0]) + OrdToBinary(DigitalIn[0]);
        for (int bit = 1; bit <= 8; ++bit)
            s.InputLEDs[bit] = IsBit(DigitalIn[0], bit);
    });
}

void CourtOutputs::HardwarePageControlChange()
{
    UpdateOutputLEDs();
    UpdateInputLEDs();
}

void CourtOutputs::OutputLEDClick(int tag)
{
    // Tags 1 to 16 match output bits 1 to 16.
    if (tag < 1 || tag > 16)
        return;
    if (m_board && m_board->ioPluggedIn()) {
        // With the board plugged in, the click toggles the bit straight on the board, outside the
        // Status table. Leaving the test page puts the decided outputs back.
        const bool on = !m_panels.state().OutputLEDs[tag];
        if (tag <= 8)
            DigitalOut[1] = SetBit(DigitalOut[1], tag, on);
        else
            DigitalOut[2] = SetBit(DigitalOut[2], tag - 8, on);
        m_board->Write8255Byte(1, 255 - DigitalOut[1]);
        m_board->Write8255Byte(2, 255 - DigitalOut[2]);
        m_board->ReadInputs();
        UpdateOutputLEDs();
        return;
    }
    if (!m_station.isMaster) {
        // On a slave without a plugged board, the click only clears the status text.
        m_panels.update([](CourtPanelsModel::State &s) { s.StatusPanel.text.clear(); });
        return;
    }
    const bool present = m_board && m_board->ioPresent();
    const QString label = present ? QStringLiteral("Zantik-USBIO Device NOT Plugged IN")
                                  : QStringLiteral("Zantik-USBIO Device NOT Found");
    // When showBoardMissing returns false, no logbook entry is added.
    if (!m_panels.showBoardMissing(label, present ? QStringLiteral("Zantik-USBIO I/O Device NOT Plugged IN")
                                                  : QStringLiteral("Zantik-USBIO I/O Device NOT Found")))
        return;
    m_station.AddLogbookEntry(QStringLiteral("Zantik-USBIO I/O device NOT found"), kUsbCategory);
}

void CourtOutputs::setUsbTestPageShown(bool shown)
{
    if (shown == m_testPageShown)
        return;
    m_testPageShown = shown;
    // Opening the page only blocks SwitchLights from writing until it closes.
    if (shown || m_station.monitoringSuspended || m_station.terminating)
        return;
    // Leaving the test: the board gets the outputs the program decides again, whatever the
    // clicks left on it.
    try {
        Dataset &status = m_data.StatusTable();
        if (status.isActive())
            status.requery();
        if (m_station.isMaster) {
            rebuildCourtLights();
            writeDecidedOutputs();
        }
        // Force rewrites the board even when the word is unchanged, since clicks changed the board
        // without changing the word.
        refreshBoard(true);
    } catch (...) {
    }
}
