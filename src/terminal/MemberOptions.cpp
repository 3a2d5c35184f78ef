/*
 * Builds the member's option list on the log-on window and carries out the row chosen.
 * SetupMemberOptions fills the list for a mode: the main menu, or a sub-menu for an active or
 * pending session, a court swap, cost sharing, a penalty or joining as an opponent.
 * ServiceMemberOption, reached through the hooks set by attach when the list is left, passes the
 * selected row to a serve function for the current OptionMode. Main-menu rows are identified
 * through m_kinds, which runs parallel to m_entries. Sub-menu rows are identified by position, and
 * the last row of every list terminates the log-on or goes back. Writes to CourtUsage and booking
 * slots run inside a WriteTransaction that first re-reads the session's stored status. A thrown
 * error resyncs the datasets, is reported through WriteRefused and rebuilds the main menu.
 */
#include "terminal/MemberOptions.h"

#include "courts/AutoCodeBit.h"
#include "courts/CourtSessions.h"
#include "courts/SessionCharging.h"
#include "courts/SessionRecord.h"
#include "courts/SessionRows.h"
#include "courts/SessionSlots.h"
#include "database/CommitOutcome.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "platform/RoundDecimal.h"
#include "terminal/CourtBooking.h"
#include "terminal/LogonController.h"
#include "terminal/SessionRequest.h"

#include <QScopeGuard>
#include <QSqlQuery>

const QString MemberOptions::kBackToMainMenu = QStringLiteral("Back to main menu");
const QString MemberOptions::kNotAvailable = QStringLiteral("Option NOT Available");
const QString MemberOptions::kCourtBusy =
    QStringLiteral("Court Busy: another session is active on this court - swap not possible");
const QString MemberOptions::kSlotTaken = QStringLiteral("The booking slot on this court is taken - session not moved");

namespace {

QString hhmm(DateTime t)
{
    // Formats only the time of day; the date part is dropped.
    return ShortTimeToStr(t.timeOfDay().days());
}

}  // namespace

MemberOptions::MemberOptions(LogonController &logon, Station &station, SData &data, CourtSessions &sessions)
    : m_logon(logon), m_station(station), m_data(data), m_sessions(sessions), m_status(logon, station, data),
      m_opponents(logon, station, data, [this](int mode) { SetupMemberOptions(mode); })
{
}

void MemberOptions::attach()
{
    LogonController::Hooks &h = m_logon.hooks();
    // Routes the controller's menu hooks here. Leaving the option list serves the chosen row, and
    // leaving the opponent PIN edit goes to m_opponents.
    h.SetupMemberOptions = [this](int mode) { SetupMemberOptions(mode); };
    h.ServiceMemberOption = [this] { ServiceMemberOption(); };
    h.ValidateOpponentPIN = [this] { m_opponents.ValidateOpponentPIN(); };
}

QString MemberOptions::courtDescription(int court) const
{
    // Courts are numbered from 1. A number outside the loaded courts gives an empty description,
    // so callers never index out of range.
    if (court < 1 || court > int(m_station.courts.size()))
        return QString();
    return m_station.courts[std::size_t(court - 1)].CourtDesc;
}

void MemberOptions::message(const QString &text, int seconds, bool logEvent)
{
    m_logon.showMessage(text, logEvent, seconds);
}

int MemberOptions::selectedIndex() const
{
    const LogonView *view = m_logon.view();
    const int row = view ? view->currentRow(LogonItem::MemberOptionsList) : -1;
    // A row outside the current list, or -1 when there is no view, counts as no choice.
    return row >= 0 && row < m_entries.size() ? row : -1;
}

void MemberOptions::keepMenu()
{
    // InputExit disarmed the list before serving it, so it is re-armed here. That way the next
    // exit serves the list again.
    m_logon.ArmExit(LogonItem::MemberOptionsList);
    m_logon.ShowMemberOptions();
}

bool MemberOptions::courtAccess(int court, int seconds)
{
    if (m_logon.request().CourtAccess(court))
        return true;
    message(QStringLiteral("Court Access Denied: you do not have access to this Court ") + QString::number(court)
                + QStringLiteral(" denied"),
            seconds, true);
    return false;
}

// Counts other active sessions (status 1) on the court that overlap [from, to); the session's own
// row is excluded by Id. Example: a session from 10:00 to 11:00 against 10:30–11:30 overlaps,
// because 11:00 > 10:30 and 10:00 < 11:30. A request starting at 11:00 exactly does not overlap.
bool MemberOptions::courtBusy(int court, qint64 ownRow, DateTime from, DateTime to)
{
    QSqlQuery query(m_data.ADOConnection());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Court\" = ? AND \"Active\" = 1 "
                                 "AND \"Id\" <> ? AND \"End Date\" > ? AND \"Date\" < ?"));
    query.addBindValue(court);
    query.addBindValue(ownRow);
    query.addBindValue(from.days());
    query.addBindValue(to.days());
    // A court that cannot be checked counts as busy: nothing is moved onto it.
    if (!query.exec() || !query.next())
        return true;
    return query.value(0).toInt() > 0;
}

