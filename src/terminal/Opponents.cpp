/*
 * Runs the opponent side of a terminal log-on. Each typed opponent PIN is checked against the
 * member register and has one of three results: it fills the next opponent place, it counts as a
 * wrong entry, or, when left empty, the place goes to a visitor unless the tariff period forbids
 * that. Progress lives in the log-on flags. OpponentIndex names the place being asked for and
 * grows by one for each place accepted or skipped; once it passes OpponentsRequired, finish either
 * applies sharing or opens the sharing menu, or calls the session request's ValidateEndOfLogon.
 * GetActiveStatus and OpponentLogon form a second path: the first lists recent sessions with a
 * free place, the second writes the member into one chosen from that list, checking the row again
 * inside a write transaction.
 */
#include "terminal/Opponents.h"

#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/WriteTransaction.h"
#include "terminal/LogonController.h"
#include "terminal/SessionRequest.h"

#include <algorithm>
#include <cmath>

const QString Opponents::kSamePIN =
    QStringLiteral("PIN code for opponent cannot be same as member or another opponent");
const QString Opponents::kInvalidPIN = QStringLiteral("Invalid PIN code for opponent - retry");
const QString Opponents::kVisitorNotAllowed =
    QStringLiteral("A valid Opponent PIN Code must be entered for this period");

namespace {

// Column names of the three opponent places in a session row, indexed by place minus one, so place
// 1 is "Visitor".
const char *const kPlaceFields[3] = {"Visitor", "Visitor2", "Visitor3"};

// Time of day of t as short text, used for the start and end shown in the joinable-session list.
QString hhmm(DateTime t)
{
    return ShortTimeToStr(t.timeOfDay().days());
}

// The opponent places a court offers: its "No Of Opponents", 1 to 3.
int placesOf(const Station &station, int court)
{
    // A court number outside the station's court list offers no places, so freePlaceFor returns 0
    // for its rows. A stored value of 0 counts as 1 and a value of 5 counts as 3.
    if (court < 1 || court > int(station.courts.size()))
        return 0;
    return std::clamp(station.courts[std::size_t(court - 1)].NoOfOpponents, 1, 3);
}

// Whether a session row (its status and places) is open to the member as an opponent, and the
// first free place within the court's places (1 to 3; 0 none).
int freePlaceFor(const Dataset &row, const Station &station, int memberNo)
{
    // Only the status values 0, 1, 3 and 4 let a row be joined; any other status yields no place.
    const int active = row.fieldByName(QStringLiteral("Active")).asInt();
    if (active != 0 && active != 1 && active != 3 && active != 4)
        return 0;
    // The member who owns the session can never also be its opponent.
    if (row.fieldByName(QStringLiteral("Mem_No")).asInt() == memberNo)
        return 0;
    // His number in any place, also one beyond the court's places, keeps him out.
    for (const char *field : kPlaceFields)
        if (row.fieldByName(QString::fromLatin1(field)).asInt() == memberNo)
            return 0;
    // Places are scanned in order. On a three-place court with places 1 and 2 filled the result is
    // 3; a one-place court only ever offers place 1.
    const int places = placesOf(station, row.fieldByName(QStringLiteral("Court")).asInt());
    for (int k = 1; k <= places; ++k)
        if (row.fieldByName(QString::fromLatin1(kPlaceFields[k - 1])).asInt() == 0)
            return k;
    return 0;
}

}  // namespace

Opponents::Opponents(LogonController &logon, Station &station, SData &data, std::function<void(int)> setupMemberOptions)
    : m_logon(logon), m_station(station), m_data(data), m_setupMemberOptions(std::move(setupMemberOptions))
{
}

// A value of n outside 1 to 3 keeps the label's previous text, but the label is still shown when
// two or more opponents are required.
void Opponents::SetOpponentLabel(int n)
{
    const TLogonFlags &f = m_logon.LogonFlags();
    if (f.OpponentsRequired >= 2) {
        static const char *const names[3] = {"First Opponent", "Second Opponent", "Third Opponent"};
        if (n >= 1 && n <= 3)
            m_logon.setText(LogonItem::OpponentCountLabel, QString::fromLatin1(names[n - 1]));
        m_logon.setVisible(LogonItem::OpponentCountLabel, true);
    } else {
        m_logon.setVisible(LogonItem::OpponentCountLabel, false);
    }
    // Pending view messages are processed so the changed label shows before the next input is
    // awaited.
    if (m_logon.view())
        m_logon.view()->processMessages();
}

