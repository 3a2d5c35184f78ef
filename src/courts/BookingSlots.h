#pragma once

#include "courts/BookFileRow.h"
#include "database/ConfigRecords.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class Logbook;
class ProgressDisplay;
class SData;
class Station;
class UserInterfaceLock;

// The booking slots of the coming days (table BOOKFILE), built from the weekly pattern of table
// BOOKTIME: the daily fill of missing dates, the copy of one weekday's pattern to another, and the
// two rebuilds of the Maintenance menu. Only the master builds slots.
//
// A slot row gets, per court n, its start ("StartTime" + n: the date + the pattern's start on
// court n with per-court start times, else its first start), its code ("BookCode" + n: the
// pattern's code) and, for code 0, the marker "RESTRICTED" with member -9. Free slots carry
// member 0 and no flags.
//
// Every write happens in one transaction per step (one date, one weekday copy, one rebuild), so a
// failure leaves the table as it was before that step. Window messages are processed only between
// those transactions, never inside one.
class BookingSlots {
public:
    static const QString kRestricted;  // "RESTRICTED"
    static constexpr int kRestrictedMember = -9;
    static constexpr int kBookFileStampId = 19;  // Tables "Id" of BOOKFILE

    static const QString kCopySameDayMessage;
    static const QString kCopyNoTargetMessage;
    static const QString kRecreateQuestion;
    static const QString kRecreateCompleteMessage;
    static const QString kUpdateQuestion;
    static const QString kUpdateCompleteMessage;

    // One slot of a weekday's pattern (a BOOKTIME row).
    struct TBookingTime {
        IndexedArray<double, 1, BookFileRow::kCourts> Start{};  // time of day per court (days)
        std::int64_t FirstMs = 0;                               // the first start in milliseconds of the day
        IndexedArray<int, 1, BookFileRow::kCourts> Code{};      // code per court
        bool Used = false;                                      // an existing row matched it
    };
    // The pattern by weekday 1 (Sunday) to 7 (Saturday), each in the table's order; index 0 unused.
    using TBookingPattern = std::array<std::vector<TBookingTime>, 8>;

    // What other parts of the program do for these routines; each may be left empty.
    struct Hooks {
        // Disables (true) and enables (false) the main window's menus around a rebuild
        // (UserLevels::LockUserInterface). Empty: only Station::UserInterfaceLocked follows.
        Hook<void(bool lock)> LockUserInterface{"LockUserInterface"};
        // BackupService::BackupDataBase. Empty: the backup counts as failed and a rebuild stops.
        Hook<bool(int kind, const QString &reason, bool showMessages)> BackupDataBase{"BackupDataBase"};
        // Closes the main window without questions (StationApp::closeWithoutQuestions).
        Hook<void()> CloseProgram{"CloseProgram"};
        // Filters the booking-time page to its weekday again (ConfigurationRules::UpdateBookingFilter
        // with the page's weekday). Empty: BookTimeTable is read again where it stands.
        Hook<void()> UpdateBookingFilter{"UpdateBookingFilter"};
        // Stamps a table's change for the other stations (TableStamps::SetModifiedDate).
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        // The progress window of the daily check and the busy panel of the rebuilds (not owned;
        // null shows nothing).
        Hook<ProgressDisplay *> ProgressWindow{"ProgressWindow"};
        Hook<ProgressDisplay *> BusyPanel{"BusyPanel"};
        auto all()
        {
            return listHooks(*this, LockUserInterface, BackupDataBase, CloseProgram, UpdateBookingFilter,
                             SetModifiedDate, ProgressWindow, BusyPanel);
        }
    };

    BookingSlots(Station &station, SData &data, Logbook &logbook);

    Hooks &hooks() { return m_hooks; }

    // Fills the dates from today to today + "OFFICEBOOK" that have no slot row yet: each gets one
    // row per BOOKTIME row of its weekday. A date with at least one row is left as it is; past
    // dates are never made. Each date is written whole or not at all. Returns the rows added.
    int CheckBookingData();

    // The "copy" box of the booking-time page: replaces the pattern of weekday `toDay` by a copy
    // of weekday `fromDay`'s (1 = Sunday .. 7 = Saturday; 0 = nothing chosen), after a question.
    // The target weekday's rows are replaced in one transaction. True when the copy was made (the
    // page then clears its target list).
    bool CopyBookingsBtnClick(int fromDay, int toDay);

    // "Recreate Booking Table": after a question and a local backup, deletes every slot row and
    // builds the coming days again from the pattern; then tells the user and closes the program.
    // True when it was done.
    bool RecreateBookingTable1Click();

    // "Update Booking Information": after a question and a local backup, moves the slot rows of
    // today and the coming days onto the current pattern, keeping their bookings, deletes the rows
    // that fit no pattern slot and adds the pattern slots that no row took; then tells the user and
    // closes the program. Rows of past days are kept as they are (penalties and reports read
    // them). Every booking that goes with a deleted row is written to its member's event log. True
    // when it was done.
    bool UpdateBookingInformation1Click();

    // The pattern as it stands in BOOKTIME (rows outside weekdays 1 to 7 left out).
    TBookingPattern ReadBookingPattern() const;

private:
    int addMissingDates(bool withMessages);
    bool backup(const QString &reason);
    void closeProgram();
    // Runs a rewrite of the slot rows with the busy panel open; closes the panel and refreshes the
    // views afterwards, also when the rewrite throws.
    void rewriteSlots(ProgressDisplay &busy, const std::function<void()> &write);
    // The end of a rebuild: the log line, the message, the interface unlocked and the program closed.
    bool finishRebuild(const QString &endLine, const QString &completeMessage, std::optional<UserInterfaceLock> &lock);
    // Appends one slot row for a date from a pattern slot; returns its "StartTime1".
    DateTime appendSlotRow(DateTime date, const TBookingTime &entry);
    bool dateHasRows(DateTime date) const;
    void changedSlots();
    void reapplyBookingFilter();
    void processMessages();
    ProgressDisplay &progressWindow() const;
    ProgressDisplay &busyPanel() const;

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    Hooks m_hooks;
};