// --- building a menu ---------------------------------------------------------------------------

void MemberOptions::SetupMemberOptions(int mode)
{
    TLogonFlags &f = m_logon.LogonFlags();
    const TParameters &p = m_station.parameters;
    // Taking the smaller of the parameter and the loaded courts keeps court indexes within
    // m_station.courts.
    const int courts = std::min(p.NoOfCourts, int(m_station.courts.size()));
    // Detached so that filling the list and selecting row 0 are not taken as the member's moves.
    m_logon.AttachOptionsKeyUp(false);
    m_entries.clear();
    m_kinds.clear();

    if (mode == 0) {
        m_logon.SetupOtherEdits();
        // Only datasets in browse state are refreshed, so a dataset in the middle of an edit keeps
        // it.
        for (Dataset *set : {&m_data.UsageTable(), &m_data.PlayerUsageTable(), &m_data.PlayerEventTable(),
                             &m_data.PlayerLightsAccountTable(), &m_data.PlayerInternetLogTable()})
            if (set->isActive() && set->state() == Dataset::State::Browse)
                set->refreshTable();
        m_status.GetMemberStatus();
        const std::optional<QSqlRecord> member = m_logon.MemberRecord(f.MemberNo);
        if (member)
            m_logon.RefreshMemberPanels(*member);

        // Keeps m_kinds parallel to m_entries. Court rows come first, so a court row's index plus
        // 1 is its court. Confirm rows follow, at index minus courts.
        auto add = [this](Entry kind, const QString &text) {
            m_kinds.push_back(kind);
            m_entries << text;
        };
        for (int c = 1; c <= courts; ++c)
            add(Entry::Court, QStringLiteral("Courts Lights - ") + courtDescription(c));
        for (const TBookingToConfirm &b : f.BookingsToConfirm)
            add(Entry::Confirm, QStringLiteral("Confirm Booking - ") + courtDescription(b.Court)
                                    + QStringLiteral(" at ") + hhmm(b.Start));
        add(Entry::Booking, QStringLiteral("Make or cancel court booking"));
        add(Entry::Account, QStringLiteral("View light account transactions"));
        add(Entry::Future, QStringLiteral("Display future bookings"));
        // The offers are recomputed at each build. Without a member record, payment and penalty
        // are not offered.
        f.OfferOpponentLogon = p.OpponentLogon;
        f.OfferPayment = member && member->value(QStringLiteral("Operator")).toBool();
        f.OfferPenalty = member && member->value(QStringLiteral("Monitor")).toBool();
        f.OfferPINChange = p.UserPin;
        if (f.OfferOpponentLogon)
            add(Entry::OpponentLogon, QStringLiteral("Logon as an opponent"));
        if (f.OfferPayment)
            add(Entry::Payment, QStringLiteral("Capture payment from member"));
        if (f.OfferPenalty)
            add(Entry::Penalty, QStringLiteral("Impose a penalty/block a member"));
        if (f.OfferPINChange)
            add(Entry::PINChange, QStringLiteral("Change PIN code"));
        add(Entry::Terminate, QStringLiteral("Terminate logon"));

        // The main menu refills the request inputs with now, GameTime and no opponent PIN, so each
        // new request starts from these.
        m_logon.setText(LogonItem::StartTimeEdit, hhmm(m_station.clock().now()));
        m_logon.setText(LogonItem::DurationEdit, QString::number(p.GameTime));
        m_logon.setText(LogonItem::OpponentPINEdit, QString());
        m_logon.LogonReset(false);
    } else {
        // The serve functions rely on these rows' positions. For example, in serveActiveSession 0
        // terminates, 1 extends, and any other row swaps.
        switch (mode) {
        case kActiveSession:
            m_entries << QStringLiteral("Terminate current session") << QStringLiteral("Extend current session")
                      << QStringLiteral("Swap to another court");
            break;
        case kPendingSession:
            m_entries << QStringLiteral("Cancel pending session") << QStringLiteral("Change starting time and duration")
                      << QStringLiteral("Swap to another court");
            break;
        case kSwapActive:
            // Rows are in court order, so ServiceMemberOption passes index + 1 as the court.
            for (int c = 1; c <= courts; ++c)
                m_entries << QStringLiteral("Swap to Court - ") + courtDescription(c);
            break;
        case kSharing:
            m_entries << QStringLiteral("Share costs for with opponent")
                      << QStringLiteral("DO NOT share costs with opponent");
            break;
        case kPenalty:
            // When the hook is wired it decides the courts. Otherwise only courts with a member on
            // them are listed.
            if (m_hooks.PenaltyCourts.wired()) {
                for (const int c : m_hooks.PenaltyCourts())
                    m_entries << QStringLiteral("Impose Penalty/Block Member on ") + courtDescription(c);
                break;
            }
            for (int c = 1; c <= courts; ++c)
                if (m_station.courts[std::size_t(c - 1)].MemberNo != 0)
                    m_entries << QStringLiteral("Impose Penalty/Block Member on ") + courtDescription(c);
            break;
        case kJoin:
            m_opponents.GetActiveStatus();
            for (const TActiveStatus &s : f.JoinableSessions)
                m_entries << courtDescription(s.Court) + QStringLiteral("  ") + s.Name + QStringLiteral(" from ")
                                 + s.Start + QStringLiteral(" to ") + s.End;
            break;
        default:
            break;
        }
        m_entries << kBackToMainMenu;
    }

    // MenuLevel follows the mode, so Esc in any sub-menu returns to the main menu. Example: 4
    // courts, one booking to confirm and no optional rows give 9 rows, so LastOptionIndex is 8.
    f.OptionMode = mode;
    f.MenuLevel = mode;
    f.LastOptionIndex = int(m_entries.size()) - 1;

    LogonView *view = m_logon.view();
    if (view) {
        view->setLines(LogonItem::MemberStatusListBox, m_status.StatusLines());
        view->setLines(LogonItem::MemberOptionsList, m_entries);
    }
    m_logon.ArmExit(LogonItem::MemberOptionsList);
    m_logon.ShowMemberOptions();
    if (view) {
        // Pending events, including the release of the key that chose a row, are handled while the
        // key-up handler is still detached.
        view->processMessages();
        view->setCurrentRow(LogonItem::MemberOptionsList, 0);
    }
    f.OptionMoves = 0;
    m_logon.AttachOptionsKeyUp(true);
}

