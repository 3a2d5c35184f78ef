#pragma once

#include "platform/DateTime.h"

#include <QSqlDatabase>
#include <optional>

// CourtUsage rows as the database holds them now, for the writes that must not act on a session
// whose state changed since it was read (another station's session check starts and ends
// sessions at any moment). Run them inside the write that depends on them.

// The status ("Active") of a row; nothing when the row is gone.
std::optional<int> CurrentSessionStatus(const QSqlDatabase &db, qint64 id);

// Whether a status is a session waiting for its start: pending, automatic or confirmed booking.
bool SessionNotStarted(int status);

// Cancels the member's automatic-lights and confirmed-booking sessions of a booked slot (court,
// slot start) that have not started. Returns how many rows were cancelled. Throws DatabaseError
// when the write fails.
int CancelBookedSlotSessions(const QSqlDatabase &db, int court, int memberNo, DateTime slotStart);
