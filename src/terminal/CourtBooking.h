#pragma once

#include "courts/BookFileRow.h"
#include "database/ConfigRecords.h"
#include "database/TariffPeriods.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"
#include "terminal/MemberWait.h"

#include <QString>
#include <exception>
#include <functional>
#include <vector>

class Logbook;
class SData;
class SessionCharging;
class Station;

// The messages of the booking window, under the codes it has always had: the ten of the window,
// then those of a write the database refused.
enum class BookingMessage {
    None = 0,
    DailyQuotaExceeded = 1,    // "Booking Failed - Daily quota of bookings exceeded! ..."
    WeeklyQuotaExceeded = 2,   // "Booking Failed - Weekly quota of bookings exceeded! ..."
    BookingComplete = 3,       // "Booking Complete"
    CancellationComplete = 4,  // "Cancellation Complete"
    AlreadyStarted = 5,        // "Booking Failed - Cannot book a session that has already started!"
    TooLateToCancel = 6,       // "Cancellation Aborted - Cannot cancel a session within ..."
    NoCourtAccess = 7,         // "Booking Failed - You do not have access to court ..."
    RestrictedPeriod = 8,      // "Booking Failed - Session is in a restricted period!"
    UndefinedPeriod = 9,       // "Booking Failed - Undefined period type for session"
    AlreadyConfirmed = 10,     // "Cancellation Aborted - Booking has already been confirmed!"
    BookingRefused = 11,       // "The booking could not be made - please try again"
    CancellationRefused = 12,  // "The booking could not be cancelled - please try again"
    BlockBookingRefused = 13,  // "The block booking could not be made - please try again"
    NotConfirmed = 14,         // the write's outcome is not known (RefusedWrite::kNotKnown)
};

// The booking window's state: the member who books, his quotas and counts per tariff period, and
// the subject and code of the message being shown.
struct TBookingFlags {
    QString Message;  // the subject of the next message
    int MemberNo = 0;
    QString MemberName;
    bool BlockBook = false;                             // CLUBLIST "BlockBook"
    bool AutoLights = false;                            // CLUBLIST "AutoLights"
    QString CourtAccess;                                // CLUBLIST "Crt_Access"
    BookingMessage MessageCode = BookingMessage::None;  // the message shown
    DateTime Start;                                     // the start of the slot last acted on
    IndexedArray<int, 1, 7> DaysBook;                   // days ahead by weekday (1 = Sunday)
    PeriodArray<int> DailyQuota;                        // per tariff period; below 0: no daily limit
    PeriodArray<int> WeeklyQuota;                       // per tariff period; below 0: no weekly limit
    PeriodArray<bool> PeriodAccess;
    PeriodArray<int> DailyCount;   // the member's bookings on the shown date
    PeriodArray<int> WeeklyCount;  // ... and in its week (Monday to Sunday)
};

// A block booking in progress: its first corner once the start is marked, its second corner at
// the second ENT.
struct TBlockBooking {
    int StartCourt = 0;   // 0: no start marked
    qint64 StartRow = 0;  // BOOKFILE "Id" of the start slot; 0: none
    DateTime StartTime;
    int EndCourt = 0;  // -1: start marked, end not yet
    qint64 EndRow = 0;
    DateTime EndTime;

    bool startMarked() const { return StartRow != 0 && EndCourt == -1; }
};

// The booking rules of the terminal's booking window: the date sheet of booking slots, booking
// and cancelling a slot with its fees, the cancellation deadline, confirmed bookings, court and
// period access, daily and weekly quotas per tariff period and block bookings over a
// court x time rectangle. The window shows what this class decides.
//
// Every slot is taken or given back by one conditional update: a slot is booked only while it
// is still free, and cancelled only while it is still the member's and not confirmed. The fee is
// posted in the same write, so when two stations go for one slot exactly one gets it and only
// that one pays; the other sees the slot as it now stands.
//
// A write the database refuses (held by another program, a server gone) is rolled back whole and
// told on the message line in its own words (BookingMessage::BookingRefused and the two after
// it), with one logbook line for the staff.
// A slot at an undefined tariff period is neither booked nor cancelled here (BookingMessage::UndefinedPeriod).
class CourtBooking {
public:
    static constexpr int kBookingFeeType = 9;
    static constexpr int kCancellationFeeType = 10;
    static constexpr int kBookFileStampId = 19;
    static const QString kStartMark;  // "** Start **"
    static const QString kEndMark;    // "** End **"
    static const QString kHint;       // the message line's normal text
    static const QString kCaption;    // "Court Bookings"