// --- serving a choice --------------------------------------------------------------------------

void MemberOptions::ServiceMemberOption()
{
    // Nobody logged on: the menu serves nobody.
    if (m_logon.LogonCancelled || m_logon.LogonFlags().MemberNo <= 0)
        return;
    // The release of the key that chose the entry is no move in the list: it is taken now, while
    // the list's key-up handler is detached.
    m_logon.AttachOptionsKeyUp(false);
    // Re-attaches the key-up handler on every return path below.
    const auto attached = qScopeGuard([this] { m_logon.AttachOptionsKeyUp(true); });
    if (m_logon.view())
        m_logon.view()->processMessages();
    // Processing the messages may have run an Esc that cancelled the log-on.
    if (m_logon.LogonCancelled)
        return;
    if (m_station.UserInterfaceLocked) {
        keepMenu();
        return;
    }
    // The member waits on what the choice writes: a commit that gets no answer is found out first.
    const CommitOutcome::Awaited memberWaits(m_data.ADOConnection(), &m_logon.memberWait());
    TLogonFlags &f = m_logon.LogonFlags();
    const int index = selectedIndex();
    if (index < 0) {
        keepMenu();
        return;
    }
    const QString text = m_entries.at(index);

    // The last row terminates the log-on from the main menu and returns to the main menu from a
    // sub-menu.
    if (index == f.LastOptionIndex) {
        if (f.OptionMode == 0) {
            // The log-off is written for the member who logged off: the reset forgets him.
            const int memberNo = f.MemberNo;
            const QString name = f.MemberName;
            m_logon.TerminateLogon(true, LogonController::kTerminateDelay);
            m_logon.MemberEvent(memberNo, name, QStringLiteral("Log off via terminate option"), 0);
        } else {
            m_logon.RefreshMainMenu(true);
        }
        return;
    }

    m_logon.Progress(QStringLiteral("Service option: ") + QString::number(index) + QStringLiteral(" [") + text
                     + QStringLiteral("] Mode: ") + QString::number(f.OptionMode));
    switch (f.OptionMode) {
    case 0:
        serveMainMenu(index, text);
        break;
    case kActiveSession:
        serveActiveSession(index);
        break;
    case kPendingSession:
        servePendingSession(index);
        break;
    case kSwapActive:
        // Row 0 of the swap list is court 1.
        serveSwap(index + 1, false);
        break;
    case kSwapPending:
        serveSwap(index + 1, true);
        break;
    case kSharing:
        serveSharing(index);
        break;
    case kPenalty:
        m_hooks.ImposePenalty(index);
        SetupMemberOptions(0);
        break;
    case kJoin: {
        // A place above 0 is the opponent slot taken. After an error, place stays 0 and no message
        // is shown; either way the main menu is rebuilt.
        int place = 0;
        try {
            place = m_opponents.OpponentLogon(index);
        } catch (const std::exception &e) {
            m_sessions.ResyncAfterRollback({&m_data.UsageTable()});
            m_logon.WriteRefused(QStringLiteral("The session could not be joined"), e);
        }
        if (place > 0)
            message(QStringLiteral("OPPONENT ") + QString::number(place) + QLatin1Char('\n')
                        + QStringLiteral("Logged as opponent - ") + text,
                    LogonController::kMessageSeconds, true);
        SetupMemberOptions(0);
        break;
    }
    default:
        keepMenu();
        break;
    }
}

