/*
 * Implements the keypad page's handlers over the KEYPADS row that the grid's cursor stands on.
 * ShowKeyPress takes the code the board last showed, searches this station's rows for a key column
 * holding it, paints that key red and leaves the cursor on that row. The learn, Clear and Default
 * handlers each check onRow and ask through the station's dialogs. They then change the row
 * through writeRow, which wraps the assignments in one edit and post. The board's ShownKeyCode and
 * LastKeyCode are consumed by setting them back to -1.
 */
#include "devices/KeypadPage.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "devices/DevicePagesModel.h"
#include "devices/KeypadLayout.h"
#include "devices/StationKeyPads.h"
#include "devices/UsbBoard.h"

const QString KeypadPage::kAssignQuestion =
    QStringLiteral("Are you sure you want to assign this code to this key on keypad ");
const QString KeypadPage::kAssigned = QStringLiteral("Key code has been assigned!");
const QString KeypadPage::kClearQuestion =
    QStringLiteral("Are you sure you want to clear all the key codes for this keypad?");
const QString KeypadPage::kRibbonQuestion = QStringLiteral(
    "Is this keypad connected to the Keypad Interface that is connected via a ribbon cable to the USB Interface? "
    "This will normally be the case for a system that has been upgraded.");
const QString KeypadPage::kRibbonConfirmation = QStringLiteral(
    "Are you sure you want to assign all the default key codes for this keypad connected to the Keypad Interface "
    "that is connected via ribbon cable to USB Interface?");
const QString KeypadPage::kDirectQuestion = QStringLiteral(
    "Is this keypad connected directly to the USB Interface? This will normally be the case for a new installation.");
const QString KeypadPage::kDirectConfirmation = QStringLiteral(
    "Are you sure you want to assign all the default key codes for this keypad that is connected directly to USB "
    "Interface ?");

namespace {

const QString kComputerName = QStringLiteral("Computer Name");
const QString kAssignedField = QStringLiteral("Assigned");
const QString kAssignedDescription = QStringLiteral("Assigned Description");

}  // namespace

KeypadPage::KeypadPage(Station &station, SData &data, StationKeyPads &keyPads, UsbBoard &board, DevicePagesModel &pages)
    : m_station(station), m_data(data), m_keyPads(keyPads), m_board(board), m_pages(pages)
{
}

// True only when KEYPADS is open, has rows and has a valid cursor bookmark; each writing handler
// checks it first, so edit() never runs without a current row.
bool KeypadPage::onRow() const
{
    const Dataset &table = m_data.KeyPadsTable();
    return table.isActive() && !table.isEmpty() && table.bookmark().valid;
}

// Runs the given field assignments inside one edit and post of the current row. On any exception,
// an edit still open on an active table is cancelled so the row is not left half-changed in edit
// state, and the exception is then passed on to the caller.
void KeypadPage::writeRow(const std::function<void()> &assign)
{
    Dataset &table = m_data.KeyPadsTable();
    try {
        table.edit();
        assign();
        table.post();  // reloads the keypads
    } catch (...) {
        if (table.state() != Dataset::State::Browse && table.isActive())
            table.cancel();
        throw;
    }
}

void KeypadPage::ShowKeyPress()
{
    // -1 means no key press is waiting; it is set back to -1 at the end, so each press is shown
    // only once.
    const int code = m_board.ShownKeyCode;
    if (code == -1)
        return;
    // Every key picture is reset before the search, so only the key of this press ends up red.
    m_pages.resetKeyPictures();

    Dataset &table = m_data.KeyPadsTable();
    bool found = false;
    if (table.isActive()) {
        // The cursor position is saved so it can be restored when no row holds the code.
        const Dataset::Bookmark row = table.bookmark();
        for (table.first(); !table.eof(); table.next()) {
            // Rows of other stations are skipped; ownRow also accepts an empty Computer Name on
            // the master.
            if (!m_keyPads.ownRow(table.fieldByName(kComputerName).asString()))
                continue;
            for (const KeypadLayout::Key &key : KeypadLayout::keys()) {
                // The first key in key-number order whose column holds the code is painted, and
                // the search stops at the first row that has it.
                if (table.fieldByName(QString::fromLatin1(key.Column)).asInt() == code) {
                    m_pages.setKeyPictureRed(key.KeyNumber);
                    found = true;
                    break;
                }
            }
            if (found)
                break;  // the grid stays on this keypad's row
        }
        // Without a match, the cursor goes back to the saved row instead of staying past the last
        // row.
        if (!found && row.valid)
            table.gotoBookmark(row);
    }
    // An unmatched code is listed only in configuration mode; for example, code 37 gives "[Code:
    // 37] Unassigned".
    if (!found && m_station.configurationMode)
        m_pages.add(DevicePagesModel::Memo::KeyPadMemo, QStringLiteral("[Code: %1] Unassigned").arg(code));
    m_board.ShownKeyCode = -1;
}

