/*
 * Drives each court's sessions from the CourtUsage rows on a timed pass. CheckSessions reads a
 * per-pass copy (m_present) and, for each court, adopts or activates a due session (findSession),
 * runs the current one (runSession: caption, takeover by a confirmed booking, split at a new
 * tariff period, end), and notes a due confirmed booking (dueBooking) for the next pass.
 * endSession subtracts down time, fixes the minutes, and prices and posts the five parts inside
 * the caller's write. A court that fails is handled in courtFailed while the others go on. After
 * the courts come stale captions and, on a slower timer, sessions on courts beyond the count and
 * active sessions that overran. Writes go through the shared UsageQuery, and each is preceded by
 * m_present.courtWritten for its court.
 */
#include "courts/SessionCheck.h"

#include "courts/CourtCaptions.h"
#include "courts/CourtSessions.h"
#include "courts/SessionCaption.h"
#include "courts/SessionCharging.h"
#include "courts/SessionRecord.h"
#include "database/Dataset.h"
#include "database/DatabaseError.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "platform/RoundDecimal.h"

#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Logbook category of the session entries.
constexpr int kCategorySessions = 11;
// Field names of the CourtUsage rows read through UsageQuery and the pass's copy.
const QString kCourt = QStringLiteral("Court");
const QString kActive = QStringLiteral("Active");
const QString kDate = QStringLiteral("Date");
const QString kEndDate = QStringLiteral("End Date");
const QString kMemNo = QStringLiteral("Mem_No");
const QString kName = QStringLiteral("Name");
const QString kMinutes = QStringLiteral("Minutes");
const QString kPeriod = QStringLiteral("Period");
const QString kSplit = QStringLiteral("Split");
const QString kAuto = QStringLiteral("Auto");
const QString kVisitor1 = QStringLiteral("Visitor");
const QString kVisitor2 = QStringLiteral("Visitor2");
const QString kVisitor3 = QStringLiteral("Visitor3");
const QString kCharge = QStringLiteral("Charge");

QString n(int value)
{
    return QString::number(value);
}

}  // namespace

SessionCheck::SessionCheck(Station &station, SData &data, Logbook &logbook, CourtSessions &sessions,
                           SessionCharging &charging, CourtCaptions &captions)
    : m_station(station), m_data(data), m_logbook(logbook), m_sessions(sessions), m_charging(charging),
      m_captions(captions)
{
}

// All light switching goes through the SwitchLights hook: court, on or off, flash.
void SessionCheck::switchLights(int court, bool state, bool flash)
{
    m_hooks.SwitchLights(court, state, flash);
}

// Forgets every court's session, so the next pass looks for each one again through findSession.
void SessionCheck::ClearUsageBookmarks()
{
    for (TCourts &court : m_station.courts)
        court.UsageBookmark.reset();
}

void SessionCheck::CheckSessions()
{
    // A terminating station does no session work.
    if (m_station.terminating)
        return;
    const std::int64_t mono = m_station.clock().monotonicMs();
    // A pass runs at most once per kCheckIntervalMs of the monotonic clock; the first call always
    // runs. The time is stamped before any work, so a pass that ends early still waits out the
    // interval.
    if (LastSessionCheck && mono - *LastSessionCheck < kCheckIntervalMs)
        return;
    LastSessionCheck = mono;
    // A closed UsageQuery skips the pass; the interval has already restarted.
    if (!m_data.UsageQuery().isActive())
        return;

    const DateTime now = m_station.clock().now();
    // The copy is read once per pass and answers the read-only look-ups of every court.
    m_present.read(m_data.UsageQuery());
    for (std::size_t i = 0; i < m_station.courts.size(); ++i) {
        if (m_station.terminating)
            return;
        const int c = int(i) + 1;
        TCourts &court = m_station.courts[i];
        try {
            // A session that findSession starts or adopts is run in the same pass.
            if (!court.UsageBookmark)
                findSession(c, court, now);
            if (court.UsageBookmark)
                runSession(c, court, now);
            // Runs after runSession, so a booking noted here causes the takeover on the next pass.
            dueBooking(c, court, now);
            // A court that succeeds forgets its earlier end failure, so a later failure of a due
            // session switches its lights off again.
            m_endFailed.erase(c);
        } catch (const std::exception &error) {
            // A lost connection is the station's to live through and to say, once: the other
            // courts wait for the database as this one does, and are not each logged as failed.
            if (m_data.noteFailure(error)) {
                // A lost connection ends the whole pass, including the captions and the expiry
                // work.
                m_present.courtWritten(c);
                return;
            }
            // A DatabaseError gives courtFailed its message and detail; other exceptions only give
            // what().
            courtFailed(c, now, QString::fromUtf8(error.what()), dynamic_cast<const DatabaseError *>(&error));
        }
    }

    captionsLeftBehind(now);

    // The expiry jobs run on their own kExpiredCheckIntervalMs timer.
    if (!LastExpiredCheck || mono - *LastExpiredCheck >= kExpiredCheckIntervalMs) {
        LastExpiredCheck = mono;
        endBeyondCourts(now);
        cancelExpiredActive(now);
    }
}

