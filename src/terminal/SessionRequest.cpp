/*
 * Carries a member's court request at the terminal from the typed start time, through the
 * duration, tariff-period and access checks, to pricing, the credit check and the write.
 * ValidateStartTime and ValidateDuration each check their input and then either ask again or move
 * the log-on on. ValidateDuration either opens the opponent PIN step or calls ValidateEndOfLogon
 * itself, and the opponent step also ends in ValidateEndOfLogon. ValidateEndOfLogon prices the
 * session and holds the price against the credit, less what the member's uncharged sessions will
 * cost; it then either retimes an existing row or adds a new session. ValidateExtraTime lengthens
 * a running session. All shared state lives in the log-on flags.
 */
#include "terminal/SessionRequest.h"

#include "platform/Money.h"
#include "platform/RoundDecimal.h"

#include "courts/ClubMember.h"
#include "courts/CourtSessions.h"
#include "courts/SessionCharging.h"
#include "courts/SessionRecord.h"
#include "courts/SessionRows.h"
#include "database/CommitOutcome.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "station/DayNames.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/WriteTransaction.h"
#include "station/ValidTime.h"
#include "terminal/LogonController.h"

#include <QSqlQuery>

const QString SessionRequest::kInvalidStartTime = QStringLiteral("Invalid starting time");
const QString SessionRequest::kStartTooFarAhead =
    QStringLiteral("Starting time too far ahead of current time - re enter start time");
const QString SessionRequest::kStartBeforeNow =
    QStringLiteral("Starting time is less than current time - re enter start time");
const QString SessionRequest::kInvalidDuration = QStringLiteral("Invalid duration for session");
const QString SessionRequest::kInvalidExtraTime = QStringLiteral("Invalid extra period for session");
const QString SessionRequest::kSessionStarted =
    QStringLiteral("This session has already started - it is running and can no longer be cancelled or changed");
const QString SessionRequest::kSessionNotRunning =
    QStringLiteral("This session is no longer running - it cannot be changed");
const QString SessionRequest::kInsufficientCredit =
    QStringLiteral("You do NOT have sufficient CREDIT to cover the cost of this session - increase the balance on "
                   "your Light Account");

namespace {

// The action's words used when extending a session fails.
const QString kExtendRefused = QStringLiteral("The session could not be extended");

QString hhmm(DateTime t)
{
    return ShortTimeToStr(t.timeOfDay().days());
}

// Drops a pending edit or insert after a failed write so the table is back in browse state; a
// closed table is left alone.
void giveUp(Dataset &table)
{
    if (table.isActive() && table.state() != Dataset::State::Browse)
        table.cancel();
}

}  // namespace

SessionRequest::SessionRequest(LogonController &logon, Station &station, SData &data, Logbook &logbook,
                               SessionCharging &charging, CourtSessions &sessions)
    : m_logon(logon), m_station(station), m_data(data), m_logbook(logbook), m_charging(charging), m_sessions(sessions)
{
}

// Picks the action's words for a refused write from the option mode and from whether a booking is
// being confirmed (BookingIndex 0 or more).
QString SessionRequest::requestWhat() const
{
    const TLogonFlags &f = m_logon.LogonFlags();
    if (f.OptionMode == kChangeTimeMode)
        return QStringLiteral("The session time could not be changed");
    return f.BookingIndex >= 0 ? QStringLiteral("The booking could not be confirmed")
                               : QStringLiteral("The session could not be added");
}

QString SessionRequest::courtDescription(int court) const
{
    if (court < 1 || court > int(m_station.courts.size()))
        return QString();
    return m_station.courts[std::size_t(court - 1)].CourtDesc;
}

QString SessionRequest::periodDescription(int period) const
{
    return PeriodName(m_station.periods, period);
}

// Court access is a text of court numbers, and a court is allowed when its number appears in it. A
// missing member record gives an empty text and so no access.
bool SessionRequest::CourtAccess(int Court)
{
    // The member logged on, read by his number (the register's cursor may be anywhere).
    const std::optional<QSqlRecord> member = m_logon.MemberRecord(m_logon.LogonFlags().MemberNo);
    const QString access = member ? member->value(QStringLiteral("Crt_Access")).toString() : QString();
    const QString number = QString::number(Court);
    const qsizetype at = access.indexOf(number);
    bool allowed = at >= 0;
    // Court 1 must not be read out of "10".
    if (allowed && Court == 1 && at + 1 < access.size() && access.at(at + 1) == QLatin1Char('0'))
        allowed = false;
    if (!allowed)
        m_logon.LogonFlags().ErrorSource = 3;
    return allowed;
}

