#pragma once

#include <QString>
#include <exception>

class Station;

// A terminal write that did not happen: the database refused it (held by another program, a
// server gone, a row changed meanwhile), the write was rolled back whole and nothing of it is
// kept. The member is told in the action's own words ("The session could not be extended" +
// " - please try again"), never that it was done; the logbook keeps one line for the staff with
// the member and the engine's reason. A write refused because its slot or session is at an
// undefined tariff period is told so instead: trying again cannot help until the office mends it.
//
// A write whose commit got no answer and whose outcome could not be found out (WriteOutcomeUnknown)
// is neither: the member is told that it is not known whether it was saved and to ask at the
// office before trying again (taken again, it could be there twice).
//
// The logbook line is on disk before the member is told (Station::AddLogbookEntryNow): a station
// stopped right after still leaves it for the staff.
namespace RefusedWrite {

constexpr int kLogbookCategory = 11;  // court sessions
// What the member is told of a write whose outcome is not known.
extern const QString kNotKnown;

// What the member is told: `what` + " - please try again".
QString Message(const QString &what);
// What the member is told of `cause`: as above, or for an undefined tariff period `what` +
// " - undefined period type for session, please see the office", or kNotKnown.
QString Message(const QString &what, const std::exception &cause);
// Whether `cause` leaves the write's outcome not known.
bool NotKnown(const std::exception &cause);

// The logbook line: "Terminal write refused for member " + number + ": " + what + " [" + reason + "]"
// ("Terminal write not confirmed for member " ... when its outcome is not known).
void Log(const Station &station, int memberNo, const QString &what, const std::exception &cause);

}  // namespace RefusedWrite