// One court's work failed (a write the database refused, a damaged row): nothing of it was kept.
// The leftover edit is cancelled and the sessions are read again, so the court is tried afresh at
// the next pass while the other courts go on. A session whose end has come still has its lights
// switched off, once; the failure is logged at most once a minute per court.
void SessionCheck::courtFailed(int c, DateTime now, const QString &what, const DatabaseError *error)
{
    m_present.courtWritten(c);
    m_sessions.ResyncAfterRollback({&m_data.UsageQuery()});
    QString text = error ? error->message() : what;
    if (error && !error->detail().isEmpty())
        text += QStringLiteral(" - ") + error->detail();
    logFailure(c, text);

    try {
        Dataset &q = m_data.UsageQuery();
        // No active session on the court: only the resync and the log entry are needed.
        if (!q.isActive() || !q.locate({kCourt, kActive}, {c, int(TSessionStatus::Active)}))
            return;
        const qint64 id = q.bookmark().key;
        // Nothing more is done while the session's end has not come, or when the lights were
        // already switched off for this row. Example: row 42 fails at its end twice; the first
        // failure clears the caption, switches off and stores 42, and the second does nothing.
        if (now < q.fieldByName(kEndDate).asDateTime() || m_endFailed[c] == id)
            return;
        m_endFailed[c] = id;
        m_captions.Clear(c);
        switchLights(c, false, false);
    } catch (const std::exception &) {
    }
}

// At most one entry per court within kFailureLogIntervalMs; the time is stamped only when an entry
// is written.
void SessionCheck::logFailure(int c, const QString &text)
{
    const std::int64_t mono = m_station.clock().monotonicMs();
    const auto logged = m_failureLogged.find(c);
    if (logged != m_failureLogged.end() && mono - logged->second < kFailureLogIntervalMs)
        return;
    m_failureLogged[c] = mono;
    m_station.AddLogbookEntry(QStringLiteral("Session - Error on Court ") + n(c) + QStringLiteral(": ") + text,
                              kCategorySessions);
}

// The pass's copy when it serves the court, otherwise the live UsageQuery; used only for reading.
Dataset &SessionCheck::lookUp(int c)
{
    Dataset *copy = m_present.servesCourt(c);
    return copy ? *copy : m_data.UsageQuery();
}