void MemberOptions::serveMainMenu(int index, const QString &)
{
    TLogonFlags &f = m_logon.LogonFlags();
    const TParameters &p = m_station.parameters;
    const int courts = std::min(p.NoOfCourts, int(m_station.courts.size()));
    const Entry kind = m_kinds.at(std::size_t(index));

    // With restricted access, only the light account can be viewed. Any other row shows "not
    // available" and rebuilds the menu.
    if (f.RestrictedAccess && kind != Entry::Account) {
        m_logon.setText(LogonItem::OptionLabel, kNotAvailable);
        SetupMemberOptions(0);
        return;
    }
    m_logon.setText(LogonItem::OptionLabel, QString());

    switch (kind) {
    case Entry::Court: {
        const int court = index + 1;
        // A MenuLevel above 0 lets Esc return from the inputs that follow to the main menu.
        f.MenuLevel = courts;
        if (!courtAccess(court, LogonController::kMessageSeconds)) {
            SetupMemberOptions(0);
            return;
        }
        const TCourts &c = m_station.courts[std::size_t(court - 1)];
        f.Court = court;
        f.OpponentsRequired = c.NoOfOpponents;
        m_opponents.SetOpponentLabel(1);
        m_logon.setText(LogonItem::OptionLabel, c.CourtDesc);
        Dataset &usage = m_data.UsageTable();
        // Statuses are searched in order: active (1), pending (0), confirmed (4). The first row
        // found is bookmarked for the sub-menu. A confirmed session gets the pending menu.
        const struct {
            int status;
            const char *text;
            int mode;
        } kinds[] = {{1, "Active Session: You are active on ", kActiveSession},
                     {0, "Pending Session: You have a pending session on ", kPendingSession},
                     {4, "Confirmed Session: You have a confirmed session on ", kPendingSession}};
        for (const auto &k : kinds) {
            if (usage.isActive()
                && usage.locate({QStringLiteral("Mem_No"), QStringLiteral("Court"), QStringLiteral("Active")},
                                {f.MemberNo, court, k.status})) {
                f.UsageBookmark = usage.bookmark();
                m_logon.showInformation(QString::fromLatin1(k.text) + c.CourtDesc + QStringLiteral(" from ")
                                            + hhmm(usage.fieldByName(QStringLiteral("Date")).asDateTime())
                                            + QStringLiteral(" to ")
                                            + hhmm(usage.fieldByName(QStringLiteral("End Date")).asDateTime())
                                            + QStringLiteral(". Select an option below"),
                                        30);
                SetupMemberOptions(k.mode);
                return;
            }
        }
        // A new session: its start time and length are asked.
        m_logon.setVisible(LogonItem::TimePanel, true);
        m_logon.setText(LogonItem::DurationEdit, QString::number(c.DefaultDuration));
        m_logon.Offer(LogonItem::StartTimeEdit);
        // Armed so that leaving the start time runs ValidateStartTime.
        m_logon.ArmExit(LogonItem::StartTimeEdit);
        m_logon.CloseMemberOptions();
        return;
    }
    case Entry::Confirm: {
        // Confirm rows follow the court rows. Example: with 4 courts, index 5 is
        // BookingsToConfirm[1].
        const int j = index - courts;
        const TBookingToConfirm booking = f.BookingsToConfirm.at(std::size_t(j));
        // A booking on a court beyond the listed courts keeps the menu unchanged.
        if (booking.Court < 1 || booking.Court > courts) {
            keepMenu();
            return;
        }
        const TCourts &c = m_station.courts[std::size_t(booking.Court - 1)];
        f.MenuLevel = courts;
        f.BookingIndex = j;
        f.Court = booking.Court;
        f.StartTime = booking.Start;
        f.Duration = float(c.DefaultDuration);
        f.OpponentsRequired = c.NoOfOpponents;
        m_opponents.SetOpponentLabel(1);
        m_logon.setText(LogonItem::StartTimeEdit, hhmm(booking.Start));
        m_logon.setText(LogonItem::DurationEdit, QString::number(c.DefaultDuration));
        m_logon.setText(LogonItem::OptionLabel, QStringLiteral("Confirmed ") + c.CourtDesc);
        // The start and length come from the booking, so no input is asked and the request goes
        // straight on to validation.
        m_logon.request().ValidateDuration();
        return;
    }
    case Entry::Booking: {
        const int days = m_logon.request().UpdateBookingList();
        keepMenu();
        m_hooks.ShowCourtBookingForm(days == 1);
        return;
    }
    case Entry::Account: {
        Dataset &ledger = m_data.PlayerLightsAccountTable();
        if (ledger.isActive()) {
            // The ledger is filtered to the member and put on its last row before the account form
            // opens.
            ledger.setFilter(FilterExpr::eq(QStringLiteral("Mem_No"), f.MemberNo));
            ledger.setFiltered(true);
            ledger.last();
        }
        keepMenu();
        m_hooks.ShowPlayerAccountForm();
        return;
    }
    case Entry::Future:
        m_status.GetFutureStatus();
        keepMenu();
        return;
    case Entry::OpponentLogon:
        SetupMemberOptions(kJoin);
        // SetupMemberOptions(kJoin) filled JoinableSessions. If it is empty, the member is told
        // and returned to the main menu.
        if (!f.JoinableSessions.empty()) {
            m_logon.showInformation(QStringLiteral("Select a session below to logon as an opponent..."), 30);
        } else {
            message(QStringLiteral("There are no active sessions waiting for an opponent ..."), 5, true);
            SetupMemberOptions(0);
        }
        return;
    case Entry::Payment:
        m_logon.setVisible(LogonItem::PaymentPanel, true);
        m_logon.Offer(LogonItem::PaymentEdit);
        m_logon.ArmExit(LogonItem::PaymentEdit);
        m_logon.CloseMemberOptions();
        return;
    case Entry::Penalty:
        SetupMemberOptions(kPenalty);
        return;
    case Entry::PINChange:
        m_logon.setVisible(LogonItem::NewPINCodePanel, true);
        m_logon.Offer(LogonItem::NewPINCodeEdit);
        m_logon.setText(LogonItem::NewPINCodeLabel, QStringLiteral("Enter NEW PIN Code:"));
        m_hooks.BeginNewPINCode();
        m_logon.ArmExit(LogonItem::NewPINCodeEdit);
        m_logon.CloseMemberOptions();
        return;
    case Entry::Terminate:
        // Never reached: this row is the last one, handled in ServiceMemberOption.
        return;  // served as the last entry
    }
}