// Falls back to the PIN held in the log-on flags when the register table is closed or no longer
// holds the member's number.
double Opponents::currentMemberPIN()
{
    const TLogonFlags &f = m_logon.LogonFlags();
    Dataset &members = m_data.TempClubListTable();
    if (members.isActive() && members.locate(QStringLiteral("Mem_No"), f.MemberNo))
        return members.fieldByName(QStringLiteral("S_Code")).asDouble();
    return f.MemberPIN;
}

// Shows the opponent PIN panel, offers the input again and arms its exit, so the next time the
// field is left it is handled again.
void Opponents::askAgain()
{
    m_logon.setVisible(LogonItem::OpponentPINPanel, true);
    m_logon.Offer(LogonItem::OpponentPINEdit);
    m_logon.ArmExit(LogonItem::OpponentPINEdit);
}

void Opponents::ValidateOpponentPIN()
{
    // A cancelled log-on ignores the exit and leaves the flags untouched.
    if (m_logon.LogonCancelled)
        return;
    TLogonFlags &f = m_logon.LogonFlags();
    // The exit is disarmed first so the messages and label changes below cannot re-enter this
    // handler; each path that wants more input re-arms it through askAgain.
    m_logon.DisarmExit(LogonItem::OpponentPINEdit);
    m_logon.hideMessage();
    const QString typed = m_logon.text(LogonItem::OpponentPINEdit).trimmed();
    // Only the masked form of the PIN reaches the progress log.
    const QString masked = Logbook::MaskDigits(typed);
    // i is the 1-based place being asked for; the clamp keeps the array indexes below within the
    // three places.
    const int i = std::clamp(f.OpponentIndex, 1, 3);

    if (!typed.isEmpty()) {
        bool whole = false;
        // whole stays false for text that is not a whole number, such as "12a"; such text matches
        // no PIN and falls to the invalid branch.
        const qint64 pin = typed.toLongLong(&whole);
        Dataset &members = m_data.TempClubListTable();
        // The register is read again so that a PIN changed, or a member blocked, since the log-on
        // is seen.
        if (members.isActive())
            members.refreshTable();
        // A PIN equal to the member's own stored PIN, or to a code kept for an earlier place, is
        // refused before any lookup and does not count as a wrong entry.
        const bool repeated =
            whole
            && (pin == std::llround(currentMemberPIN())
                || std::find(f.OpponentCodes.begin(), f.OpponentCodes.end(), pin) != f.OpponentCodes.end());
        if (repeated) {
            m_logon.showMessage(kSamePIN, true);
            m_logon.setText(LogonItem::OpponentPINEdit, QString());
            askAgain();
            return;
        }
        // The member is looked up by the S_Code column as a double; if no row has that code, found
        // stays false and the PIN is invalid.
        bool found = whole && members.isActive() && members.locate(QStringLiteral("S_Code"), double(pin));
        int number = 0;
        if (found) {
            number = members.fieldByName(QStringLiteral("Mem_No")).asInt();
            // A blocked or deleted member cannot take a place; he is refused like an unknown PIN.
            if (members.fieldByName(QStringLiteral("Blocked")).asBool() || DeletedMember(members))
                found = false;
        }
        if (found) {
            // The member himself or an opponent already accepted (found by his number) holds a place.
            bool holdsPlace = number == f.MemberNo;
            // Only places 1 to i-1 are compared, and a member number of 0 (a visitor place) never
            // matches.
            for (int k = 0; k < i - 1; ++k)
                holdsPlace = holdsPlace || (f.Opponents[std::size_t(k)].MemberNo == number && number != 0);
            if (holdsPlace) {
                m_logon.showMessage(kSamePIN, true);
                m_logon.setText(LogonItem::OpponentPINEdit, QString());
                askAgain();
                return;
            }
            m_logon.Progress(QStringLiteral("Opponent[") + QString::number(i) + QStringLiteral("] PIN valid: ")
                             + masked);
            // Place i takes the member's number and a display name made of the first initial, a
            // space and the surname, trimmed so that a missing first name leaves only the surname.
            f.Opponents[std::size_t(i - 1)].MemberNo = number;
            f.Opponents[std::size_t(i - 1)].Name = (members.fieldByName(QStringLiteral("First")).asString().left(1)
                                                    + QLatin1Char(' ')
                                                    + members.fieldByName(QStringLiteral("Surname")).asString())
                                                       .trimmed();
            // The code is kept so that a later place refuses the same PIN as repeated.
            f.OpponentCodes[std::size_t(i - 1)] = int(pin);
            // The index moves on before the label is set, so the label names the next place to be
            // asked for.
            ++f.OpponentIndex;
            SetOpponentLabel(f.OpponentIndex);
            m_logon.setText(LogonItem::OpponentPINEdit, QString());
        } else {
            m_logon.showMessage(kInvalidPIN, false);
            m_logon.Progress(QStringLiteral("OpponentPIN invalid: ") + masked);
            m_logon.setText(LogonItem::OpponentPINEdit, QString());
            // Wrong opponent PINs count with the log-on's wrong entries, as wrong member PINs do.
            if (++f.InvalidCount >= LogonController::kMaxInvalidEntries) {
                m_logon.Progress(QStringLiteral("PIN invalid count out"));
                m_logon.TerminateLogon(true, LogonController::kTerminateDelay);
                return;
            }
            askAgain();
            return;
        }
        // Once every required place is filled, the panel hides and finish takes over; otherwise
        // the field is emptied and the next place is asked for by askAgain at the end.
        if (f.OpponentIndex > f.OpponentsRequired) {
            m_logon.setText(LogonItem::OpponentPINEdit, QString());
            m_logon.setVisible(LogonItem::OpponentPINPanel, false);
            finish(true);
            return;
        }
        m_logon.setText(LogonItem::OpponentPINEdit, QString());
    } else {
        // A start without a tariff period (no slot found) is not restricted to members; an
        // undefined period never gets this far.
        const bool membersOnly = IsTariffPeriod(f.Period) && f.ApplyVisitors[f.Period];
        // A period that refuses visitors shows the message and asks again without moving on, so
        // the same place must be filled by a member.
        if (membersOnly) {
            m_logon.showMessage(kVisitorNotAllowed, true);
        } else if (f.OpponentIndex >= f.OpponentsRequired) {
            finish(false);
            return;
        } else {
            // A visitor place is marked with member number 0 and code -1, then the next place is
            // asked for.
            f.Opponents[std::size_t(i - 1)].MemberNo = 0;
            f.OpponentCodes[std::size_t(i - 1)] = -1;
            ++f.OpponentIndex;
            SetOpponentLabel(f.OpponentIndex);
        }
    }
    askAgain();
}

