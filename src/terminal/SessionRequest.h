#pragma once

#include "platform/DateTime.h"

#include <QString>

class CourtSessions;
class LogonController;
class Logbook;
class SData;
class SessionCharging;
class Station;

// The checks a request for court time passes at the terminal before anything is written: court
// access, start time, length, the tariff period of the start and the member's access to it, and
// last the cost against the member's lights credit, which writes the request (a new session, a
// booked slot taken up, or a pending session's new time and length). Extra minutes for a running
// session are checked here too. All state lives in the log-on's flags; messages go to the log-on
// window's message panel.
class SessionRequest {
public:
    static const QString kInvalidStartTime;  // "Invalid starting time"
    static const QString kStartTooFarAhead;
    static const QString kStartBeforeNow;
    static const QString kInvalidDuration;   // "Invalid duration for session"
    static const QString kInvalidExtraTime;  // "Invalid extra period for session"
    static const QString kInsufficientCredit;
    static const QString kSessionStarted;     // a pending session started before it was changed
    static const QString kSessionNotRunning;  // a running session ended before it was changed
    static constexpr int kStartTolerancePastMinutes = 5;
    static constexpr int kChangeTimeMode = 90;  // option mode: new time and length of a pending session

    SessionRequest(LogonController &logon, Station &station, SData &data, Logbook &logbook, SessionCharging &charging,
                   CourtSessions &sessions);

    // May the member logged on use the court ("Crt_Access" holds its number; only the
    // first occurrence counts, and for court 1 a "10" there refuses).
    bool CourtAccess(int Court);
    // "HH:MM" into the flags' StartTime as today at that time (0 when not valid).
    bool ValidTime(const QString &text);
    // Leaving the start-time input: from 5 minutes before now to "AHEADMIN" minutes after.
    bool ValidateStartTime();
    // The tariff period of the booking slot in which `When` falls: the last slot starting
    // strictly before it, in whole milliseconds; 0 when there is none.
    int FindPeriod(int Court, DateTime When);
    // A tariff period needs the logged-on member's "ACCESS_" flag; a period of 0 or less (no slot,
    // a restricted slot) is allowed, an undefined one is not.
    bool PeriodAccess(int Period);
    // A length of 1 to "MAXPERIOD" minutes into the flags' Duration (a refused number stays
    // there).
    bool ValidDuration(const QString &text);
    // Leaving the length input: the length, the tariff period and the access to it; then the
    // opponents or the cost check. A start in a slot of an undefined period is refused.
    bool ValidateDuration();
    // The cost check (the whole session, with the member's other sessions not yet charged,
    // against the lights balance less the minimum credit, the balance read at the check) and the
    // writing of the request. Nothing is written for nobody (no member logged on), nor when a
    // session to be priced is at an undefined period (the refusal is told and logged).
    bool ValidateEndOfLogon();
    // Leaving the extra-time input: extends the member's running session (only while it runs).
    // The extra minutes are not priced or held against the credit: the session is charged for all
    // its minutes when it ends.
    bool ValidateExtraTime();
    // The booking window's date list; returns the number of days listed.
    int UpdateBookingList();

    SessionCharging &charging() { return m_charging; }

    // The booking window's date panel height for a number of days.
    static int BookingDatePanelHeight(int days);

    // What the member's sessions not yet charged (pending, running, automatic, confirmed) will
    // cost him, but for the row `exceptRow`.
    double CommittedCosts(int memberNo, qint64 exceptRow);

private:
    // The cost and the member's sessions not yet charged fit into his balance less his minimum
    // credit (both read now).
    bool creditCovers(double cost, qint64 exceptRow);
    // What the member is told the request could not do: add a session, confirm a booking or
    // change a pending session's time.
    QString requestWhat() const;
    QString courtDescription(int court) const;
    QString periodDescription(int period) const;
    void refuseDuration(const QString &text);

    LogonController &m_logon;
    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    SessionCharging &m_charging;
    CourtSessions &m_sessions;
};