void MemberOptions::serveActiveSession(int index)
{
    TLogonFlags &f = m_logon.LogonFlags();
    m_logon.hideMessage();
    switch (index) {
    case 0: {
        Dataset &usage = m_data.UsageTable();
        // The session is ended only if its bookmarked row is still found. The status is re-read
        // inside the transaction, so a session that has already stopped is refused.
        if (f.UsageBookmark.valid && usage.isActive() && usage.gotoBookmark(f.UsageBookmark)) {
            try {
                WriteTransaction write(m_data.ADOConnection());
                if (!statusHolds(usage.bookmark().key, false)) {
                    write.rollback();
                    refuseChanged(false);
                    return;
                }
                usage.edit();
                // The session is ended by setting its End Date to now.
                usage.fieldByName(QStringLiteral("End Date")).setAsDateTime(m_station.clock().now());
                usage.post();
                write.commit();
            } catch (const std::exception &e) {
                m_sessions.ResyncAfterRollback({&usage});
                m_logon.WriteRefused(QStringLiteral("The session could not be terminated"), e);
                SetupMemberOptions(0);
                return;
            }
        }
        m_logon.setVisible(LogonItem::OptionsPanel, false);
        m_logon.setText(LogonItem::OptionLabel, QStringLiteral("Session on ") + courtDescription(f.Court)
                                                    + QStringLiteral(" has been terminated"));
        m_logon.RefreshMainMenu(false);
        return;
    }
    case 1:
        m_logon.ArmExit(LogonItem::ExtraTimeEdit);
        m_logon.setVisible(LogonItem::ExtraTimePanel, true);
        m_logon.Offer(LogonItem::ExtraTimeEdit);
        m_logon.CloseMemberOptions();
        return;
    default:
        SetupMemberOptions(kSwapActive);
        return;
    }
}

void MemberOptions::servePendingSession(int index)
{
    TLogonFlags &f = m_logon.LogonFlags();
    m_logon.hideMessage();
    Dataset &usage = m_data.UsageTable();
    // haveRow leaves the usage table on the session's row, whose key the checks below use.
    const bool haveRow = f.UsageBookmark.valid && usage.isActive() && usage.gotoBookmark(f.UsageBookmark);
    switch (index) {
    case 0: {
        // cancelPending has already told the member and rebuilt the menu when it refuses.
        if (haveRow && !cancelPending(usage))
            return;
        m_logon.setVisible(LogonItem::OptionsPanel, false);
        m_logon.setText(LogonItem::OptionLabel, QStringLiteral("Pending session has been cancelled ..."));
        m_logon.RefreshMainMenu(false);
        return;
    }
    case 1:
        // A session that has started in the meantime is refused before its time can be changed.
        if (haveRow && !stillStatus(usage.bookmark().key, true))
            return;
        f.OptionMode = kChangeTime;
        if (haveRow) {
            m_logon.setText(LogonItem::StartTimeEdit, hhmm(usage.fieldByName(QStringLiteral("Date")).asDateTime()));
            m_logon.setText(LogonItem::DurationEdit,
                            QString::number(usage.fieldByName(QStringLiteral("Minutes")).asDouble()));
        }
        m_logon.setVisible(LogonItem::TimePanel, true);
        m_logon.Offer(LogonItem::StartTimeEdit);
        m_logon.ArmExit(LogonItem::StartTimeEdit);
        m_logon.CloseMemberOptions();
        return;
    default:
        SetupMemberOptions(kSwapActive);
        // The swap list is shared with running sessions. Switching the mode afterwards makes
        // ServiceMemberOption call serveSwap as pending.
        f.OptionMode = kSwapPending;
        return;
    }
}

