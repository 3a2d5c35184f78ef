#pragma once

#include <QString>

// A club data folder grown to a given size, with a realistic spread over three years: members,
// finished court sessions on every court through the opening hours, logbook lines and ledger
// rows, and the booking slots of the days the club keeps (9,960 slot rows up to two weeks ahead
// by default, a third of them booked). The club has 10 courts; nothing is due today until the
// measures add it.
struct ClubSize {
    int members = 5000;
    int usage = 1000000;    // CourtUsage rows
    int logbook = 1000000;  // Logbook rows
    int ledger = 200000;    // LightsAccount rows
    int events = 1000000;   // Events rows (the members' event log)
    int slotDays = 318;     // days of booking slots kept, 30 rows a day (and two weeks ahead)
};

struct PostgresServer;

namespace LargeClub {
// Makes the folder (which must not hold a club yet). False with a message on failure.
bool make(const QString &folder, const ClubSize &size, QString *message);
// The same club in the database `server.name` of a PostgreSQL server (made afresh here), the
// folder (which must not hold a club yet) holding the settings file that points at it; its rows
// are made by the server. False with a message on failure.
bool makeOnServer(const QString &folder, const PostgresServer &server, const ClubSize &size, QString *message);
// Today's sessions: `running` courts with a session that started 10 minutes ago and ends in 50,
// and on every court a session waiting for its start in two hours. Earlier rows of today go. (On
// either engine: the club is reached through its folder.)
void setToday(const QString &folder, int running);
// Brings a club an earlier run made to the newest schema, opens it as the program opens it and,
// when it has none yet, gives it the query planner's figures that the nightly close keeps.
bool prepare(const QString &folder);
// Copies a club folder's two databases into another folder.
bool copy(const QString &from, const QString &to);
}  // namespace LargeClub
