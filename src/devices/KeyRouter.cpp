/*
 * Decides where each decoded key goes. Door keypads go to KeyPadAccess with the night light
 * triggered, and player keys A to C open doors 25 to 27. Other player keys become press and
 * release events posted to the focused widget of the active account or booking window, or of the
 * log-on window, which the first such key only opens. Each step is traced to the logbook under
 * category 98.
 */
#include "devices/KeyRouter.h"

#include "station/Logbook.h"
#include "database/Station.h"
#include "devices/KeypadLayout.h"
#include "devices/WinKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

const QString kPlayerKeypad = QStringLiteral("Player Keypad");
constexpr int kDoorA = 25;
constexpr int kDoorB = 26;
constexpr int kDoorC = 27;

}  // namespace

KeyRouter::KeyRouter(Station &station, const WinKeys &winKeys, KeyTargets *targets)
    : m_station(station), m_winKeys(winKeys), m_targets(targets)
{
}

void KeyRouter::trace(const QString &text) const
{
    m_station.AddLogbookEntry(text, kCategory);
}

void KeyRouter::DealWithKey(const TKeysFound &Key)
{
    // A code that no keypad of this station defines arrives with key number 0.
    if (Key.KeyNumber <= 0)
        return;

    // Any pad number from 1 up is a door keypad, handled whole by the hooks; only pad numbers
    // below 1 reach the player routing.
    if (Key.Pad >= 1) {
        trace(QStringLiteral("Access keypad"));
        m_hooks.CheckNightLight(true);
        m_hooks.KeyPadAccess(Key);
        return;
    }

    const auto door = [this](const QString &text, int output) {
        trace(text);
        m_hooks.AccessControl(output, kPlayerKeypad);
    };
    switch (Key.KeyNumber) {
    case KeypadLayout::kKeyA:
        door(QStringLiteral("Player keypad - access door A"), kDoorA);
        return;
    case KeypadLayout::kKeyB:
        door(QStringLiteral("Player keypad - access door B"), kDoorB);
        return;
    case KeypadLayout::kKeyC:
        door(QStringLiteral("Player keypad - access door C"), kDoorC);
        return;
    // DOT has no use on the player keypad and is dropped.
    case KeypadLayout::kKeyDOT:
        return;
    default:
        break;
    }

    if (!m_targets)
        return;
    // Every player key other than A, B, C and DOT counts as terminal input, even when no window
    // then takes it.
    m_targets->noteTerminalInput();

    switch (m_targets->activeWindow()) {
    case KeyTargets::Window::PlayerAccount:
        trace(QStringLiteral("Player keypad - add WIN key [3] for Player Account Form"));
        AddWINKey(Key.KeyNumber, WinKeys::kBookingAccount, KeyTargets::Window::PlayerAccount);
        return;
    case KeyTargets::Window::CourtBooking:
        // In the booking window only the grid or the date list takes a key; focus elsewhere drops
        // it.
        if (m_targets->bookingGridFocused()) {
            trace(QStringLiteral("Player keypad - add WIN key [3] for Court Booking Form"));
            AddWINKey(Key.KeyNumber, WinKeys::kBookingAccount, KeyTargets::Window::CourtBooking);
        } else if (m_targets->bookingDateListFocused()) {
            trace(QStringLiteral("Player keypad - add WIN key [3] for Booking Date List"));
            AddWINKey(Key.KeyNumber, WinKeys::kBookingAccount, KeyTargets::Window::CourtBooking);
        }
        return;
    default:
        break;
    }

    // With configuration mode or member details open, the key reaches no log-on window.
    if (m_station.configurationMode || m_station.memberDetailsOpen) {
        trace(QStringLiteral("Player keypad - ignore config/details active"));
        return;
    }
    logonWindowKey(Key);
}

void KeyRouter::logonWindowKey(const TKeysFound &Key)
{
    KeyTargets &t = *m_targets;
    // A first key opens the window and sets KeyOpenedLogon, which keeps that key from being typed
    // into it or read as CLR.
    if (!t.logonFormShown()) {
        // The first key only opens the window.
        t.DisplayLogonForm(false);
        t.setLogonMethod(QStringLiteral("using keypad"));
        KeyOpenedLogon = true;
        if (t.optionMode() == -1)
            t.hideErrorPanel();
    } else {
        KeyOpenedLogon = false;
    }
    t.CheckFocus();

    // A log-on marked to close after an error closes on the next key, which is otherwise ignored.
    if (t.closeAfterError()) {
        t.clearCloseAfterError();
        t.hideLogonForm();
        return;
    }

    // CLR cancels the log-on, then goes back to the main menu when the option list is above level
    // 0, else hides the window; the code still goes on to the typing steps below.
    if (Key.KeyNumber == KeypadLayout::kKeyCLR && !KeyOpenedLogon) {
        t.cancelLogon();
        if (t.menuLevel() > 0) {
            t.RefreshMainMenu(true);
        } else {
            trace(QStringLiteral("Player keypad - hide logon form"));
            t.hideLogonForm();
        }
    }

    if (t.memberOptionListFocused()) {
        trace(QStringLiteral("Player keypad - add member options list WIN key [2]"));
        AddWINKey(Key.KeyNumber, WinKeys::kOptionList, KeyTargets::Window::Logon);
    } else if (!KeyOpenedLogon) {
        // Without KeyEntry, keys into the member number field are not typed.
        if (!m_station.parameters.KeyEntry && t.memberNumberFieldFocused()) {
            // Member numbers come from cards only.
            trace(QStringLiteral("Player keypad - no Keypad Entry and Member Number edit"));
        } else {
            trace(QStringLiteral("Player keypad - add WIN key [1]"));
            AddWINKey(Key.KeyNumber, WinKeys::kLogonFields, KeyTargets::Window::Logon);
        }
    }
}

void KeyRouter::AddWINKey(int KeyNumber, int Table, KeyTargets::Window window)
{
    const quint8 code = m_winKeys.code(Table, KeyNumber);
    // Code 0 means the key has no keystroke in that table; nothing is logged or posted.
    if (code == 0)
        return;
    const QString number = QString::number(code);
    m_station.AddLogbookEntry(QStringLiteral("WIN Key - add key: +")
                                  + (WinKeys::isDigit(code) ? Logbook::MaskDigits(number) : number),
                              kCategory);
    if (m_targets && window == KeyTargets::Window::None)
        window = m_targets->activeWindow();
    QObject *receiver = m_targets ? m_targets->keyReceiver(window) : nullptr;
    const WinKeys::QtKey key = WinKeys::keyEvent(code);
    // The logbook entry is written even when no widget or Qt key can take the code.
    if (!receiver || key.key == 0)
        return;
    // Both events are posted, not sent, so they arrive in order when the event loop next runs; Qt
    // takes ownership of each event.
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, key.key, key.modifiers, key.text));
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, key.key, key.modifiers, key.text));
}
