#pragma once

#include "courts/BookFileRow.h"
#include "courts/SessionRecord.h"

#include <QString>
#include <functional>

class Logbook;
class SData;
class Station;

// The automatic lights of booked slots: a booking made with automatic lights (AutoCode bit 1)
// becomes an automatic session (CourtUsage "Active" 3) from the slot's start for the court's
// default duration; the session check switches the lights when it starts. Each slot is handled
// once (bit 3), whether its session was started or refused. Runs on the master.
class AutoLights {
public:
    static const QString kCreditLowEvent;  // "Auto lights cancelled - credit low"
    static const QString kBlockedEvent;    // "Auto lights cancelled - account blocked"
    static const QString kDeletedEvent;    // "Auto lights cancelled - account deleted"

    // `addLogRecord` appends a CourtUsage row (CourtSessions::AddLogRecord); false when the row
    // could not be written.
    AutoLights(Station &station, SData &data, Logbook &logbook, std::function<bool(const TLogRecord &)> addLogRecord);

    // One court of one slot row. Only a slot that wants automatic lights and has not been handled
    // yet is looked at; the row is read again inside the write, so a slot is never handled twice.
    // - The booked member is not in the register: nothing (tried again at the next pass).
    // - The member is blocked or deleted: no session; the slot is marked handled and the refusal
    //   goes to the member's event log.
    // - The member's minimum credit is above his lights balance: the same, with the event
    //   "Auto lights cancelled - credit low". A balance equal to the minimum is enough.
    // - Otherwise the automatic session is appended and the slot marked handled, in one write;
    //   when the session row cannot be written, neither is kept and the slot is tried again.
    void CheckAutoLights(const BookFileRow &slot, int court);

private:
    struct Member {
        double Credit = 0;
        double MinCredit = 0;
        bool Blocked = false;
        bool Deleted = false;
    };
    std::optional<Member> findMember(int memberNo) const;
    void markHandled(const BookFileRow &row, int court) const;

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    std::function<bool(const TLogRecord &)> m_addLogRecord;
};