// AutoShareCosts forces sharing, and the label note and log line are added only when the step
// ended on an accepted PIN. Without it, SplitCosts together with at least one member opponent
// opens the sharing menu (mode 4) and returns without calling ValidateEndOfLogon. Every other case
// goes straight on to ValidateEndOfLogon.
void Opponents::finish(bool afterAcceptedPIN)
{
    TLogonFlags &f = m_logon.LogonFlags();
    m_logon.DisarmExit(LogonItem::OpponentPINEdit);
    m_logon.setVisible(LogonItem::OpponentPINPanel, false);
    if (m_station.parameters.AutoShareCosts) {
        f.ShareCosts = true;
        if (afterAcceptedPIN) {
            m_logon.setText(LogonItem::OptionLabel,
                            m_logon.text(LogonItem::OptionLabel) + QStringLiteral(" Auto Shared"));
            m_logon.Progress(QStringLiteral("Automatic sharing"));
        }
    } else if (m_station.parameters.SplitCosts
               && std::any_of(f.Opponents.begin(), f.Opponents.end(),
                              [](const TOpponent &o) { return o.MemberNo != 0; })) {
        if (m_setupMemberOptions)
            m_setupMemberOptions(4);
        m_logon.Progress(QStringLiteral("Setup sharing options"));
        return;
    }
    m_logon.request().ValidateEndOfLogon();
}