void SessionCheck::findSession(int c, TCourts &court, DateTime now)
{
    Dataset &q = m_data.UsageQuery();

    // A session already running (also one started on an earlier day) is adopted.
    if (mayHave(c, TSessionStatus::Active)) {
        Dataset &row = lookUp(c);
        // The running session's row becomes the court's bookmark and member.
        if (row.locate({kCourt, kActive}, {c, int(TSessionStatus::Active)})) {
            court.UsageBookmark = row.bookmark().key;
            court.MemberNo = row.fieldByName(kMemNo).asInt();
            // A session whose end has come is ended below; its lights are not asked on again.
            if (now < row.fieldByName(kEndDate).asDateTime())
                switchLights(c, true, false);
            return;
        }
    }

    // Statuses are tried in this order; the first due row found of any of them is activated.
    for (TSessionStatus status :
         {TSessionStatus::Pending, TSessionStatus::ConfirmedBooking, TSessionStatus::Automatic}) {
        const int code = int(status);
        if (!mayHave(c, status))
            continue;
        // The earliest such session has not come yet: none is due or expired (the copy holds
        // them in the order of their start).
        if (Dataset *copy = m_present.servesCourt(c);
            copy && !(copy->locate({kCourt, kActive}, {c, code}) && !(copy->fieldByName(kDate).asDateTime() > now)))
            continue;
        // Positions on the first row of this court and status; the loop then walks forward past
        // rows of other courts or statuses without stopping.
        if (!q.locate({kCourt, kActive}, {c, code}))
            continue;
        for (; !q.eof(); q.next()) {
            if (q.fieldByName(kCourt).asInt() != c || q.fieldByName(kActive).asInt() != code)
                continue;
            const DateTime start = q.fieldByName(kDate).asDateTime();
            // Sessions whose start lies ahead are skipped.
            if (start > now)
                continue;
            m_present.courtWritten(c);
            // A row whose start is kExpiryMs or more in the past is cancelled and logged, and the
            // search goes on with the next row.
            if (DateTime::msBetween(start, now) >= kExpiryMs) {
                q.edit();
                q.fieldByName(kActive).setAsInt(int(TSessionStatus::Cancelled));
                q.post();
                m_logbook.MemberEventLog(q.fieldByName(kMemNo).asInt(), q.fieldByName(kName).asString(),
                                         QStringLiteral("Session expired: Court ") + n(c) + u' ' + DateTimeText(start)
                                             + QStringLiteral(" -> ")
                                             + DateTimeText(q.fieldByName(kEndDate).asDateTime()),
                                         0);
                continue;
            }

            // Due: the session starts now.
            court.UsageBookmark = q.bookmark().key;
            q.edit();
            // The start becomes now. Non-automatic sessions get a new end of now plus their
            // Minutes, so a 60-minute booking activated at 18:03 ends at 19:03; automatic sessions
            // keep their stored end.
            q.fieldByName(kDate).setAsDateTime(now);
            if (status != TSessionStatus::Automatic)
                q.fieldByName(kEndDate).setAsDateTime(now.addMinutes(q.fieldByName(kMinutes).asDouble()));
            q.fieldByName(kActive).setAsInt(int(TSessionStatus::Active));
            // The period of the slot that begins at or before the start, also on the very second a
            // slot begins; a slot without a tariff period (none known yet, restricted) gives period 1.
            const int slotCode = court.SlotCodeAt(now);
            q.fieldByName(kPeriod).setAsInt(slotCode > 0 ? slotCode : 1);
            q.post();
            m_logbook.MemberEventLog(q.fieldByName(kMemNo).asInt(), q.fieldByName(kName).asString(),
                                     QStringLiteral("Activate session: Court ") + n(c) + u' '
                                         + DateTimeText(q.fieldByName(kDate).asDateTime()) + QStringLiteral(" -> ")
                                         + DateTimeText(q.fieldByName(kEndDate).asDateTime()) + u' '
                                         + SessionStatusTag(code),
                                     0);
            // Only the first due session is activated.
            switchLights(c, true, false);
            court.MemberNo = q.fieldByName(kMemNo).asInt();
            return;
        }
    }
}

// Only courts with a caption get one; the opponents' text uses the court's place count and the
// row's three visitor numbers.
void SessionCheck::showCaption(int c, const TCourts &court, const Dataset &row)
{
    if (!CourtCaptions::hasCaption(c))
        return;
    const QString opponents =
        SessionCaption::Opponents(m_data.ADOConnection(), court.NoOfOpponents, row.fieldByName(kVisitor1).asInt(),
                                  row.fieldByName(kVisitor2).asInt(), row.fieldByName(kVisitor3).asInt());
    m_captions.SetCaption(c, SessionCaption::Text(row.fieldByName(kName).asString(), opponents,
                                                  row.fieldByName(kDate).asDateTime(),
                                                  row.fieldByName(kEndDate).asDateTime()));
}

