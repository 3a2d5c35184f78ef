/*
 * Builds this station's keypad list from table KEYPADS and maps raw key codes to keys.
 * SetupKeyPads fills KeyPads and KeyArrays in step, one 16-key array per accepted row, so index i
 * of both lists describes the same keypad, and DecodeKey relies on that pairing. ownRow and
 * rowStationName decide which rows belong to this station and how they are named, with an empty
 * Computer Name standing for the master.
 */
#include "devices/StationKeyPads.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"

const QString StationKeyPads::kDefaultPadName = QStringLiteral("Default Pad");

namespace {

const QString kComputerName = QStringLiteral("Computer Name");
const QString kAssigned = QStringLiteral("Assigned");
const QString kAssignedDescription = QStringLiteral("Assigned Description");

}  // namespace

StationKeyPads::StationKeyPads(Station &station, SData &data) : m_station(station), m_data(data) {}

// Compares trimmed, upper-cased names, so " st1 " matches the station name "ST1"; an empty name
// belongs only to the master.
bool StationKeyPads::ownRow(const QString &computerName) const
{
    const QString name = computerName.trimmed().toUpper();
    if (name.isEmpty())
        return m_station.isMaster;
    return name == m_station.parameters.StationName.toUpper();
}

// On the master an empty name shows the master's own StationName; otherwise the trimmed name is
// returned as stored.
QString StationKeyPads::rowStationName(const QString &computerName) const
{
    const QString name = computerName.trimmed();
    if (name.isEmpty() && m_station.isMaster)
        return m_station.parameters.StationName;
    return name;
}

void StationKeyPads::SetupKeyPads()
{
    // The hooks bracket the rebuild: ResetDoors runs before the lists are emptied and
    // ClearKeysFound after they are filled.
    m_hooks.ResetDoors();
    KeyPads.clear();
    KeyArrays.clear();

    Dataset &table = m_data.KeyPadsTable();
    if (table.isActive()) {
        const Dataset::Bookmark row = table.bookmark();
        table.first();
        while (!table.eof()) {
            const QString computerName = table.fieldByName(kComputerName).asString();
            // Rows named "Default Pad" are deleted, and the loop continues without calling next().
            if (computerName == kDefaultPadName) {
                table.deleteRecord();
                continue;
            }
            // Rows after the kMaxKeyPads-th accepted keypad are still read but not loaded.
            if (ownRow(computerName) && int(KeyPads.size()) < kMaxKeyPads) {
                const int assigned = table.fieldByName(kAssigned).asInt();
                const QString description = table.fieldByName(kAssignedDescription).asString();
                // A row whose Assigned is outside 1 to 4 is logged and gets no keypad.
                if (!TKeypadType::known(assigned)) {
                    m_station.AddLogbookEntry(QStringLiteral("Keypad [%1] ignored - unknown assignment: %2")
                                                  .arg(description, QString::number(assigned)),
                                              kCategory);
                } else {
                    TKeyPad pad;
                    // For example, station "ST1" with description "Door A" gives the pad name
                    // "ST1-Door A" and captions such as "[ST1-Door A] Numeric 7".
                    pad.Name = m_station.parameters.StationName + QStringLiteral("-") + description;
                    pad.Assigned = assigned;
                    pad.AssignedDescription = description;
                    std::array<TKeyArray, KeypadLayout::kKeys> keys;
                    for (const KeypadLayout::Key &layout : KeypadLayout::keys()) {
                        // Each key is stored at index KeyNumber - 1.
                        TKeyArray &key = keys[std::size_t(layout.KeyNumber - 1)];
                        key.Code = table.fieldByName(QString::fromLatin1(layout.Column)).asInt();
                        key.KeyNumber = layout.KeyNumber;
                        key.Caption = QStringLiteral("[") + pad.Name + QStringLiteral("] ")
                                      + QString::fromLatin1(layout.CaptionSuffix);
                        key.KeyChar = QString::fromLatin1(layout.KeyChar);
                    }
                    KeyPads.push_back(pad);
                    KeyArrays.push_back(keys);
                }
            }
            table.next();
        }
        // The cursor goes back to the row it stood on before the scan.
        if (row.valid)
            table.gotoBookmark(row);
    }

    m_hooks.ClearKeysFound();
}

// With no match, key is left unchanged. Pad is Assigned minus 1: 0 for the player keypad and 1 to
// 3 for doors A to C.
void StationKeyPads::DecodeKey(int code, TKeysFound &key) const
{
    for (std::size_t pad = 0; pad < KeyPads.size(); ++pad) {
        for (const TKeyArray &k : KeyArrays[pad]) {
            if (k.Code != code)
                continue;
            key.KeyNumber = k.KeyNumber;
            key.Caption = k.Caption;
            key.KeyChar = k.KeyChar;
            key.Time = m_station.clock().now();
            key.Pad = KeyPads[pad].Assigned - 1;
            break;  // the first key of this keypad; a later keypad may still override it
        }
    }
}
