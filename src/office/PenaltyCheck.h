#pragma once

#include "courts/SessionCharging.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QDate>
#include <QString>
#include <functional>

struct BookFileRow;
class Logbook;
class SData;
class WriteBatch;
class Station;

// The penalty check of one past day: every booked court slot of the day whose member did not
// play around its start costs the court's penalty for unused bookings (pay type 8); a slot with
// play whose charges stay below the court's minimum charge costs the difference (pay type 6).
//
// Each slot is checked exactly once: its charge and its AutoCode marks are written together in a
// savepoint of the day's batched write (its member event in the same write, as it commits), after the slot was read again under
// the write lock. A slot already marked is never charged again, and a write that fails keeps
// nothing of that slot, so a rerun after a crash or a failure charges it once. A booked slot at
// an undefined tariff period is charged nothing: it is left unmarked with a logbook line for the
// staff, and the check goes on.
//
// Only play counts: sessions that are running or complete. Pending, confirmed, automatic sessions
// that never started and cancelled ones do not. The window around the slot's start may reach into
// the day before or after (a slot near midnight). The day's slots and sessions are read through
// queries of their own with bound date values; no cursor of the data module moves.
class PenaltyCheck {
public:
    static const QString kStartText;     // + the day
    static const QString kEndText;       // + the day
    static const QString kAbortText;     // + the day + " - " + what failed
    static const QString kBusyText;      // + the day
    static const QString kMinimumEvent;  // + start + " Court " + c + " Period " + period's name
    static const QString kPenaltyEvent;
    // A booked slot at an undefined tariff period, charged nothing and left unmarked: %1 its
    // start, court and member, %2 the period.
    static const QString kUndefinedPeriodText;

    // Pay types of the two charges.
    static constexpr int kMinimumChargeType = 6;
    static constexpr int kUnusedBookingType = 8;

    struct Hooks {
        // The main window's busy panel.
        Hook<void(const QString &text, int progressMaximum)> ShowBusyPanel{"ShowBusyPanel"};
        Hook<void()> HideBusyPanel{"HideBusyPanel"};
        // The change stamp of a table, so the other stations read the booking slots again.
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        auto all() { return listHooks(*this, ShowBusyPanel, HideBusyPanel, SetModifiedDate); }
    };

    PenaltyCheck(Station &station, SData &data, Logbook &logbook, SessionCharging &charging);

    Hooks &hooks() { return m_hooks; }

    // Checks the booking slots of `day`. True when the day has been checked (also when no court
    // has a penalty or minimum charge: then nothing is done at all); false when a read or write
    // failed: the logbook says what failed, the slots checked so far keep their charges and
    // marks, and the next run checks the rest.
    bool CheckPenalties(const QDate &day);

private:
    struct Play {
        double Minutes = 0;
        double Charged = 0;
    };
    int courtCount() const;
    // A booked slot as the logbook names it: its start, court and member.
    QString bookingText(const BookFileRow &row, int court) const;
    // Checks slot `court` of BOOKFILE row `rowId` whole or not at all, in a savepoint of `batch`:
    // the charge and the slot's mark; its member event is written with the batch's commit. True
    // when it was marked.
    bool checkSlot(qint64 rowId, int court, const SessionCharging::DownTimes &down, WriteBatch &batch);
    // The member's play from `from` to `to`, both included.
    Play playBetween(int memberNo, DateTime from, DateTime to) const;

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    SessionCharging &m_charging;
    Hooks m_hooks;
};