namespace {

// What a court's session asks of this pass.
struct SessionWork {
    bool running = false;
    DateTime end;
    bool takeover = false;  // a confirmed booking of the court is due
    bool split = false;     // the tariff period of the slots changed
    int slotCode = -1;      // the period of the slot that begins at or before now
    // Example: a running row at period 1, whose slot now has code 2, with no booking waiting and
    // its end still ahead, is a split.
    SessionWork(const Dataset &row, const TCourts &court, DateTime now)
    {
        running = row.fieldByName(kActive).asInt() == int(TSessionStatus::Active);
        end = row.fieldByName(kEndDate).asDateTime();
        const int period = row.fieldByName(kPeriod).asInt();
        takeover = court.BookingMemberNo != 0;
        slotCode = court.SlotCodeAt(now);
        split = !takeover && running && slotCode > 0 && period != slotCode && now < end;
    }
    // A running session ends once now is at or past its end.
    bool ends(DateTime now) const { return running && !(now < end); }
    bool writes(DateTime now) const { return takeover || split || ends(now); }
    // A session whose time is up is ended, caption and all (or, when that fails, its caption
    // stays cleared).
    bool showsCaption(DateTime now) const { return !running || now < end; }
};

}  // namespace

void SessionCheck::runSession(int c, TCourts &court, DateTime now)
{
    const qint64 id = *court.UsageBookmark;
    // Most passes only show the session: the pass's copy answers.
    if (Dataset *copy = m_present.servesCourt(c);
        copy && copy->gotoBookmark({id, true}) && copy->fieldByName(kCourt).asInt() == c) {
        const SessionWork work(*copy, court, now);
        // Only a pass with nothing to write is answered from the copy; any other falls through to
        // the live query, which reads the row again.
        if (!work.writes(now)) {
            if (work.showsCaption(now))
                showCaption(c, court, *copy);
            return;
        }
    }

    Dataset &q = m_data.UsageQuery();
    // A bookmark that no longer leads to a row is logged and forgotten; findSession looks for the
    // court's session on the next pass.
    if (!q.gotoBookmark({id, true})) {
        m_station.AddLogbookEntry(QStringLiteral("Session - Invalid bookmark: Court ") + n(c), kCategorySessions);
        court.UsageBookmark.reset();
        return;
    }
    if (q.fieldByName(kCourt).asInt() != c) {
        m_station.AddLogbookEntry(QStringLiteral("Session - Invalid court for bookmark: Court ") + n(c),
                                  kCategorySessions);
        court.UsageBookmark.reset();
        return;
    }

    // The work is worked out again from the live row, since the copy may differ from it.
    const SessionWork work(q, court, now);
    if (work.showsCaption(now))
        showCaption(c, court, q);
    if (!work.writes(now))
        return;
    m_present.courtWritten(c);
    const bool takeover = work.takeover;
    const bool split = work.split;
    const int slotCode = work.slotCode;
    const DateTime end = work.end;

    bool flash = false;
    bool ended = false;
    try {
        // Everything goes in one write. endSession's PostCharges calls nest inside it, so the row
        // changes and the charges are committed or dropped together.
        WriteTransaction write(m_data.ADOConnection());
        if (takeover) {
            q.edit();
            // The session ends now, and the check below ends and charges it in this same write.
            q.fieldByName(kEndDate).setAsDateTime(now);
            q.post();
            m_logbook.MemberEventLog(q.fieldByName(kMemNo).asInt(), q.fieldByName(kName).asString(),
                                     QStringLiteral("Session terminated by confirmed booking: Court ") + n(c)
                                         + QStringLiteral(" from ") + DateTimeText(q.fieldByName(kDate).asDateTime())
                                         + QStringLiteral(" to ") + DateTimeText(q.fieldByName(kEndDate).asDateTime()),
                                     0);
            // The flash is given only when the booking belongs to someone other than the session's
            // member, and only after the commit.
            flash = q.fieldByName(kMemNo).asInt() != court.BookingMemberNo;
        } else if (split) {
            // The session goes on from now at the new period in a row of its own; this row ends now
            // and is charged at its own period.
            TLogRecord rec;
            rec.EndDate = end;
            // The new row runs for the time left: with an end at 19:00 and now 18:40 it gets 20
            // minutes.
            rec.Minutes = float(DateTime::minutesBetween(now, end));
            rec.MemNo = q.fieldByName(kMemNo).asInt();
            rec.Name = q.fieldByName(kName).asString();
            rec.Split = q.fieldByName(kSplit).asBool();
            rec.Visitor1 = q.fieldByName(kVisitor1).asInt();
            rec.Visitor2 = q.fieldByName(kVisitor2).asInt();
            rec.Visitor3 = q.fieldByName(kVisitor3).asInt();
            rec.Auto = q.fieldByName(kAuto).asBool();
            rec.Period = slotCode;
            rec.Date = now;
            rec.Active = int(TSessionStatus::Active);
            rec.Court = c;
            // The old row keeps its own period and is cut to end now.
            q.edit();
            q.fieldByName(kEndDate).setAsDateTime(now);
            q.post();
            // A failed append throws, so the cut of the old row is dropped too.
            if (!m_sessions.AddLogRecord(rec))
                throw DatabaseError(
                    QStringLiteral("Court %1: the session cannot go on at the new tariff period").arg(c));
            // The append read the session query again: back to the row that ends.
            if (!q.gotoBookmark({id, true}))
                throw DatabaseError(QStringLiteral("Court %1: the session's row is gone").arg(c));
        }
        // Checked on the row as it now stands: after a takeover or a split its end is now, so it
        // ends here, as does a session whose planned end has come.
        if (q.fieldByName(kActive).asInt() == int(TSessionStatus::Active)
            && !(now < q.fieldByName(kEndDate).asDateTime())) {
            endSession(c, now);
            ended = true;
        }
        write.commit();
    } catch (...) {
        // Nothing of it was kept; the session is found again at the next pass.
        m_sessions.ResyncAfterRollback({&q});
        throw;
    }

    // Lights and court state change only once the write is committed.
    if (takeover) {
        if (flash)
            switchLights(c, false, true);
        // Cleared here; dueBooking sets it again if a booking is still due.
        court.BookingMemberNo = 0;
    }
    if (ended) {
        court.UsageBookmark.reset();
        m_captions.Clear(c);
        switchLights(c, false, false);
        court.MemberNo = 0;
        // The charges were posted inside this write, so PostCharges left the refresh to this
        // caller.
        m_charging.RefreshMemberViews();
    }
}