bool SessionRequest::ValidTime(const QString &text)
{
    TLogonFlags &f = m_logon.LogonFlags();
    // The start is cleared first so that a failed parse leaves no earlier time behind.
    f.StartTime = DateTime();
    DateTime timeOfDay;
    if (!::ValidTime(text, &timeOfDay))
        return false;
    // The result is today's date from the station clock plus the parsed time of day, so a time
    // earlier than now still means today, not tomorrow.
    f.StartTime = DateTime(m_station.clock().now().date().days() + timeOfDay.days());
    return true;
}

bool SessionRequest::ValidateStartTime()
{
    // A cancelled log-on returns true, so no message is shown and nothing is asked again.
    if (m_logon.LogonCancelled)
        return true;
    TLogonFlags &f = m_logon.LogonFlags();
    m_logon.DisarmExit(LogonItem::StartTimeEdit);
    const QString text = m_logon.text(LogonItem::StartTimeEdit);
    const DateTime now = m_station.clock().now();

    if (!ValidTime(text)) {
        m_logon.showMessage(kInvalidStartTime, false);
        m_logon.Progress(QStringLiteral("Start time invalid: ") + text);
    } else {
        // The start is accepted when it lies from kStartTolerancePastMinutes before now to
        // AheadMin minutes after now, both edges included. For example, with AheadMin 60 at 10:00,
        // 10:45 passes and 11:30 fails with kStartTooFarAhead.
        const std::int64_t sincePast = DateTime::msBetween(now.addMinutes(-kStartTolerancePastMinutes), f.StartTime);
        const std::int64_t untilAhead = DateTime::msBetween(f.StartTime, now.addMinutes(m_station.parameters.AheadMin));
        if (sincePast >= 0 && untilAhead >= 0) {
            m_logon.setVisible(LogonItem::TimePanel, true);
            m_logon.Offer(LogonItem::DurationEdit);
            m_logon.ArmExit(LogonItem::DurationEdit);
            if (m_logon.view())
                m_logon.view()->setEnabled(LogonItem::StartTimeEdit, false);
            m_logon.Progress(QStringLiteral("Start time valid: ") + text);
            return true;
        }
        // A negative untilAhead means the start is too far ahead; otherwise it lies before the
        // allowed past edge.
        m_logon.showMessage(untilAhead < 0 ? kStartTooFarAhead : kStartBeforeNow, false);
        m_logon.Progress(QStringLiteral("Start time too far ahead or before: ") + text);
    }

    // On any failure the field is refilled with the current time and offered again, with its exit
    // armed for the next try.
    m_logon.setText(LogonItem::StartTimeEdit, hhmm(now));
    m_logon.setVisible(LogonItem::TimePanel, true);
    m_logon.Offer(LogonItem::StartTimeEdit);
    m_logon.ArmExit(LogonItem::StartTimeEdit);
    f.ErrorSource = 4;
    return false;
}

// The period is the BookCode<court> column of the last slot row starting before When. It is 0 when
// the slot table is closed or no slot comes before When, and the slot cursor is put back
// afterwards.
int SessionRequest::FindPeriod(int Court, DateTime When)
{
    Dataset &slots = m_data.BookFileTable();
    if (!slots.isActive())
        return 0;
    const Dataset::Bookmark position = slots.bookmark();
    int period = 0;
    // "Strictly before" in whole milliseconds: a slot starting on When's millisecond is not before it.
    if (slots.seek({DateTime::lowerEdge(When)}, Dataset::SeekMode::LastBefore))
        period = slots.fieldByName(QStringLiteral("BookCode") + QString::number(Court)).asInt();
    if (position.valid)
        slots.gotoBookmark(position);
    return period;
}

// A period below 1 (no slot found) is open to everyone and an undefined period is refused
// outright; otherwise the member's Access_<period> column decides, and a missing record refuses.
bool SessionRequest::PeriodAccess(int Period)
{
    if (Period < 1)
        return true;
    if (!IsTariffPeriod(Period))
        return false;
    const std::optional<QSqlRecord> member = m_logon.MemberRecord(m_logon.LogonFlags().MemberNo);
    return member && member->value(QStringLiteral("Access_") + QString::number(Period)).toBool();
}

