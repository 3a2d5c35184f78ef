#pragma once

#include <QString>
#include <functional>

class CourtSessions;
class LogonController;
class SData;
class Station;

// The opponents of a session: the opponent-PIN step of a request at the terminal (each place
// accepted by a member's PIN or card, left to a visitor, or asked again), the choice of sharing
// the cost, the label that says which opponent is asked for, and the joining of a session already
// running as its opponent from the option menu.
//
// A member holds at most one place in a session (his own or an opponent's) and never a place
// beyond the court's "No Of Opponents", so nobody pays two shares of one session. Blocked and
// deleted members cannot be opponents. Wrong opponent PINs count with the log-on's wrong entries:
// the third ends the log-on. Typed PINs are written to the event log masked.
class Opponents {
public:
    static const QString kSamePIN;            // "PIN code for opponent cannot be same as member or another opponent"
    static const QString kInvalidPIN;         // "Invalid PIN code for opponent - retry"
    static const QString kVisitorNotAllowed;  // "A valid Opponent PIN Code must be entered for this period"
    static constexpr double kJoinWindowDays = 0.5;  // sessions that started up to 12 hours ago

    // `setupMemberOptions` builds a menu of the option list (4: the sharing choice).
    Opponents(LogonController &logon, Station &station, SData &data, std::function<void(int mode)> setupMemberOptions);

    // Leaving the opponent PIN input (also after a card read while it is asked).
    void ValidateOpponentPIN();
    // "First Opponent" .. "Third Opponent" while the court has two or more places; hidden with one.
    void SetOpponentLabel(int n);
    // Fills JoinableSessions from the day's session query, the latest start first.
    void GetActiveStatus();
    // Enters the member into entry i of JoinableSessions; the place taken (1 to 3), or 0 when the
    // session is gone, full or no longer open to him. Throws when the database refuses the write
    // (nothing of it is kept).
    int OpponentLogon(int i);

private:
    void finish(bool afterAcceptedPIN);
    void askAgain();
    // The member's PIN as it is stored now ("S_Code"; it may have changed since the log-on).
    double currentMemberPIN();

    LogonController &m_logon;
    Station &m_station;
    SData &m_data;
    std::function<void(int)> m_setupMemberOptions;
};