void Opponents::GetActiveStatus()
{
    TLogonFlags &f = m_logon.LogonFlags();
    // The list is cleared first, so a closed query leaves it empty.
    f.JoinableSessions.clear();
    Dataset &query = m_data.UsageQuery();
    if (!query.isActive())
        return;
    const DateTime now = m_station.clock().now();
    // The walk runs between disableControls and enableControls and ends on the saved bookmark, so
    // the query's cursor is back where it was.
    query.disableControls();
    // Places taken since the query was last read (here or on another station) count.
    query.refreshTable();
    const Dataset::Bookmark position = query.bookmark();
    // Walking backwards from the last row, the loop stops at the first row that started more than
    // kJoinWindowDays before now, so the list runs from the latest start down.
    query.last();
    while (!query.isEmpty()) {
        const DateTime start = query.fieldByName(QStringLiteral("Date")).asDateTime();
        if (start < now.addDays(-kJoinWindowDays))
            break;
        const int court = query.fieldByName(QStringLiteral("Court")).asInt();
        if (court >= 1 && court <= m_station.parameters.NoOfCourts && freePlaceFor(query, m_station, f.MemberNo) > 0) {
            // A session can be joined until half its court's default duration has passed since it
            // started. For example, with a 60-minute default a session that started at 10:00 is
            // listed until 10:30.
            const double halfDefault = m_station.courts[std::size_t(court - 1)].DefaultDuration / 2.0;
            if (DateTime::msBetween(now, start.addMinutes(halfDefault)) >= 0)
                f.JoinableSessions.push_back(
                    TActiveStatus{court, query.fieldByName(QStringLiteral("Name")).asString(), hhmm(start),
                                  hhmm(query.fieldByName(QStringLiteral("End Date")).asDateTime()), query.bookmark()});
        }
        // A move of zero rows means the first row has been reached, which ends the walk.
        if (query.moveBy(-1) == 0)
            break;
    }
    if (position.valid)
        query.gotoBookmark(position);
    query.enableControls();
}

int Opponents::OpponentLogon(int i)
{
    TLogonFlags &f = m_logon.LogonFlags();
    // An index out of range, or no logged-on member, returns 0 before any table is touched.
    if (i < 0 || i >= int(f.JoinableSessions.size()) || f.MemberNo <= 0)
        return 0;
    const Dataset::Bookmark row = f.JoinableSessions[std::size_t(i)].UsageRow;
    // Written through the session table, so the session query and the other stations see it.
    Dataset &usage = m_data.UsageTable();
    if (!row.valid || !usage.isActive())
        return 0;
    const Dataset::Bookmark position = usage.bookmark();
    int place = 0;
    // If the row has gone since the list was built, nothing is written and the result is 0.
    if (usage.gotoBookmark(row)) {
        try {
            WriteTransaction write(m_data.ADOConnection());
            usage.edit();  // reads the row as it stands now
            // The place is judged inside the transaction; if another station took it meanwhile,
            // the next free place is used, or none.
            place = freePlaceFor(usage, m_station, f.MemberNo);
            if (place > 0) {
                // The member's number goes into the chosen place's column and Split is set before
                // the post and commit.
                usage.fieldByName(QString::fromLatin1(kPlaceFields[place - 1])).setAsInt(f.MemberNo);
                usage.fieldByName(QStringLiteral("Split")).setAsBool(true);
                usage.post();
                write.commit();
            } else {
                // With no free place the edit is dropped and the transaction ends without a
                // commit.
                usage.cancel();
            }
        } catch (...) {
            // Nothing of it was kept: the caller says so.
            if (usage.state() != Dataset::State::Browse)
                usage.cancel();
            if (position.valid && usage.bookmarkValid(position))
                usage.gotoBookmark(position);
            throw;
        }
    }
    // The cursor returns to its earlier row, provided that row still exists.
    if (position.valid && usage.bookmarkValid(position))
        usage.gotoBookmark(position);
    return place;
}