bool SessionRequest::ValidDuration(const QString &text)
{
    TLogonFlags &f = m_logon.LogonFlags();
    // Duration is reset first, but a whole number out of range still leaves it set while the
    // result is false: "500" with MaxPeriod 120 stores 500 and returns false.
    f.Duration = 0;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool whole = false;
    const int minutes = t.toInt(&whole);
    if (!whole)
        return false;
    f.Duration = float(minutes);
    return minutes > 0 && minutes <= m_station.parameters.MaxPeriod;
}

// Empties the duration field, shows the time panel and arms the field's exit so the next entry is
// checked again.
void SessionRequest::refuseDuration(const QString &text)
{
    m_logon.showMessage(kInvalidDuration, false);
    m_logon.Progress(QStringLiteral("Duration invalid: ") + text);
    m_logon.setText(LogonItem::DurationEdit, QString());
    m_logon.setVisible(LogonItem::TimePanel, true);
    m_logon.Offer(LogonItem::DurationEdit);
    m_logon.ArmExit(LogonItem::DurationEdit);
    m_logon.LogonFlags().ErrorSource = 6;
}

bool SessionRequest::ValidateDuration()
{
    if (m_logon.LogonCancelled)
        return true;
    TLogonFlags &f = m_logon.LogonFlags();
    m_logon.DisarmExit(LogonItem::DurationEdit);
    const QString text = m_logon.text(LogonItem::DurationEdit);
    if (!ValidDuration(text)) {
        refuseDuration(text);
        return false;
    }

    // The period is looked up one minute after the start, so a slot beginning exactly at the start
    // time is the one used.
    f.Period = FindPeriod(f.Court, f.StartTime.addMinutes(1));
    if (IsUndefinedPeriod(f.Period)) {
        m_logon.WriteRefused(requestWhat(), UndefinedTariffPeriod(f.Period));
        m_logon.RefreshMainMenu(false);
        return false;
    }
    // Refusing here returns to the main menu instead of asking for the duration again.
    if (!PeriodAccess(f.Period)) {
        m_logon.showMessage(QStringLiteral("You do NOT have access to ") + periodDescription(f.Period)
                                + QStringLiteral(" period - you cannot use the courts during this period"),
                            true);
        m_logon.RefreshMainMenu(false);
        return false;
    }

    m_logon.setVisible(LogonItem::TimePanel, false);
    // The option label gains the session's span; for example, a start of 10:00 with 45 minutes
    // adds " from 10:00 to 10:45".
    m_logon.setText(LogonItem::OptionLabel, m_logon.text(LogonItem::OptionLabel) + QStringLiteral(" from ")
                                                + hhmm(f.StartTime) + QStringLiteral(" to ")
                                                + hhmm(f.StartTime.addMinutes(f.Duration)));

    // With partners enabled, a new session goes to the opponent PIN step, which later calls
    // ValidateEndOfLogon itself; a time change skips that step. Both branches return false,
    // because ValidateEndOfLogon's own result is not passed on.
    if (m_station.parameters.Partner && f.OptionMode != kChangeTimeMode) {
        m_logon.Progress(QStringLiteral("Duration valid ask for opponent PIN: ") + text);
        m_logon.setVisible(LogonItem::OpponentPINPanel, true);
        m_logon.Offer(LogonItem::OpponentPINEdit);
        m_logon.ArmExit(LogonItem::OpponentPINEdit);
        m_logon.CloseMemberOptions();
        return false;
    }
    m_logon.Progress(QStringLiteral("Duration valid end court logon: ") + text);
    m_logon.CloseMemberOptions();
    ValidateEndOfLogon();
    return false;
}

// Sums the member and visitor costs of the member's other sessions in the four uncharged statuses,
// leaving out the row whose Id is exceptRow. Rows on courts outside the station's list are
// skipped.
double SessionRequest::CommittedCosts(int memberNo, qint64 exceptRow)
{
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q,
                           QStringLiteral(
                               "SELECT \"Court\", \"Minutes\", \"Period\", \"Visitor\", \"Split\", \"Visitor2\", "
                               "\"Visitor3\" FROM \"CourtUsage\" WHERE \"Mem_No\" = ? AND \"Id\" <> ? "
                               "AND \"Active\" IN (?, ?, ?, ?)"),
                           {memberNo, exceptRow, int(TSessionStatus::Pending), int(TSessionStatus::Active),
                            int(TSessionStatus::Automatic), int(TSessionStatus::ConfirmedBooking)});
    double total = 0;
    while (q.next()) {
        const int court = q.value(0).toInt();
        if (court < 1 || court > int(m_station.courts.size()))
            continue;
        const SessionCharging::TCosts costs =
            m_charging.CalculateCosts(memberNo, court, q.value(1).toFloat(), q.value(2).toInt(), q.value(3).toInt(),
                                      q.value(4).toBool(), false, q.value(5).toInt(), q.value(6).toInt());
        total += costs[0] + costs[1];
    }
    return total;
}