// Ends the session at UsageQuery's current row and charges it. The caller must have a write
// running, since the row edits and the PostCharges calls join it.
void SessionCheck::endSession(int c, DateTime now)
{
    Dataset &q = m_data.UsageQuery();
    const DateTime start = q.fieldByName(kDate).asDateTime();
    const DateTime end = q.fieldByName(kEndDate).asDateTime();
    const int memNo = q.fieldByName(kMemNo).asInt();
    const QString name = q.fieldByName(kName).asString();

    // Down time within the session's start and end; logged when there is any.
    const float down = m_charging.CheckForDownTime(start, end);
    if (down > 0)
        m_logbook.MemberEventLog(memNo, name,
                                 QStringLiteral("System down: ") + QString::number(double(down), 'f', 1)
                                     + QStringLiteral(" minutes on Court ") + n(c) + QStringLiteral(" from ")
                                     + DateTimeText(start) + QStringLiteral(" to ") + DateTimeText(end),
                                 0);

    // To the clock's millisecond: the length of a session of 38.5 minutes is 38.5, not a hair
    // beside it, so the charge is the price the terminal quoted.
    const double minutes =
        std::max(0.0, std::round((DateTime::minutesBetween(start, end) - double(down)) * 60000.0) / 60000.0);
    // Example: 60 minutes with 12.5 minutes down are stored as 47.5. The row is completed before
    // it is priced.
    q.edit();
    q.fieldByName(kMinutes).setAsDouble(minutes);
    q.fieldByName(kActive).setAsInt(int(TSessionStatus::Complete));
    q.post();

    const int period = q.fieldByName(kPeriod).asInt();
    const int visitors[3] = {q.fieldByName(kVisitor1).asInt(), q.fieldByName(kVisitor2).asInt(),
                             q.fieldByName(kVisitor3).asInt()};
    // No messages or panel during the session check, and no sharing choice is passed.
    const SessionCharging::TCosts costs = m_charging.CalculateCosts(memNo, c, minutes, period, visitors[0],
                                                                    q.fieldByName(kSplit).asBool(), false, visitors[1],
                                                                    visitors[2]);
    // The stored charge is the sum of the parts: 3.00 + 1.20 + 1.50 gives 5.70.
    double charge = 0;
    for (double part : costs)
        charge += part;
    q.edit();
    q.fieldByName(kCharge).setAsDouble(RoundDecimal(charge, 2));
    q.post();

    const QString system = QStringLiteral("System");
    // Amounts are negated, so charges lower the balances. Members are found by number; an opponent
    // number of 0 or without a row gets false from PostCharges and nothing is written for it.
    m_charging.PostCharges(memNo, c, -costs[0], SessionCharging::kMemberShare, period, system, true, now);
    m_charging.PostCharges(memNo, c, -costs[1], SessionCharging::kVisitorPlaces, period, system, true, now);
    for (int k = 0; k < 3; ++k)
        m_charging.PostCharges(visitors[k], c, -costs[std::size_t(2 + k)], SessionCharging::kOpponentShare, period,
                               system, true, now);

    m_logbook.MemberEventLog(memNo, name,
                             QStringLiteral("End session: Court ") + n(c) + u' ' + q.fieldByName(kDate).asString()
                                 + QStringLiteral(" -> ") + q.fieldByName(kEndDate).asString(),
                             0);
}

