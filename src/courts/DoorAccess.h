#pragma once

#include "courts/KeysFound.h"
#include "database/ConfigRecords.h"
#include "platform/DateTime.h"

#include <QString>
#include <optional>

class CourtOutputs;
class CourtPanelsModel;
class Dataset;
class Logbook;
class SData;
class Station;
class TimeSwitches;

// The state of one access door.
struct TAccessControl {
    QString PINBuffer;                   // digits typed so far on the door's keypad
    DateTime KeyTime;                    // the last key on that keypad
    std::optional<DateTime> UnlockTime;  // when the door was opened; none: locked
};

// The member a door request is made for, as the door needs him.
struct DoorMember {
    int MemberNo = 0;
    QString Name;          // the first letter of "First", a blank and "Surname"; "?" when empty
    bool Blocked = false;  // CLUBLIST "Blocked"
    bool Deleted = false;  // "DelDate" later than 1900-01-01

    // The member of the current row of a member table.
    static DoorMember fromRow(const Dataset &clublist);
};

// Access doors A to C (outputs 25 to 27): a door opens for "ACCESSTIME" seconds when a member
// types his PIN on the door's keypad, shows his card at the door's reader, or when A, B or C is
// pressed on the player keypad, within today's access hours. Each request renews the night light.
//
// A blocked or deleted member opens nothing. After five wrong PINs in a row a door keypad ignores
// every key for 60 seconds. Typed PINs appear in the logs only as one "*" per digit.
class DoorAccess {
public:
    static constexpr int kPeriodicCall = 50;  // AccessControl's periodic call
    static constexpr int kPinEntryTimeoutMs = 5000;
    static constexpr int kMaxPinDigits = 6;
    static constexpr int kWrongPinLimit = 5;
    static constexpr int kLockoutMs = 60000;
    static constexpr int kClearKey = 13;  // CLR
    static constexpr int kEnterKey = 15;  // ENT
    static const QString kPlayerKeypad;   // "Player Keypad"
    static const QString kKeypad;         // "Keypad"
    static const QString kSerial;         // "Serial"

    DoorAccess(Station &station, SData &data, Logbook &logbook, CourtOutputs &outputs, TimeSwitches &timeSwitches,
               CourtPanelsModel &panels);

    IndexedArray<TAccessControl, 1, 3> AccessDoors;  // doors A to C
    // Wrong PINs typed in a row on each door keypad, and the end of a keypad's 60 s pause.
    IndexedArray<int, 1, 3> WrongPINCount{};
    IndexedArray<std::optional<DateTime>, 1, 3> KeypadLockedUntil;

    // Output 25 to 27 asks to open door A to C on behalf of Source ("Player Keypad", "Keypad" or
    // "Serial"); for "Keypad" and "Serial" the member is the current row of the member table.
    // Output 50 is the periodic call (once a second on the master): it locks the doors whose time
    // is up and empties PIN entries left for more than 5 seconds.
    void AccessControl(int Output, const QString &Source);
    // A door request for a member already identified (the keypad's PIN, a card).
    void AccessControl(int Output, const QString &Source, const DoorMember &member);

    // One key of a door keypad (Pad 1 to 3): digits collect, CLR starts again, ENT tries the PIN.
    void KeyPadAccess(const TKeysFound &Key);

    // The keypads' reload resets the doors: PIN entries emptied, every door locked with its
    // output, the night light off.
    void ResetDoors();

    // The member whose PIN ("S_Code") this is, read without moving any cursor of the program's
    // member table; none for PIN 0 (no PIN) or a PIN no member has. Throws DatabaseError when the
    // member table cannot be read.
    std::optional<DoorMember> memberByPIN(qint64 pin) const;

private:
    DateTime now() const;
    void request(int door, const QString &source, const std::optional<DoorMember> &member);
    void periodic();
    void wrongPIN(int pad);
    void setDoorPanel(int door, bool open);
    void systemEvent(const QString &text) const;

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    CourtOutputs &m_outputs;
    TimeSwitches &m_timeSwitches;
    CourtPanelsModel &m_panels;
};