bool MemberOptions::statusHolds(qint64 rowId, bool pending)
{
    const std::optional<int> status = CurrentSessionStatus(m_data.ADOConnection(), rowId);
    // A row that has gone is left to the write, which finds it gone.
    return !status || (pending ? SessionNotStarted(*status) : *status == int(TSessionStatus::Active));
}

void MemberOptions::refuseChanged(bool pending)
{
    // The message depends on the status that was expected.
    message(pending ? SessionRequest::kSessionStarted : SessionRequest::kSessionNotRunning,
            LogonController::kMessageSeconds, true);
    SetupMemberOptions(0);
}

bool MemberOptions::stillStatus(qint64 rowId, bool pending)
{
    if (statusHolds(rowId, pending))
        return true;
    refuseChanged(pending);
    return false;
}

bool MemberOptions::cancelPending(Dataset &usage)
{
    TLogonFlags &f = m_logon.LogonFlags();
    const QSqlDatabase db = m_data.ADOConnection();
    const qint64 rowId = usage.bookmark().key;
    const DateTime now = m_station.clock().now();
    const TParameters &p = m_station.parameters;
    QStringList cancelled;
    bool feesPosted = false;
    try {
        WriteTransaction write(db);
        const std::optional<int> status = CurrentSessionStatus(db, rowId);
        // Only a stored status that has started refuses. A missing row lets the edit go on.
        if (status && !SessionNotStarted(*status)) {
            write.rollback();
            refuseChanged(true);
            return false;
        }
        usage.gotoBookmark(f.UsageBookmark);
        usage.edit();  // the row as stored now
        const int active = usage.fieldByName(QStringLiteral("Active")).asInt();
        const int court = usage.fieldByName(QStringLiteral("Court")).asInt();
        const DateTime start = usage.fieldByName(QStringLiteral("Date")).asDateTime();
        const DateTime end = usage.fieldByName(QStringLiteral("End Date")).asDateTime();

        // A walk-in's slot marks are freed with it. A booking confirmed at the terminal is
        // cancelled as the booking window cancels it: not within CANCELTIME hours of its start,
        // and with its cancellation fee.
        std::vector<BookFileRow> marks;
        std::vector<BookFileRow> bookings;
        // A walk-in holds TerminalSession marks, and a confirmed booking holds ConfirmedAtTerminal
        // slots.
        if (active == int(TSessionStatus::Pending))
            marks = SessionSlots::Held(db, m_station, court, f.MemberNo, start, end, TAutoCodeBit::TerminalSession);
        if (active == int(TSessionStatus::ConfirmedBooking)) {
            bookings =
                SessionSlots::Held(db, m_station, court, f.MemberNo, start, end, TAutoCodeBit::ConfirmedAtTerminal);
            // Example: CancelTime 2, now 09:30, start 11:00. 09:30 plus 120 minutes is 11:30,
            // which is later than 11:00, so the cancellation is refused. This applies only when
            // slots were found.
            if (!bookings.empty() && now.addMinutes(double(p.CancelTime) * 60.0) > start) {
                // Leaves edit state before the rollback so the dataset is back in browse.
                usage.cancel();
                write.rollback();
                message(CourtBooking::MessageText(BookingMessage::TooLateToCancel, QString(), p.CancelTime),
                        LogonController::kMessageSeconds, true);
                SetupMemberOptions(0);
                return false;
            }
        }
        usage.fieldByName(QStringLiteral("Active")).setAsInt(int(TSessionStatus::Cancelled));
        usage.post();
        for (const BookFileRow &mark : marks)
            SessionSlots::Write(db, mark, court, 0, QString(),
                                WithAutoCodeBit(mark.AutoCode[court], TAutoCodeBit::TerminalSession, false));
        for (const BookFileRow &booking : bookings) {
            // A slot that could not be written is skipped, so no fee is charged for it.
            if (!SessionSlots::Write(db, booking, court, 0, QString(), 0))
                continue;
            // A slot restricted since it was booked has no fee; one at an undefined period has
            // none either and refuses the cancellation (the tariff throws).
            const int period = booking.BookCode[court];
            const double fee = period < 1 ? 0.0 : SingleValue(m_station.courts[std::size_t(court - 1)].Cancel[period]);
            if (!m_logon.request().charging().PostCharges(f.MemberNo, court, -fee, CourtBooking::kCancellationFeeType,
                                                          period, QStringLiteral("System"), true, now))
                throw DatabaseError(QStringLiteral("The cancellation fee was not posted"));
            feesPosted = true;
            cancelled << QStringLiteral("Booking cancelled: Court ") + QString::number(court) + u' '
                             + DateTimeText(booking.StartOn(court, p.MultiSOT));
        }
        if (!marks.empty() || !bookings.empty())
            m_sessions.SlotsChanged();
        write.commit();
        if (!marks.empty() || !bookings.empty())
            m_sessions.RefreshSlotViews();
    } catch (const std::exception &e) {
        m_sessions.ResyncAfterRollback({&usage, &m_data.BookFileTable()});
        m_logon.WriteRefused(QStringLiteral("The session could not be cancelled"), e);
        SetupMemberOptions(0);
        return false;
    }
    // Events and view refreshes happen only after the commit, so nothing is logged for a rollback.
    for (const QString &text : cancelled)
        m_logon.MemberEvent(f.MemberNo, f.MemberName, text, 0);
    if (feesPosted)
        m_logon.request().charging().RefreshMemberViews();
    return true;
}

