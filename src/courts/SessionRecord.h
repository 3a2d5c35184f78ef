#pragma once

#include "database/FieldValue.h"
#include "platform/DateTime.h"

#include <QString>
#include <QVariant>

// The state of a court session: CourtUsage "Active".
enum class TSessionStatus : int {
    Pending = 0,           // a walk-in session written at the terminal, waiting for its start
    Active = 1,            // running: the court's lights are on
    Complete = 2,          // ended and charged
    Automatic = 3,         // started by the automatic lights of a booked slot
    ConfirmedBooking = 4,  // a booked slot confirmed at the terminal
    Cancelled = 9,         // cancelled or expired
};

// One court session as it is appended to CourtUsage (the column of each field beside it).
struct TLogRecord {
    DateTime EndDate;    // "End Date": planned end
    float Minutes = 0;   // "Minutes": planned length
    int MemNo = 0;       // "Mem_No": the member who started the session
    QString Name;        // "Name"
    int Period = 0;      // "Period": tariff period 1..5
    bool Split = false;  // "Split": the costs are shared with the opponents
    int Visitor1 = 0;    // "Visitor": opponent 1, 0 = none
    int Visitor2 = 0;    // "Visitor2"
    int Visitor3 = 0;    // "Visitor3"
    bool Auto = false;   // "Auto": started by the automatic lights of a booking
    int Court = 0;       // "Court"
    DateTime Date;       // "Date": start
    int Active = 0;      // "Active": a TSessionStatus
};

// The tag a session's status carries in the member event log ("[Non booking]" ...); empty for a
// status without one.
inline QString SessionStatusTag(int active)
{
    switch (active) {
    case 0:
        return QStringLiteral("[Non booking]");
    case 1:
        return QStringLiteral("[Active]");
    case 2:
        return QStringLiteral("[Complete]");
    case 3:
        return QStringLiteral("[Automatic lights]");
    case 4:
        return QStringLiteral("[Confirmed booking]");
    case 9:
        return QStringLiteral("[Cancelled]");
    default:
        return {};
    }
}

// A date-time as the session logs write it: "dd/MM/yyyy HH:mm:ss", the date alone at midnight
// (the same text a date field gives).
inline QString DateTimeText(DateTime value)
{
    return FieldValue::toText(QVariant(value.days()), FieldKind::DateTime);
}