void KeypadPage::CursorBtnClick(int keyNumber)
{
    const int code = m_board.LastKeyCode;
    // A negative LastKeyCode means nothing is waiting to be learned; a key number outside 1 to 16
    // or the lack of a current row also makes the click do nothing.
    if (code < 0 || keyNumber < 1 || keyNumber > KeypadLayout::kKeys || !onRow())
        return;
    Dataset &table = m_data.KeyPadsTable();
    // The label joins the row's station name (the master's own name for an empty Computer Name)
    // and its Assigned Description, for example "[ST1 - Door A]".
    const QString keypad = QStringLiteral("[") + m_keyPads.rowStationName(table.fieldByName(kComputerName).asString())
                           + QStringLiteral(" - ") + table.fieldByName(kAssignedDescription).asString()
                           + QStringLiteral("]");
    if (!m_station.dialogs().confirm(kAssignQuestion + keypad + QStringLiteral(" ?")))
        return;
    // Only the clicked key's column changes. If the question is declined or writeRow throws,
    // LastKeyCode keeps its value, so the code can still be learned.
    writeRow([&] { table.fieldByName(KeypadLayout::column(keyNumber)).setAsInt(code); });
    if (m_station.configurationMode)
        m_pages.add(DevicePagesModel::Memo::KeyPadMemo, kAssigned);
    m_board.LastKeyCode = -1;
}

void KeypadPage::ClearKeypadBtnClick()
{
    if (!onRow() || !m_station.dialogs().confirm(kClearQuestion))
        return;
    Dataset &table = m_data.KeyPadsTable();
    // All 16 key columns are zeroed in a single post.
    writeRow([&] {
        for (const KeypadLayout::Key &key : KeypadLayout::keys())
            table.fieldByName(QString::fromLatin1(key.Column)).setAsInt(0);
    });
}

void KeypadPage::DefaultBtnClick()
{
    if (!onRow())
        return;
    Dataset &table = m_data.KeyPadsTable();
    // Only Assigned 1 to 4 has built-in codes; any other value leaves the row untouched without a
    // question.
    const int assigned = table.fieldByName(kAssignedField).asInt();
    if (!TKeypadType::known(assigned))
        return;
    Dialogs &dialogs = m_station.dialogs();
    // Yes to the ribbon question chooses RibbonCable and No leads to the direct questions;
    // declining any confirmation leaves the row unchanged.
    KeypadLayout::Wiring wiring = KeypadLayout::Wiring::RibbonCable;
    if (dialogs.confirm(kRibbonQuestion)) {
        if (!dialogs.confirm(kRibbonConfirmation))
            return;
    } else {
        if (!dialogs.confirm(kDirectQuestion) || !dialogs.confirm(kDirectConfirmation))
            return;
        wiring = KeypadLayout::Wiring::Direct;
    }
    const auto codes = KeypadLayout::defaultCodes(assigned, wiring);
    if (!codes)
        return;
    writeRow([&] {
        // Codes are written by position: the i-th code goes into the i-th of defaultColumns, and
        // that order (0 to 9, A, B, C, DOT, ENT, CLR) differs from key-number order.
        const auto &columns = KeypadLayout::defaultColumns();
        for (std::size_t i = 0; i < columns.size(); ++i)
            table.fieldByName(columns[i]).setAsInt((*codes)[i]);
    });
}

void KeypadPage::KeyPadMemoDblClick()
{
    m_pages.clear(DevicePagesModel::Memo::KeyPadMemo);
}