bool SessionRequest::creditCovers(double cost, qint64 exceptRow)
{
    TLogonFlags &f = m_logon.LogonFlags();
    // The balance as it stands now: a session may have been charged since the log-on.
    if (const std::optional<ClubMember> member = ClubMember::Find(m_data.ADOConnection(), f.MemberNo)) {
        f.LightBalance = member->Credit;
        f.MinCredit = member->MinCredit;
    }
    const double committed = CommittedCosts(f.MemberNo, exceptRow);
    // Both sides go through AmountCents before they are compared, and equality counts as covered.
    // For example, cost 10 plus committed 5 is covered by a balance of 20 less a minimum of 5.
    return AmountCents(cost + committed) <= AmountCents(f.LightBalance - f.MinCredit);
}

bool SessionRequest::ValidateEndOfLogon()
{
    // The member waits on the session written: a commit that gets no answer is found out first.
    const CommitOutcome::Awaited memberWaits(m_data.ADOConnection(), &m_logon.memberWait());
    TLogonFlags &f = m_logon.LogonFlags();
    // Court time is only ever written for the member logged on.
    if (f.MemberNo <= 0)
        return false;
    bool covered = false;
    try {
        // The last argument lets pricing rewrite ShareCosts, and the request built below takes the
        // flag as it stands afterwards.
        const SessionCharging::TCosts costs = m_charging.CalculateCosts(f.MemberNo, f.Court, SingleValue(f.Duration),
                                                                        f.Period, f.Opponents[0].MemberNo, f.ShareCosts,
                                                                        true, f.Opponents[1].MemberNo,
                                                                        f.Opponents[2].MemberNo, &f.ShareCosts);
        const double memberCost = costs[0];
        const double visitorCost = costs[1];
        m_logon.setText(LogonItem::MemberFeeLabel, QStringLiteral("  Member Cost: ") + CurrencyText(memberCost));
        m_logon.setText(LogonItem::VisitorFeeLabel, QStringLiteral(" Visitor Cost: ") + CurrencyText(visitorCost));
        m_logon.setText(LogonItem::TotalFeeLabel,
                        QStringLiteral("   Total Cost: ") + CurrencyText(memberCost + visitorCost));
        for (LogonItem fee : {LogonItem::MemberFeeLabel, LogonItem::VisitorFeeLabel, LogonItem::TotalFeeLabel})
            m_logon.setVisible(fee, true);

        // What the member's sessions not yet charged will cost comes off the credit first; a
        // retimed session is priced anew in place of its row.
        const qint64 retimedRow = f.OptionMode == kChangeTimeMode && f.UsageBookmark.valid ? f.UsageBookmark.key : 0;
        // The row's key is left out of the committed sum only when a known row is being retimed;
        // otherwise 0 is passed.
        covered = creditCovers(memberCost + visitorCost, retimedRow);
    } catch (const UndefinedTariffPeriod &e) {
        // This session, or one of the member's sessions not yet charged, is at a period the club
        // has not defined: its price is not known.
        m_logon.WriteRefused(requestWhat(), e);
        m_logon.RefreshMainMenu(false);
        return false;
    }
    // Lack of credit shows its message and returns to the main menu, with nothing written.
    if (!covered) {
        m_logon.showMessage(kInsufficientCredit, true);
        m_logon.RefreshMainMenu(false);
        return false;
    }

    // Court, start and length are copied out of the flags before any write, because a failed write
    // may reset the flags.
    const int court = f.Court;
    const DateTime start = f.StartTime;
    const float minutes = f.Duration;
    if (f.OptionMode == kChangeTimeMode) {
        m_logon.Progress(QStringLiteral("Validate end of logon: change time+duration"));
        Dataset &usage = m_data.UsageTable();
        // If the row is no longer found, nothing is written, yet the label below still reports the
        // change.
        if (f.UsageBookmark.valid && usage.isActive() && usage.gotoBookmark(f.UsageBookmark)) {
            // Only a session that has not started yet takes a new time and length.
            bool started = false;
            try {
                WriteTransaction write(m_data.ADOConnection());
                // The status is read from the database inside the transaction rather than from the
                // cursor, so a session that another station has started is caught. A missing
                // status counts as not started.
                const std::optional<int> status = CurrentSessionStatus(m_data.ADOConnection(), f.UsageBookmark.key);
                started = status && !SessionNotStarted(*status);
                if (started) {
                    write.rollback();
                } else {
                    usage.edit();
                    usage.fieldByName(QStringLiteral("Date")).setAsDateTime(start);
                    usage.fieldByName(QStringLiteral("Minutes")).setAsDouble(double(minutes));
                    usage.fieldByName(QStringLiteral("End Date")).setAsDateTime(start.addMinutes(minutes));
                    usage.post();
                    write.commit();
                }
            } catch (const std::exception &e) {
                giveUp(usage);
                // After a failed write the session views are brought back in line before the
                // member is told.
                m_sessions.ResyncAfterRollback();
                m_logon.WriteRefused(QStringLiteral("The session time could not be changed"), e);
                for (LogonItem panel : {LogonItem::OpponentPINPanel, LogonItem::TimePanel})
                    m_logon.setVisible(panel, false);
                m_logon.RefreshMainMenu(false);
                return false;
            }
            if (started) {
                m_logon.showMessage(kSessionStarted, true);
                for (LogonItem panel : {LogonItem::OpponentPINPanel, LogonItem::TimePanel})
                    m_logon.setVisible(panel, false);
                m_logon.RefreshMainMenu(false);
                return false;
            }
        }
        m_logon.setText(LogonItem::OptionLabel, QStringLiteral("Time on ") + courtDescription(court)
                                                    + QStringLiteral(" changed ") + hhmm(start) + QStringLiteral(" to ")
                                                    + hhmm(start.addMinutes(minutes)));
    } else if (minutes > 0) {
        m_logon.Progress(QStringLiteral("Validate end of logon: add session"));
        TSessionRequest request;
        request.MemberNo = f.MemberNo;
        request.MemberName = f.MemberName;
        request.StartTime = start;
        request.Duration = minutes;
        request.Period = f.Period;
        for (std::size_t k = 0; k < 3; ++k)
            request.Opponents[k] = f.Opponents[k].MemberNo;
        request.ShareCosts = f.ShareCosts;
        request.BookingIndex = f.BookingIndex;
        // A booking index within BookingsToConfirm whose slot row is valid passes that booking's
        // court and slot-row key along in the request.
        if (f.BookingIndex >= 0 && f.BookingIndex < int(f.BookingsToConfirm.size())) {
            const TBookingToConfirm &booking = f.BookingsToConfirm[std::size_t(f.BookingIndex)];
            if (booking.BookFileRow.valid)
                request.Booking = TConfirmedSlot{booking.Court, booking.BookFileRow.key};
        }
        // Confirming a booking or writing a new session: told as done only once it is written.
        // What it was is taken first: a failed write may reset the flags.
        const QString what = requestWhat();
        try {
            // A false return is turned into a DatabaseError so that it takes the same refusal path
            // as a thrown error.
            if (!m_sessions.AddSession(court, start, minutes, request))
                throw DatabaseError(QStringLiteral("The session row was not written"));
        } catch (const std::exception &e) {
            m_logon.WriteRefused(what, e);
            for (LogonItem panel : {LogonItem::OpponentPINPanel, LogonItem::OptionsPanel, LogonItem::TimePanel})
                m_logon.setVisible(panel, false);
            m_logon.RefreshMainMenu(false);
            return false;
        }
    }

    // On success every request panel hides and the main menu is refreshed.
    for (LogonItem panel : {LogonItem::OpponentPINPanel, LogonItem::OptionsPanel, LogonItem::TimePanel})
        m_logon.setVisible(panel, false);
    m_logon.RefreshMainMenu(false);
    return true;
}