void MemberOptions::serveSwap(int court, bool pending)
{
    TLogonFlags &f = m_logon.LogonFlags();
    m_logon.setText(LogonItem::OptionLabel, QString());
    if (!courtAccess(court, 2)) {
        SetupMemberOptions(0);
        return;
    }
    const DateTime now = m_station.clock().now();
    Dataset &usage = m_data.UsageTable();
    const bool haveRow = f.UsageBookmark.valid && usage.isActive() && usage.gotoBookmark(f.UsageBookmark);
    if (pending && haveRow) {
        f.StartTime = usage.fieldByName(QStringLiteral("Date")).asDateTime();
        f.Duration = float(usage.fieldByName(QStringLiteral("Minutes")).asDouble());
    }
    // A running session moves from now until its stored end, which moveRunning returns in until. A
    // pending session keeps its stored start and length.
    DateTime from = pending ? f.StartTime : now;
    DateTime until = pending ? f.StartTime.addMinutes(f.Duration) : DateTime();

    if (haveRow) {
        try {
            const bool moved = pending ? moveWaiting(court, from, until) : moveRunning(court, now, until);
            if (!moved)
                return;  // refused: the member has been told and is back in the main menu
        } catch (const std::exception &e) {
            m_sessions.ResyncAfterRollback({&usage, &m_data.BookFileTable()});
            m_logon.WriteRefused(QStringLiteral("The session could not be swapped to Court ") + QString::number(court),
                                 e);
            SetupMemberOptions(0);
            return;
        }
    }

    m_logon.setText(LogonItem::OptionLabel, QStringLiteral("Swapped to Court ") + QString::number(court)
                                                + QStringLiteral(" from ") + hhmm(from) + QStringLiteral(" to ")
                                                + hhmm(until));
    m_logon.setVisible(LogonItem::OptionsPanel, false);
    m_logon.setVisible(LogonItem::TimePanel, false);
    // A running swap returns to the main menu.
    if (!pending)
        m_logon.RefreshMainMenu(false);
    // A moved pending session leaves the list hidden: Esc or CLR go back to the main menu.
}

// Leaves edit state, rolls back, tells the member and rebuilds the main menu. It returns false so
// the move functions can return its result directly.
bool MemberOptions::refuseMove(const QString &text, Dataset &usage, WriteTransaction &write)
{
    if (usage.state() != Dataset::State::Browse)
        usage.cancel();
    write.rollback();
    message(text, LogonController::kMessageSeconds, true);
    SetupMemberOptions(0);
    return false;
}

bool MemberOptions::editForMove(WriteTransaction &write, qint64 rowId, bool pending)
{
    // The stored status is re-checked inside the transaction before the row is edited.
    if (!statusHolds(rowId, pending)) {
        write.rollback();
        refuseChanged(pending);
        return false;
    }
    Dataset &usage = m_data.UsageTable();
    usage.gotoBookmark(m_logon.LogonFlags().UsageBookmark);
    usage.edit();  // the row as stored now
    return true;
}