// Reset on every pass; a booking counts only while the court has a session and the booking's start
// has come.
void SessionCheck::dueBooking(int c, TCourts &court, DateTime now)
{
    court.BookingMemberNo = 0;
    if (!court.UsageBookmark)
        return;
    if (!mayHave(c, TSessionStatus::ConfirmedBooking))
        return;
    Dataset &row = lookUp(c);
    if (row.locate({kCourt, kActive}, {c, int(TSessionStatus::ConfirmedBooking)})
        && !(row.fieldByName(kDate).asDateTime() > now))
        court.BookingMemberNo = row.fieldByName(kMemNo).asInt();
}

// A court with a session keeps LoadTime at now. Without one, a caption left on longer than
// kCaptionTimeoutMs after that is cleared, the lights are switched off, and this is logged.
void SessionCheck::captionsLeftBehind(DateTime now)
{
    for (std::size_t i = 0; i < m_station.courts.size(); ++i) {
        const int c = int(i) + 1;
        TCourts &court = m_station.courts[i];
        if (court.UsageBookmark) {
            court.LoadTime = now;
            continue;
        }
        if (!CourtCaptions::hasCaption(c) || m_captions.Caption(c).isEmpty())
            continue;
        if (DateTime::msBetween(court.LoadTime, now) > kCaptionTimeoutMs) {
            m_captions.Clear(c);
            switchLights(c, false, false);
            m_station.AddLogbookEntry(QStringLiteral("Session - Turn lights off caption timeout: Court ") + n(c),
                                      kCategorySessions);
        }
    }
}

