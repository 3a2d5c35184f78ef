#pragma once

#include "database/Dataset.h"
#include "database/TariffPeriods.h"
#include "platform/DateTime.h"
#include "terminal/LogonView.h"

#include <QString>
#include <array>
#include <vector>

// One session of the logged-on member today (a CourtUsage row), as the status list shows it.
struct TCourtStatus {
    int Active = 0;  // "Active": the session's status code
    QString Status;  // the status text
    int Court = 0;
    DateTime Date;     // start
    DateTime EndDate;  // "End Date"
    float Minutes = 0;
};

// A booked slot of today the member can still confirm at the terminal.
struct TBookingToConfirm {
    int Court = 0;
    DateTime Start;                 // the slot's start
    Dataset::Bookmark BookFileRow;  // its BOOKFILE row
};

// One of the member's coming bookings.
struct TFutureStatus {
    int Court = 0;
    DateTime Start;
    QString PeriodDescription;
    QString Flags;  // "[Auto lights]", "[Confirmed]"
};

// A running session the member may join as an opponent.
struct TActiveStatus {
    int Court = 0;
    QString Name;                // the player's name
    QString Start;               // "HH:MM"
    QString End;                 // "HH:MM"
    Dataset::Bookmark UsageRow;  // its row in the day's session query
};

// An opponent accepted by PIN for the request being entered; MemberNo 0 = none (a visitor).
struct TOpponent {
    int MemberNo = 0;
    QString Name;
};

// The terminal's log-on in progress: the member, his balances and flags, the option menu's mode,
// and the session request being entered. One per station; LogonReset clears it.
struct TLogonFlags {
    static constexpr double kNoActivity = -1;

    int MemberNo = 0;  // "Mem_No" of the member logged on; 0 = none (set by a right PIN)
    QString MemberName;
    int MemberPIN = 0;                    // "S_Code"; an opponent may not give the same PIN
    int EnteredMemberNo = 0;              // the member whose number (or card) was accepted; his PIN is asked
    DateTime LogonActivity{kNoActivity};  // last input at the terminal; -1 = no log-on in progress
    int OptionMode = -1;                  // -1 none, 0 main menu, others the sub-menus and inputs
    bool CloseAfterError = false;         // close the window when the message times out or at the next key
    bool RestrictedAccess = false;        // unpaid subscription past the grace period or credit too low
    bool SubsWarning = false;             // unpaid subscription inside the grace period
    int ErrorSource = 0;                  // the input the shown message belongs to (1 number, 2 PIN, 3 court
                                          // access, 4 start time, 6 duration or extra time); 0 none
    DateTime StartTime;                   // requested start
    float Duration = 0;                   // requested length or extra time, minutes
    int Court = 0;
    int Period = 0;  // tariff period of the start; 0 none (no slot, restricted)
    std::vector<TCourtStatus> MemberSessions;
    std::vector<TBookingToConfirm> BookingsToConfirm;
    std::vector<TFutureStatus> FutureBookings;
    std::vector<TActiveStatus> JoinableSessions;
    Dataset::Bookmark UsageBookmark;  // the member's CourtUsage row the option menu works on
    int LastOptionIndex = 0;
    double LightBalance = 0;  // "S_Credit"
    double MinCredit = 0;     // "Min_Credit"
    double WarnCredit = 0;    // "War_Credit"
    double SubsBalance = 0;   // "Amount"
    double MaxSubs = 0;       // "Max_Subs"
    bool Postdated = false;
    bool Blocked = false;
    bool Deleted = false;
    bool ShareCosts = false;
    std::array<TOpponent, 3> Opponents{};  // opponents 1 to 3 at index 0 to 2
    int BookingIndex = -1;                 // the booking taken up (index in BookingsToConfirm); -1 walk-in
    bool OfferPayment = false;
    bool OfferPenalty = false;
    bool OfferPINChange = false;
    QString NewPIN;        // first entry of a new PIN awaiting confirmation
    int InvalidCount = 0;  // wrong member numbers and PINs in this log-on, counted together
    QString LogonMethod;   // "using keypad", "using reader", ... until the "Logon - " event
    int OpponentsRequired = 1;
    int OpponentIndex = 1;              // which opponent (1 to 3) is asked for next
    PeriodArray<bool> ApplyVisitors{};  // "ApplyVisitors1".."ApplyVisitors5"
    int DaysAhead = 0;                  // the member's booking horizon in days
    int OptionMoves = 0;
    int MenuLevel = 0;                             // above 0 Esc and CLR go back to the main menu
    std::array<int, 3> OpponentCodes{-1, -1, -1};  // PINs of the opponents accepted so far
    LogonItem FocusControl = LogonItem::None;      // the input CheckFocus gives the focus back to
    bool OfferOpponentLogon = false;

    bool logonInProgress() const { return LogonActivity.days() > kNoActivity; }
};