    // The messages' background colours (their text is white).
    enum class MessageColour { Red, Green, Maroon };

    struct Hooks {
        // The change stamp of a table, so the other stations read the slots and balances again.
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        // Runs after ENT has decided to book or cancel a slot and before the slot is written: the
        // moment another station's write may land (the tests land one there).
        Hook<void()> SlotDecided{"SlotDecided", HookUse::Optional};
        auto all() { return listHooks(*this, SetModifiedDate, SlotDecided); }
    };

    CourtBooking(Station &station, SData &data, Logbook &logbook, SessionCharging &charging);

    Hooks &hooks() { return m_hooks; }
    TBookingFlags &BookingFlags() { return m_flags; }
    const TBookingFlags &BookingFlags() const { return m_flags; }
    const TBlockBooking &BlockBooking() const { return m_block; }

    // Fills the flags from the member's register row (read fresh) and the club's weekly quotas;
    // closes the sheet. False when the member has no row.
    bool LoadMember(int memberNo);

    // --- the date sheet ---
    // Loads the slot rows of a date (any block booking in progress is abandoned first) and
    // recounts the member's bookings.
    void SetBookingSheet(DateTime date);
    // Closes the sheet (CLR in the grid); a block booking in progress is abandoned.
    void CloseSheet();
    bool sheetOpen() const { return m_open; }
    DateTime sheetDate() const { return m_date; }
    const std::vector<BookFileRow> &rows() const { return m_rows; }
    // Reads the shown date's rows again (another station may have booked meanwhile).
    void reloadRows();
    // "Court Bookings for " + weekday + "  " + date while a sheet is open, else "Court Bookings".
    QString Caption() const;
    // The first row whose "StartTime1" lies after `when`; the last row when none does; -1 when
    // the sheet is empty.
    int FirstSlotAfter(DateTime when) const;

    // Recounts DailyCount and WeeklyCount for the shown date.
    void UpdateExistingBookings();

    // ENT on court `court` of row `row` (from 0) of the sheet: books, cancels or marks a block
    // booking. Returns the message to show (None: none) with BookingFlags().Message as its
    // subject.
    BookingMessage ServiceEnter(int row, int court);

    // Removes the start mark of a block booking whose end was never given, and forgets the block
    // booking. A removal the database refuses leaves the mark, with a logbook line.
    void AbandonBlockBooking();

    // The text of a message: its fixed text with the subject and CANCELTIME filled in.
    static QString MessageText(BookingMessage message, const QString &subject, float cancelTimeHours);
    static int MessageSeconds(BookingMessage message);
    static MessageColour MessageBackground(BookingMessage message);

private:
    BookingMessage serviceEnter(int row, int court);
    // DailyQuotaExceeded or WeeklyQuotaExceeded when a quota refuses a booking of the period on
    // the shown date.
    BookingMessage quotaRefusal(int period);
    BookingMessage book(const BookFileRow &row, int court, int period);
    BookingMessage cancel(const BookFileRow &row, int court, int period);
    void markStart(const BookFileRow &row, int court);
    // The end corner and the whole block booking, in one write.
    void completeBlockBooking(const BookFileRow &endRow, int endCourt);
    void afterWrite();
    // The same after a write that was committed: what cannot be read now is read later, and the
    // write is never told as refused because of it.
    void afterCommit();
    // A write the database refused: its logbook line, the sheet read again, and the message.
    BookingMessage refused(BookingMessage message, const std::exception &cause);
    void event(const QString &text);

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    SessionCharging &m_charging;
    Hooks m_hooks;
    TBookingFlags m_flags;
    TBlockBooking m_block;
    bool m_open = false;
    DateTime m_date;
    std::vector<BookFileRow> m_rows;
    MemberWait m_memberWait;  // while a write of ENT is found out
};