// A session on a court above the number of courts (the club has fewer courts than when it
// began) is run by no court's pass: once its planned end has come it is ended and charged to it.
void SessionCheck::endBeyondCourts(DateTime now)
{
    // Ends active sessions on courts outside 1 to courts.size() whose end has come; these are
    // never run by a court's pass.
    Dataset &q = m_data.UsageQuery();
    if (!q.isActive())
        return;
    const QSqlDatabase db = m_data.ADOConnection();
    std::vector<std::pair<qint64, int>> rows;
    {
        QSqlQuery find(db);
        // Example: with 6 courts, an active session on court 7 whose end is at or before now is
        // selected. Rows are taken in Id order.
        WriteTransaction::exec(find,
                               QStringLiteral(
                                   "SELECT \"Id\", \"Court\" FROM \"CourtUsage\" WHERE \"Active\" = ? "
                                   "AND (\"Court\" > ? OR \"Court\" < 1) AND \"End Date\" <= ? ORDER BY \"Id\""),
                               {int(TSessionStatus::Active), int(m_station.courts.size()), now.days()});
        while (find.next())
            rows.emplace_back(find.value(0).toLongLong(), find.value(1).toInt());
    }
    bool charged = false;
    for (const auto &[id, c] : rows) {
        try {
            // Rows that UsageQuery cannot reach are skipped.
            if (!q.gotoBookmark({id, true}))
                continue;
            // Each session gets a write of its own, so one failure leaves the sessions already
            // ended committed.
            WriteTransaction write(db);
            endSession(c, now);
            write.commit();
            charged = true;
            m_station.AddLogbookEntry(QStringLiteral(
                                          "Session - End session on a court beyond the number of courts: Court ")
                                          + n(c) + QStringLiteral(" Start Date: ") + q.fieldByName(kDate).asString(),
                                      kCategorySessions);
        } catch (const std::exception &error) {
            // A lost connection stops the loop; any other failure is resynced and logged, and the
            // loop goes on.
            if (m_data.noteFailure(error))
                return;
            m_sessions.ResyncAfterRollback({&q});
            const auto *dbError = dynamic_cast<const DatabaseError *>(&error);
            logFailure(c, dbError ? dbError->message() : QString::fromUtf8(error.what()));
        }
    }
    // One refresh after all the charges, since each PostCharges was nested inside its session's
    // write.
    if (charged)
        m_charging.RefreshMemberViews();
}

// Cancels a court's active session once it is more than kActiveOverrunMs past its end, switches
// its lights off and forgets its bookmark; no charge is posted.
void SessionCheck::cancelExpiredActive(DateTime now)
{
    Dataset &q = m_data.UsageQuery();
    for (std::size_t i = 0; i < m_station.courts.size(); ++i) {
        const int c = int(i) + 1;
        // A court whose running session has not overrun needs no look-up.
        if (Dataset *copy = m_present.servesCourt(c);
            copy
            && (!mayHave(c, TSessionStatus::Active)
                || (copy->locate({kActive, kCourt}, {int(TSessionStatus::Active), c})
                    && !(DateTime::msBetween(copy->fieldByName(kEndDate).asDateTime(), now) > kActiveOverrunMs))))
            continue;
        // Otherwise the live query decides.
        if (!q.locate({kActive, kCourt}, {int(TSessionStatus::Active), c}))
            continue;
        if (!(DateTime::msBetween(q.fieldByName(kEndDate).asDateTime(), now) > kActiveOverrunMs))
            continue;
        m_station.AddLogbookEntry(QStringLiteral("Session - Cancel expired active session: [")
                                      + q.fieldByName(kActive).asString() + QStringLiteral("] Start Date: ")
                                      + q.fieldByName(kDate).asString() + QStringLiteral(" Court: ")
                                      + q.fieldByName(kCourt).asString(),
                                  kCategorySessions);
        // The copy is marked for the court before the row is changed.
        m_present.courtWritten(c);
        q.edit();
        q.fieldByName(kActive).setAsInt(int(TSessionStatus::Cancelled));
        q.post();
        switchLights(c, false, false);
        // The court forgets the session, so findSession searches afresh on the next pass.
        m_station.courts[i].UsageBookmark.reset();
    }
}
