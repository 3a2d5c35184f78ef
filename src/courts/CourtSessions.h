#pragma once

#include "courts/BookFileRow.h"
#include "courts/SessionRecord.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>

class BusyIndicator;
class Dataset;
class Logbook;
class SData;
class Station;

// A booked slot being confirmed at the terminal: its court and its BOOKFILE row.
struct TConfirmedSlot {
    int Court = 0;
    qint64 BookFileRow = 0;
};

// What a new session takes from the terminal's log-on in progress.
struct TSessionRequest {
    int MemberNo = 0;
    QString MemberName;
    DateTime StartTime;
    float Duration = 0;              // minutes
    int Period = 0;                  // tariff period; AddSession sets the session's period here
    std::array<int, 3> Opponents{};  // member numbers of opponents 1 to 3, 0 = none
    bool ShareCosts = false;
    int BookingIndex = -1;  // the booking taken up; -1 = a walk-in session
    // The slot of that booking, when its BOOKFILE row is known.
    std::optional<TConfirmedSlot> Booking;
};

// The court sessions' rows of CourtUsage: the one routine that appends them (AddLogRecord), the
// session the terminal asks for (AddSession), the clean-up of sessions of earlier days
// (CheckExpiredUsage) and the cancel or termination of a session from the office's usage grid
// (DBGrid14DblClick). The session check moves the rows through their states afterwards.
//
// Every post goes through the data module's UsageTable, which stamps the table and reads the
// session query again.
class CourtSessions {
public:
    struct Hooks {
        // The terminal clears its request (start, duration, court, booking, opponents) while the
        // member stays logged on.
        Hook<void(bool full)> LogonReset{"LogonReset"};
        // The main window's busy panel (not owned; null shows nothing).
        Hook<BusyIndicator *> BusyPanel{"BusyPanel"};
        // Stamps a table's change for the other stations (TableStamps::SetModifiedDate): the
        // booking slots a session marks, moves or frees.
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        auto all() { return listHooks(*this, LogonReset, BusyPanel, SetModifiedDate); }
    };

    static constexpr int kBookFileStampId = 19;  // Tables "Id" of BOOKFILE

    CourtSessions(Station &station, SData &data, Logbook &logbook);

    Hooks &hooks() { return m_hooks; }

    // Appends one CourtUsage row (a period of 0 or less is logged and becomes 1) and its member
    // event. `confirming`: the booking the terminal is confirming with this row; its slot gets the
    // "confirmed at the terminal" bit in the same write. Returns false when the row could not be
    // written (the table's post-error rule drops it silently); nothing of it is then kept.
    bool AddLogRecord(TLogRecord Rec, const TConfirmedSlot *confirming = nullptr);

    // Writes the session the terminal's log-on has validated: pending for a walk-in (which takes
    // today's free booking slot covering its start, and the next slot when it runs more than
    // "DEADTIME" minutes into it), confirmed booking otherwise. The row and the slot marks are
    // written together or not at all. request.Period becomes the session's period (1 when no slot
    // gives one). The request is cleared (LogonReset(false)) afterwards. Returns whether the
    // session was written.
    bool AddSession(int Court, DateTime StartTime, float Duration, TSessionRequest &request);

    // Cancels pending, automatic and confirmed sessions of earlier days that never started. A
    // session still running (active) is left to the session check, which ends and charges it: a
    // session that ran across midnight or through a restart of the master is paid for.
    void CheckExpiredUsage();

    // Double click on a row of the usage grid (UsageTable's current row): after the question,
    // cancels a pending, automatic or confirmed session, or ends a running one now (the session
    // check then charges it at its next pass).
    void DBGrid14DblClick();

    // After a write that was rolled back: the edits it left on the components it touched are
    // cancelled (a later move would otherwise post them on their own), the session components
    // are read again and every court's running-session position is forgotten, so nothing shows
    // or keeps a row that is not there.
    void ResyncAfterRollback(std::initializer_list<Dataset *> touched = {});

    // Inside a write that changed booking slots (SessionSlots): the other stations are told to
    // read the slots again, with the write's commit.
    void SlotsChanged();
    // After such a write has committed: this station's slot views read again.
    void RefreshSlotViews();

private:
    // Inside AddSession's write, from the slots as stored now; true when a slot was marked.
    bool markSlots(int court, DateTime startTime, TSessionRequest &request, int *period);
    bool markSlot(const BookFileRow &slot, int court, const TSessionRequest &request);

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    Hooks m_hooks;
};
