#pragma once

#include "courts/KeysFound.h"
#include "devices/KeyTargets.h"
#include "platform/Hook.h"

#include <QString>
#include <functional>

class Station;
class WinKeys;

// Routes each decoded key press: a door keypad's key to that door's PIN entry, the player
// keypad's A, B and C to the doors, and its other keys as keystrokes into the terminal's windows
// (the account and booking windows, or the log-on window, which the first key opens).
//
// A keystroke is a key press and a key release posted to the focused widget of the window it is
// meant for; it arrives when the event loop next runs, as a typed key would.
class KeyRouter {
public:
    static constexpr int kCategory = 98;  // keypad trace

    // The door and night-light routines a key calls; each may be left empty.
    struct Hooks {
        Hook<void(const TKeysFound &key)> KeyPadAccess{"KeyPadAccess"};
        Hook<void(int output, const QString &source)> AccessControl{"AccessControl"};
        Hook<void(bool trigger)> CheckNightLight{"CheckNightLight"};
        auto all() { return listHooks(*this, KeyPadAccess, AccessControl, CheckNightLight); }
    };

    // `targets` is not owned; null: no terminal windows (player keys other than A, B and C do
    // nothing).
    KeyRouter(Station &station, const WinKeys &winKeys, KeyTargets *targets = nullptr);

    Hooks &hooks() { return m_hooks; }
    void setTargets(KeyTargets *targets) { m_targets = targets; }

    // The last player key opened the log-on window (and was therefore not typed into it).
    bool KeyOpenedLogon = false;

    void DealWithKey(const TKeysFound &Key);

    // Types the keystroke of WINKeys[Table][KeyNumber] into a window's focused widget (None: the
    // active terminal window's); nothing for code 0. The logbook shows a digit's code masked.
    void AddWINKey(int KeyNumber, int Table, KeyTargets::Window window = KeyTargets::Window::None);

private:
    void trace(const QString &text) const;
    void logonWindowKey(const TKeysFound &Key);

    Station &m_station;
    const WinKeys &m_winKeys;
    KeyTargets *m_targets;
    Hooks m_hooks;
};