// Ends the old row now and writes a new Active row on the new court until the old end. Example:
// end 11:00, now 10:20. The old row ends at 10:20, and the new one runs 10:20–11:00 with 40
// minutes. A failed write throws, and serveSwap's catch rolls back.
bool MemberOptions::moveRunning(int court, DateTime now, DateTime &until)
{
    Dataset &usage = m_data.UsageTable();
    const qint64 rowId = usage.bookmark().key;
    WriteTransaction write(m_data.ADOConnection());
    if (!editForMove(write, rowId, false))
        return false;
    const DateTime end = usage.fieldByName(QStringLiteral("End Date")).asDateTime();
    if (courtBusy(court, rowId, now, end))
        return refuseMove(kCourtBusy, usage, write);

    // The session goes on at once on the new court with the minutes it has left.
    TLogRecord rec;
    rec.EndDate = end;
    rec.Minutes = float(DateTime::minutesBetween(now, end));
    rec.MemNo = usage.fieldByName(QStringLiteral("Mem_No")).asInt();
    rec.Name = usage.fieldByName(QStringLiteral("Name")).asString();
    rec.Period = usage.fieldByName(QStringLiteral("Period")).asInt();
    rec.Split = usage.fieldByName(QStringLiteral("Split")).asBool();
    rec.Visitor1 = usage.fieldByName(QStringLiteral("Visitor")).asInt();
    rec.Visitor2 = usage.fieldByName(QStringLiteral("Visitor2")).asInt();
    rec.Visitor3 = usage.fieldByName(QStringLiteral("Visitor3")).asInt();
    rec.Auto = usage.fieldByName(QStringLiteral("Auto")).asBool();
    rec.Court = court;
    rec.Date = now;
    rec.Active = int(TSessionStatus::Active);
    usage.fieldByName(QStringLiteral("End Date")).setAsDateTime(now);
    usage.post();
    if (!m_sessions.AddLogRecord(rec))
        throw DatabaseError(QStringLiteral("The session on the new court was not written"));
    write.commit();
    until = end;
    return true;
}

bool MemberOptions::moveWaiting(int court, DateTime &from, DateTime &until)
{
    TLogonFlags &f = m_logon.LogonFlags();
    Dataset &usage = m_data.UsageTable();
    const QSqlDatabase db = m_data.ADOConnection();
    const qint64 rowId = usage.bookmark().key;
    WriteTransaction write(db);
    if (!editForMove(write, rowId, true))
        return false;
    const int oldCourt = usage.fieldByName(QStringLiteral("Court")).asInt();
    const int active = usage.fieldByName(QStringLiteral("Active")).asInt();
    f.StartTime = usage.fieldByName(QStringLiteral("Date")).asDateTime();
    f.Duration = float(usage.fieldByName(QStringLiteral("Minutes")).asDouble());
    from = f.StartTime;
    until = f.StartTime.addMinutes(f.Duration);
    // Moving to the same court changes nothing; the label is still shown.
    if (court == oldCourt) {
        usage.cancel();
        write.rollback();
        return true;
    }
    if (courtBusy(court, rowId, from, until))
        return refuseMove(kCourtBusy, usage, write);

    // The booking slots the session holds move with it, as the database holds them now.
    const TAutoCodeBit bit = active == int(TSessionStatus::ConfirmedBooking) ? TAutoCodeBit::ConfirmedAtTerminal
                                                                             : TAutoCodeBit::TerminalSession;
    const std::vector<BookFileRow> held = SessionSlots::Held(db, m_station, oldCourt, f.MemberNo, from, until, bit);
    // For a confirmed booking, any held slot taken on the new court refuses the whole move.
    if (bit == TAutoCodeBit::ConfirmedAtTerminal)
        for (const BookFileRow &row : held)
            if (row.PlayerNo[court] != 0)
                return refuseMove(kSlotTaken, usage, write);
    for (const BookFileRow &row : held) {
        // A slot moves to the new court only where that court is free. The old court is cleared
        // fully for a booking, but only the TerminalSession bit is cleared for a walk-in.
        if (row.PlayerNo[court] == 0)
            SessionSlots::Write(db, row, court, row.PlayerNo[oldCourt], row.PlayName[oldCourt], row.AutoCode[oldCourt]);
        SessionSlots::Write(db, row, oldCourt, 0, QString(),
                            bit == TAutoCodeBit::ConfirmedAtTerminal
                                ? 0
                                : WithAutoCodeBit(row.AutoCode[oldCourt], bit, false));
    }
    if (!held.empty())
        m_sessions.SlotsChanged();
    // The row's court changes after its slots, within the same transaction.
    usage.fieldByName(QStringLiteral("Court")).setAsInt(court);
    usage.post();
    write.commit();
    if (!held.empty())
        m_sessions.RefreshSlotViews();
    return true;
}

void MemberOptions::serveSharing(int index)
{
    TLogonFlags &f = m_logon.LogonFlags();
    // Row 0 shares the costs and row 1 does not. The choice is appended to the option label, and
    // the end of the log-on is then validated.
    f.ShareCosts = index == 0;
    m_logon.setText(LogonItem::OptionLabel,
                    m_logon.text(LogonItem::OptionLabel)
                        + (f.ShareCosts ? QStringLiteral(" Shared ") : QStringLiteral(" NOT Shared ")));
    m_logon.CloseMemberOptions();
    m_logon.Offer(LogonItem::DummyEdit);
    m_logon.request().ValidateEndOfLogon();
}