bool SessionRequest::ValidateExtraTime()
{
    if (m_logon.LogonCancelled)
        return true;
    const CommitOutcome::Awaited memberWaits(m_data.ADOConnection(), &m_logon.memberWait());
    TLogonFlags &f = m_logon.LogonFlags();
    m_logon.DisarmExit(LogonItem::ExtraTimeEdit);
    const QString text = m_logon.text(LogonItem::ExtraTimeEdit);
    // ValidDuration leaves the extra minutes in f.Duration, which the write below adds to the row.
    if (!ValidDuration(text)) {
        m_logon.showMessage(kInvalidExtraTime, false);
        m_logon.Progress(QStringLiteral("Extra time invalid: ") + text);
        m_logon.setText(LogonItem::ExtraTimeEdit, QString());
        m_logon.setVisible(LogonItem::ExtraTimePanel, true);
        m_logon.Offer(LogonItem::ExtraTimeEdit);
        m_logon.ArmExit(LogonItem::ExtraTimeEdit);
        f.ErrorSource = 6;
        return false;
    }

    m_logon.Progress(QStringLiteral("Extra time valid: ") + text);
    if (m_logon.view())
        m_logon.view()->setEnabled(LogonItem::ExtraTimeEdit, false);
    QString end;
    Dataset &usage = m_data.UsageTable();
    if (f.UsageBookmark.valid && usage.isActive() && usage.gotoBookmark(f.UsageBookmark)) {
        // The extra minutes are neither priced nor held against the credit here: the session is
        // charged for all its minutes when it ends.
        bool running = true;
        try {
            WriteTransaction write(m_data.ADOConnection());
            const std::optional<int> status = CurrentSessionStatus(m_data.ADOConnection(), f.UsageBookmark.key);
            // Only status Active is extended, and a missing status also lets the write go ahead.
            running = !status || *status == int(TSessionStatus::Active);
            if (!running) {
                write.rollback();
            } else {
                usage.edit();
                Field &endDate = usage.fieldByName(QStringLiteral("End Date"));
                Field &minutes = usage.fieldByName(QStringLiteral("Minutes"));
                // For example, an end of 11:00 and 60 minutes with 15 extra become 11:15 and 75
                // minutes.
                endDate.setAsDateTime(endDate.asDateTime().addMinutes(f.Duration));
                minutes.setAsDouble(minutes.asDouble() + double(f.Duration));
                usage.post();
                write.commit();
            }
        } catch (const std::exception &e) {
            giveUp(usage);
            m_sessions.ResyncAfterRollback();
            m_logon.WriteRefused(kExtendRefused, e);
            m_logon.setVisible(LogonItem::ExtraTimePanel, false);
            m_logon.RefreshMainMenu(false);
            return false;
        }
        if (!running) {
            m_logon.showMessage(kSessionNotRunning, true);
            m_logon.setVisible(LogonItem::ExtraTimePanel, false);
            m_logon.RefreshMainMenu(false);
            return false;
        }
        // The new end is read back from the cursor after the post, for the label.
        end = hhmm(usage.fieldByName(QStringLiteral("End Date")).asDateTime());
    }
    // A session that has gone since the menu found it is left alone; the label is still set.
    m_logon.setText(LogonItem::OptionLabel,
                    QStringLiteral("Session on ") + courtDescription(f.Court) + QStringLiteral(" extended to ") + end);
    m_logon.setVisible(LogonItem::OptionsPanel, false);
    m_logon.setVisible(LogonItem::ExtraTimePanel, false);
    m_logon.RefreshMainMenu(false);
    return true;
}

