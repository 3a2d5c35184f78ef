#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>

class LogonController;
class SData;
class Station;

// The logged-on member's court time as the option menu shows it: his sessions of today (the
// status list under the menu), the booked slots of today he can still confirm at the terminal,
// and his coming bookings (shown on request in place of the club information). The lists live in
// the log-on's flags and are rebuilt on each use; the data sets walked are left on the row where
// they were found.
class MemberStatus {
public:
    MemberStatus(LogonController &logon, Station &station, SData &data);

    // Fills MemberSessions (today's sessions that are neither complete nor cancelled nor running
    // past their end, the latest start first) and BookingsToConfirm (today's booked slots of the member whose start plus
    // "DEADTIME" is still ahead, without automatic lights, terminal session or confirmation).
    void GetMemberStatus();
    // Fills FutureBookings (the member's slots from now to the end of the day DaysAhead days
    // ahead) and shows them in the future-bookings list; the option menu stays as it was.
    void GetFutureStatus();
    // The lines of the member's status list: his sessions of today, earliest first.
    QStringList StatusLines() const;
    // The lines of the future-bookings list.
    QStringList FutureLines() const;

    // The date as a short date, a blank and the time as "HH:MM".
    static QString ShortDateTimeToStr(DateTime value);
    // The separator line of both lists: two blanks and 86 "-".
    static QString RuleLine();

private:
    QString courtDescription(int court) const;
    QString periodDescription(int period) const;

    LogonController &m_logon;
    Station &m_station;
    SData &m_data;
};
