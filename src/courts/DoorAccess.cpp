/*
 * Opens access doors A to C for members and locks them again when their time is up. A request
 * comes in through either AccessControl overload, which turns the output number into door 1 to 3
 * and supplies the member: the member table's current row, a member passed in, or none for the
 * player keypad. request then refuses blocked or deleted members, checks today's access window,
 * and drives the output and the panel colour. The periodic call (kPeriodicCall) relocks doors and
 * empties stale PIN entries. KeyPadAccess builds a PIN per door, looks it up with memberByPIN,
 * counts wrong PINs towards a lockout, and ends in the member overload.
 */
#include "courts/DoorAccess.h"

#include "courts/CourtOutputs.h"
#include "courts/CourtPanelsModel.h"
#include "courts/TimeSwitches.h"
#include "database/Dataset.h"
#include "database/DatabaseError.h"
#include "database/DeletedMember.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

const QString DoorAccess::kPlayerKeypad = QStringLiteral("Player Keypad");
const QString DoorAccess::kKeypad = QStringLiteral("Keypad");
const QString DoorAccess::kSerial = QStringLiteral("Serial");

namespace {

QString memberName(const QString &first, const QString &surname)
{
    // Only the first letter of the first name is kept. For example, "Anna" and "Smith" give "A
    // Smith"; two empty fields trim to an empty string, which becomes "?".
    const QString name = (first.left(1) + QStringLiteral(" ") + surname).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

}  // namespace

DoorMember DoorMember::fromRow(const Dataset &clublist)
{
    DoorMember member;
    member.MemberNo = clublist.fieldByName(QStringLiteral("Mem_No")).asInt();
    member.Name = memberName(clublist.fieldByName(QStringLiteral("First")).asString(),
                             clublist.fieldByName(QStringLiteral("Surname")).asString());
    member.Blocked = clublist.fieldByName(QStringLiteral("Blocked")).asBool();
    member.Deleted = DeletedMember(clublist);
    return member;
}

DoorAccess::DoorAccess(Station &station, SData &data, Logbook &logbook, CourtOutputs &outputs,
                       TimeSwitches &timeSwitches, CourtPanelsModel &panels)
    : m_station(station), m_data(data), m_logbook(logbook), m_outputs(outputs), m_timeSwitches(timeSwitches),
      m_panels(panels)
{
    // Each door's KeyTime starts at construction, so periodic's PIN timeout always measures from a
    // real time.
    for (TAccessControl &door : AccessDoors)
        door.KeyTime = now();
}

DateTime DoorAccess::now() const
{
    return m_station.clock().now();
}

void DoorAccess::systemEvent(const QString &text) const
{
    m_logbook.MemberEventLog(0, QStringLiteral("System"), text, 0);
}

void DoorAccess::setDoorPanel(int door, bool open)
{
    m_panels.update([door, open](CourtPanelsModel::State &s) {
        s.AccessPanels[door].colour = open ? CourtPanelsModel::Colour::Lime : CourtPanelsModel::Colour::ButtonFace;
    });
}

// --- requests ---

void DoorAccess::AccessControl(int Output, const QString &Source)
{
    // The periodic call is tested before the door range check.
    if (Output == kPeriodicCall) {
        periodic();
        return;
    }
    if (Output < TOutputType::FirstDoor || Output > TOutputType::LastDoor)
        return;
    std::optional<DoorMember> member;
    // A player keypad request carries no member. request then logs system events and skips the
    // blocked or deleted test.
    if (Source != kPlayerKeypad) {
        Dataset &clublist = m_data.ClublistTable();
        if (clublist.isActive() && !clublist.isEmpty())
            member = DoorMember::fromRow(clublist);
        else
            member = DoorMember{0, QStringLiteral("?"), false, false};
    }
    // Output FirstDoor maps to door 1 and FirstDoor + 2 to door 3, the indexes AccessDoors and the
    // panels use.
    request(Output - TOutputType::FirstDoor + 1, Source, member);
}

void DoorAccess::AccessControl(int Output, const QString &Source, const DoorMember &member)
{
    if (Output < TOutputType::FirstDoor || Output > TOutputType::LastDoor)
        return;
    request(Output - TOutputType::FirstDoor + 1, Source,
            Source == kPlayerKeypad ? std::nullopt : std::optional<DoorMember>(member));
}

void DoorAccess::request(int door, const QString &source, const std::optional<DoorMember> &member)
{
    const QString number = QString::number(door);
    // This dereferences member, so it is only called in branches where a member is present.
    const auto memberEvent = [&](const QString &text) {
        m_logbook.MemberEventLog(member->MemberNo, member->Name, text, 0);
    };

    // Every request renews the night light, including one that is refused.
    m_timeSwitches.CheckNightLight(true);

    // A blocked or deleted member is refused before the access window is checked, and the door's
    // state is not touched.
    if (member && (member->Blocked || member->Deleted)) {
        memberEvent(source + QStringLiteral(" - access door ") + number + QStringLiteral(" refused - account ")
                    + (member->Blocked ? QStringLiteral("BLOCKED") : QStringLiteral("DELETED")));
        return;
    }

    const DateTime t = now();
    if (TimeSwitches::WindowHolds(m_timeSwitches.today().Access, t)) {
        m_outputs.SetOutput(TOutputType::FirstDoor + door - 1, true);
        // Each accepted request restarts UnlockTime, so a second request extends the opening.
        AccessDoors[door].UnlockTime = t;
        setDoorPanel(door, true);
        if (!member)
            systemEvent(QStringLiteral("Player keypad - access door ") + number + QStringLiteral(" unlocked"));
        else
            memberEvent(source + QStringLiteral(" - access door ") + number + QStringLiteral(" unlocked"));
        return;
    }
    if (!member)
        systemEvent(QStringLiteral("Player Keypad - access door ") + number + QStringLiteral(" outside access times"));
    else
        memberEvent(source + QStringLiteral(" Attempted access via door ") + number
                    + QStringLiteral(" outside access times"));
}

void DoorAccess::periodic()
{
    const DateTime t = now();
    // AccessTime is in seconds. For example, 4.5 gives 4500 ms, and the door locks once more than
    // that has passed.
    const std::int64_t openMs = std::llround(double(m_station.parameters.AccessTime) * 1000.0);
    for (int door = 1; door <= 3; ++door) {
        TAccessControl &state = AccessDoors[door];
        if (state.UnlockTime && DateTime::msBetween(*state.UnlockTime, t) > openMs) {
            state.UnlockTime.reset();
            m_outputs.SetOutput(TOutputType::FirstDoor + door - 1, false);
            setDoorPanel(door, false);
        }
        // A PIN left unfinished for more than 5 seconds is dropped, and the clock restarts from
        // now.
        if (!state.PINBuffer.isEmpty() && DateTime::msBetween(state.KeyTime, t) > kPinEntryTimeoutMs) {
            state.KeyTime = t;
            state.PINBuffer.clear();
        }
    }
}

// --- the door keypads ---

std::optional<DoorMember> DoorAccess::memberByPIN(qint64 pin) const
{
    // A PIN of 0 or less means no PIN and never reaches the database.
    if (pin <= 0)
        return std::nullopt;
    QSqlQuery query(m_data.ADOConnection());
    query.prepare(QStringLiteral("SELECT \"Mem_No\", \"First\", \"Surname\", \"Blocked\", \"DelDate\" "
                                 "FROM \"CLUBLIST\" WHERE \"S_Code\" = ? ORDER BY \"Id\""));
    query.addBindValue(double(pin));
    if (!query.exec())
        throw DatabaseError(query.lastError().text());
    // When several members share a PIN, only the one with the lowest Id is used.
    if (!query.next())
        return std::nullopt;
    DoorMember member;
    member.MemberNo = int(std::llround(query.value(0).toDouble()));
    member.Name = memberName(query.value(1).toString(), query.value(2).toString());
    member.Blocked = query.value(3).toDouble() != 0;
    member.Deleted = DeletedMember(query.value(4));
    return member;
}

void DoorAccess::wrongPIN(int pad)
{
    // With a limit of 5, the fifth wrong PIN brings the count to 5. The count resets to 0 and the
    // keypad is locked for kLockoutMs.
    if (++WrongPINCount[pad] < kWrongPinLimit)
        return;
    WrongPINCount[pad] = 0;
    KeypadLockedUntil[pad] = now().addSeconds(kLockoutMs / 1000.0);
    systemEvent(QStringLiteral("Access Keypad [%1] %2 wrong PIN codes in a row - keypad ignored for %3 seconds")
                    .arg(pad)
                    .arg(kWrongPinLimit)
                    .arg(kLockoutMs / 1000));
}

void DoorAccess::KeyPadAccess(const TKeysFound &Key)
{
    // Only keypads 1 to 3 (the doors) are handled here; pad 0, the player keypad, is ignored.
    if (Key.KeyNumber <= 0 || Key.Pad < 1 || Key.Pad > 3)
        return;
    const int pad = Key.Pad;
    TAccessControl &door = AccessDoors[pad];
    try {
        const DateTime t = now();
        if (KeypadLockedUntil[pad]) {
            // While the lockout end still lies ahead, every key is dropped. The first key after it
            // clears the lock and is handled normally.
            if (DateTime::msBetween(t, *KeypadLockedUntil[pad]) > 0)
                return;
            KeypadLockedUntil[pad].reset();
        }

        door.KeyTime = t;
        // Every key is appended before CLR and ENT are tested. Those keys have an empty KeyChar,
        // so the buffer holds digits only.
        door.PINBuffer += Key.KeyChar;

        if (Key.KeyNumber == kClearKey) {
            door.PINBuffer.clear();
            return;
        }
        if (Key.KeyNumber != kEnterKey)
            return;

        const QString entry = door.PINBuffer;
        door.PINBuffer.clear();
        const QString prefix = QStringLiteral("Access Keypad [%1] ").arg(pad);
        // Length is checked before emptiness, so "1234567" counts as a wrong PIN. A bare ENT
        // (empty entry) counts for nothing.
        if (entry.size() > kMaxPinDigits) {
            systemEvent(prefix + QStringLiteral("PIN Code exceeds 6 digits [") + Logbook::MaskDigits(entry)
                        + QStringLiteral("]"));
            wrongPIN(pad);
            return;
        }
        if (entry.isEmpty())
            return;
        // memberByPIN can throw DatabaseError; the catch below then empties the entry.
        const std::optional<DoorMember> member = memberByPIN(entry.toLongLong());
        if (!member) {
            systemEvent(prefix + QStringLiteral("Undefined PIN code [") + Logbook::MaskDigits(entry)
                        + QStringLiteral("]"));
            wrongPIN(pad);
            return;
        }
        // A blocked or deleted member's PIN is refused by the door; it neither counts as wrong
        // nor ends a run of wrong ones.
        if (!member->Blocked && !member->Deleted)
            WrongPINCount[pad] = 0;
        // The member overload applies the same range check and refuses blocked or deleted members
        // with a log entry.
        AccessControl(TOutputType::FirstDoor + pad - 1, kKeypad, *member);
    } catch (...) {
        // A failure while handling the key is swallowed; the entry starts again.
        door.PINBuffer.clear();
    }
}

void DoorAccess::ResetDoors()
{
    const DateTime t = now();
    for (int door = 1; door <= 3; ++door) {
        TAccessControl &state = AccessDoors[door];
        state.PINBuffer.clear();
        state.KeyTime = t;
        // Only doors that are actually open get their output switched off and their panel
        // recoloured.
        if (state.UnlockTime) {
            state.UnlockTime.reset();
            m_outputs.SetOutput(TOutputType::FirstDoor + door - 1, false);
            setDoorPanel(door, false);
        }
    }
    // This runs after every door is locked, turning the night light off.
    m_timeSwitches.ResetNightLight();
}