int SessionRequest::BookingDatePanelHeight(int days)
{
    // For example, 7 days give 7*17+100 = 219 and 21 days give 457; 22 days or more stay at 474.
    return days >= 22 ? 474 : days * 17 + 100;
}

int SessionRequest::UpdateBookingList()
{
    const DateTime today = m_station.clock().now().date();
    const int weekday = today.dayOfWeek();
    int days = 0;
    // Office log-ons use OfficeBook. A member uses his DaysBook<weekday> column, where -1 means
    // the station's DaysBook for that weekday; a missing record gives 0 days and an empty list.
    if (m_station.parameters.OfficeLogon) {
        days = m_station.parameters.OfficeBook;
    } else {
        const std::optional<QSqlRecord> member = m_logon.MemberRecord(m_logon.LogonFlags().MemberNo);
        days = member ? member->value(QStringLiteral("DaysBook") + QString::number(weekday)).toInt() : 0;
        if (days == -1)
            days = m_station.parameters.DaysBook[weekday];
    }
    QStringList dates;
    // The dates begin today, since i = 1 gives today; 3 days list today and the next two.
    for (int i = 1; i <= days; ++i) {
        const DateTime day = today.addDays(i - 1);
        dates << DayNames(day.dayOfWeek()) + QStringLiteral(" - ") + day.toShortDate();
    }
    m_logon.hooks().ShowBookingDates(dates, BookingDatePanelHeight(days));
    return days;
}
