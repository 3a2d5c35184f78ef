/*
 * Plays a club's history on a master station. From the clock's current day up to a given moment,
 * it advances a manual clock and calls the station's own office, booking, session, mail and
 * end-of-day routines, so the database fills as it would in use. write loops over the days. day
 * runs the night's rollover and close, then gathers timed steps (office work, bookings two days
 * ahead, sessions, session checks and saved-time stamps), sorts them by time and runs those up to
 * the end. Parts builds the routines once and wires them together. A failed step throws, and write
 * turns that into false with a time-stamped message.
 */
#include "app/DemoHistory.h"

#include "app/StationApp.h"
#include "courts/AutoLights.h"
#include "courts/BookFileRow.h"
#include "courts/BookingRecord.h"
#include "courts/BookingSlots.h"
#include "courts/CourtCaptions.h"
#include "courts/CourtSessions.h"
#include "courts/SessionCharging.h"
#include "courts/SessionCheck.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "mail/MailClaims.h"
#include "mail/MailQueue.h"
#include "mail/MailSender.h"
#include "office/EndOfDay.h"
#include "office/Office.h"
#include "platform/Clock.h"
#include "platform/RemoteTime.h"
#include "station/StationStatus.h"
#include "terminal/CourtBooking.h"

#include <QSqlQuery>
#include <algorithm>
#include <stdexcept>

const QString DemoHistory::kNewMemberFirst = QStringLiteral("Grace");
const QString DemoHistory::kNewMemberSurname = QStringLiteral("Ingram");

namespace {

// The demo members who play (not the one with no credit), by surname.
const QStringList kPlayers = {QStringLiteral("Adams"),   QStringLiteral("Brown"), QStringLiteral("Clarke"),
                              QStringLiteral("Dlamini"), QStringLiteral("Evans"), QStringLiteral("Fischer"),
                              QStringLiteral("Green")};
// Juniors book for 16:00 in bookAhead; every other player books for the evening.
const QStringList kJuniors = {QStringLiteral("Clarke"), QStringLiteral("Fischer")};
// The member without automatic lights, who confirms his bookings at the terminal.
const QString kConfirmsAtTerminal = QStringLiteral("Evans");

// Every session and every confirmed booking lasts this long. The session checks are timed from its
// end.
constexpr int kSlotMinutes = 40;
constexpr int kLightsPayment = 7;  // lights payment in the office
constexpr int kSubsPayment = 120;  // subscription payment in the office
constexpr int kSessionCharge = 1;  // the member's own share of a session

// Midnight of `date` plus the given minutes, so at(d, 510) is 08:30.
DateTime at(DateTime date, int minuteOfDay)
{
    return date.date().addMinutes(minuteOfDay);
}

}  // namespace

// The routines of a master station that the history uses, joined as the program joins them.
struct DemoHistory::Parts {
    // Members are constructed in the order they are declared. Every member handed to another's
    // constructor (captions to check, office to endOfDay, remoteTime to status) is declared first.
    // Reordering the fields would hand over objects that are not yet built. The lambdas capture
    // `this`; Parts lives behind a unique_ptr, so that address stays fixed.
    explicit Parts(StationApp &app)
        : station(app.station()), data(app.data()), office(station, data, app.logbook()),
          charging(station, data, app.logbook()), sessions(station, data, app.logbook()),
          check(station, data, app.logbook(), sessions, charging, captions),
          autoLights(station, data, app.logbook(),
                     [this](const TLogRecord &rec) { return sessions.AddLogRecord(rec); }),
          bookingRecord(station, data, autoLights), slots(station, data, app.logbook()),
          booking(station, data, app.logbook(), charging), endOfDay(station, data, office.balancePosting()),
          status(station, data, remoteTime), mails(station, data)
    {
        mails.bindTable();
        EndOfDay::Hooks &close = endOfDay.hooks();
        // The weeks before the club's first start had no backups to make.
        close.BackupDataBase = [](int, const QString &, bool) { return true; };
        close.CheckPenalties = [this](const QDate &day) { return office.penalties().CheckPenalties(day); };
        close.CheckExpiredUsage = [this] { sessions.CheckExpiredUsage(); };
    }

    Station &station;
    SData &data;
    Office office;
    SessionCharging charging;
    CourtSessions sessions;
    CourtCaptions captions;
    SessionCheck check;
    AutoLights autoLights;
    BookingRecord bookingRecord;
    BookingSlots slots;
    CourtBooking booking;
    EndOfDay endOfDay;
    RemoteTime remoteTime;
    StationStatus status;
    MailQueue mails;
};

DemoHistory::DemoHistory(StationApp &app, ManualClock &clock)
    : m_app(app), m_clock(clock), m_parts(std::make_unique<Parts>(app))
{
}

DemoHistory::~DemoHistory() = default;

// The runtime_error carries `what` up to write, which reports it with the clock's time.
void DemoHistory::check(bool ok, const QString &what)
{
    if (!ok)
        throw std::runtime_error(what.toStdString());
}

// The clock only moves forward. An earlier or equal time leaves it where it is, so several steps
// due at the same moment run without the clock moving.
void DemoHistory::moveTo(DateTime when)
{
    const std::int64_t ms = DateTime::msBetween(m_clock.now(), when);
    if (ms > 0)
        m_clock.advanceMs(ms);
}

// After the bookmarks are cleared, the usage and booking queries are pointed at the day the clock
// is now on.
void DemoHistory::rollOver()
{
    // What the monitoring loop does when the day changes.
    m_parts->check.ClearUsageBookmarks();
    const int today = m_clock.now().dayNumber();
    m_parts->data.SetUsageQueryDay(today);
    m_parts->data.SetBookingQueryDay(today);
}

// Returns the first member with that surname by Id, or throws if there is none. Each call runs a
// query, so office() makes six lookups every morning.
int DemoHistory::memberNo(const QString &surname) const
{
    QSqlQuery q(m_parts->data.ADOConnection());
    q.prepare(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" WHERE \"Surname\" = ? ORDER BY \"Id\""));
    q.addBindValue(surname);
    if (!q.exec() || !q.next())
        throw std::runtime_error(("The demo member " + surname + " is missing").toStdString());
    return q.value(0).toInt();
}

// An unknown number gives an empty name.
QString DemoHistory::memberName(int number) const
{
    const std::optional<MailQueue::Member> member = m_parts->mails.memberByNumber(number);
    return member ? MailQueue::memberName(*member) : QString();
}

// Days are counted inclusively from the clock's current day to the day of `until`. With the clock
// on day 100 and `until` on day 102, days is 2 and indexes 0, 1 and 2 run. The message is prefixed
// with the clock's time in ISO form, which shows when the failing step ran. `error` may be null.
bool DemoHistory::write(DateTime until, QString *error)
{
    try {
        const DateTime first = m_clock.now().date();
        const int days = until.dayNumber() - first.dayNumber();
        for (int index = 0; index <= days; ++index)
            day(index, first.addDays(index), until);
        moveTo(until);
        m_parts->status.UpdateSavedTime();
        return true;
    } catch (const DatabaseError &e) {
        if (error)
            *error = m_clock.now().toQDateTime().toString(Qt::ISODate) + QStringLiteral(": ") + e.message();
    } catch (const std::exception &e) {
        if (error)
            *error = m_clock.now().toQDateTime().toString(Qt::ISODate) + QStringLiteral(": ")
                     + QString::fromUtf8(e.what());
    }
    return false;
}

void DemoHistory::day(int index, DateTime date, DateTime until)
{
    // The night: the daily close of the day before, the slots of the days ahead.
    moveTo(at(date, 0).addMinutes(1));
    rollOver();
    if (index > 0)
        m_parts->endOfDay.CheckEndOfDay();
    m_parts->slots.CheckBookingData();

    // stable_sort orders the steps by time and keeps the order they were added in when times are
    // equal. Because the list is sorted, the first step after `until` ends the day.
    std::vector<Step> steps;
    steps.push_back({at(date, 8 * 60 + 30), [this, index] { office(index); }});
    steps.push_back({at(date, 9 * 60), [this, index, date] { bookAhead(index, date); }});
    sessionsOf(index, date, steps);
    // Saved-time stamps run at 06:00, 10:00, 14:00, 18:00 and 22:00.
    for (int hour = 6; hour <= 22; hour += 4)
        steps.push_back({at(date, hour * 60), [this] { m_parts->status.UpdateSavedTime(); }});
    std::stable_sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.when < b.when; });
    for (const Step &step : steps) {
        if (step.when > until)
            break;
        moveTo(step.when);
        step.run();
    }
}

// --- the office's work of a morning ---

void DemoHistory::office(int index)
{
    const int adams = memberNo(QStringLiteral("Adams"));
    const int brown = memberNo(QStringLiteral("Brown"));
    const int clarke = memberNo(QStringLiteral("Clarke"));
    const int dlamini = memberNo(QStringLiteral("Dlamini"));
    const int evans = memberNo(QStringLiteral("Evans"));
    const int green = memberNo(QStringLiteral("Green"));
    // `index` is the day of the history, counted from 0. Days not listed here do no office work.
    switch (index) {
    case 0: {
        // The new year's subscriptions, as "Update Subs" raises them member by member.
        Dataset &members = m_parts->data.ClublistTable();
        QSqlQuery q(m_parts->data.ADOConnection());
        check(q.exec(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" ORDER BY \"Mem_No\"")),
              QStringLiteral("members"));
        // The member numbers are read out in full before any member is located, raised and posted.
        // A failed locate or raise aborts the whole history.
        std::vector<int> numbers;
        while (q.next())
            numbers.push_back(q.value(0).toInt());
        for (int number : numbers) {
            check(members.locate(QStringLiteral("Mem_No"), number), QStringLiteral("member %1").arg(number));
            check(m_parts->office.categories().UpdateMemberSubs(false, false),
                  QStringLiteral("The subscription of member %1 could not be raised").arg(number));
            members.post();
        }
        break;
    }
    case 1:
        subsPayment(adams, 600.0);
        subsPayment(green, 600.0);
        subsPayment(clarke, 250.0);
        lightsPayment(evans, 100.0);
        break;
    case 3:
        subsPayment(brown, 300.0);
        break;
    case 6:
        lightsPayment(memberNo(QStringLiteral("Fischer")), 50.0);
        lightsPayment(clarke, 60.0);
        subsPayment(evans, 200.0);
        break;
    case 9:
        // Reverses the member's most recent session charge.
        reverseLastCharge(adams);
        break;
    case 12:
        joinNewMember();
        break;
    case 13: {
        // The member who joined the day before is found by surname.
        const int grace = memberNo(kNewMemberSurname);
        subsPayment(grace, 750.0);
        lightsPayment(grace, 80.0);
        mail(grace, QStringLiteral("Welcome to the club"),
             QStringLiteral("Welcome to the club! Your member number and PIN open the court terminal; book a court "
                            "up to a week ahead."),
             true);
        break;
    }
    case 16:
        for (int number : {brown, dlamini, evans})
            mail(number, QStringLiteral("Subscription reminder"),
                 QStringLiteral("Our records show that part of this year's subscription is still unpaid. Please "
                                "settle it at the office or by transfer."),
                 true);
        break;
    case 20:
        lightsPayment(adams, 100.0);
        lightsPayment(dlamini, 60.0);
        lightsPayment(memberNo(QStringLiteral("Fischer")), 40.0);
        lightsPayment(clarke, 40.0);
        break;
    case 24:
        subsPayment(dlamini, 600.0);
        lightsPayment(green, 50.0);
        break;
    case 30:
        lightsPayment(brown, 40.0);
        break;
    case 33:
        // Written, not sent yet: the next send run takes it.
        mail(adams, QStringLiteral("League night"),
             QStringLiteral("League night is on Wednesday from 18:20 on the East and West courts. Reply to put "
                            "your name down."),
             false);
        break;
    default:
        break;
    }
}

void DemoHistory::lightsPayment(int number, double amount)
{
    // The payment is posted under the station's current user at the clock's time. A false result
    // throws.
    check(m_parts->charging.PostCharges(number, 0, amount, kLightsPayment, 0, m_app.station().CurrentUser.Name, true,
                                        m_clock.now()),
          QStringLiteral("The lights payment of member %1 could not be written").arg(number));
}

void DemoHistory::subsPayment(int number, double amount)
{
    check(m_parts->office.payments()
              .PostSubsPaymentByNumber(number, kSubsPayment, m_app.station().CurrentUser.Name, amount)
              .has_value(),
          QStringLiteral("The subscription payment of member %1 could not be written").arg(number));
}

// Picks the newest negative LightsAccount row of type kSessionCharge by descending Id. finish()
// releases the query before the reversal writes. Exactly one row must be reversed, or the step
// fails.
void DemoHistory::reverseLastCharge(int number)
{
    QSqlQuery q(m_parts->data.ADOConnection());
    q.prepare(QStringLiteral("SELECT \"Id\" FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND \"Type\" = ? "
                             "AND \"Amount\" < 0 ORDER BY \"Id\" DESC"));
    q.addBindValue(number);
    q.addBindValue(kSessionCharge);
    check(q.exec() && q.next(), QStringLiteral("Member %1 has no session charge to reverse").arg(number));
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    const AccountPayments::ReversalResult done =
        m_parts->office.payments().ReverseLightsRows({id}, m_app.station().CurrentUser.Name);
    check(done.Reversed == 1, QStringLiteral("The charge of member %1 could not be reversed").arg(number));
}

void DemoHistory::joinNewMember()
{
    // As the members grid's insert and the member form make one: the register numbers him, gives
    // him a PIN, hands him his category's settings and raises what a new member owes.
    Dataset &members = m_parts->data.ClublistTable();
    // The record is inserted and the fields are set one by one.
    members.insert();
    members.fieldByName(QStringLiteral("Surname")).setAsString(kNewMemberSurname);
    members.fieldByName(QStringLiteral("First")).setAsString(kNewMemberFirst);
    members.fieldByName(QStringLiteral("MailName")).setAsString(kNewMemberFirst);
    members.fieldByName(QStringLiteral("Sex")).setAsString(QStringLiteral("F"));
    members.fieldByName(QStringLiteral("E_Mail_Adr")).setAsString(QStringLiteral("grace.ingram@example.org"));
    members.fieldByName(QStringLiteral("Address1")).setAsString(QStringLiteral("11 Harbour View"));
    members.fieldByName(QStringLiteral("Suburb")).setAsString(QStringLiteral("Kenwood"));
    members.fieldByName(QStringLiteral("City")).setAsString(QStringLiteral("Riverside"));
    members.fieldByName(QStringLiteral("Code")).setAsString(QStringLiteral("7702"));
    members.fieldByName(QStringLiteral("CellPhone")).setAsString(QStringLiteral("084 555 0109"));
    // The category last, as the form's list sets it: its settings and levies follow.
    members.fieldByName(QStringLiteral("Type")).setAsString(QStringLiteral("SN"));
    // If setting the category left the record unposted, it is posted here. Either way the table
    // must end in browse state, or the join counts as failed.
    if (members.state() != Dataset::State::Browse)
        members.post();
    check(members.state() == Dataset::State::Browse, QStringLiteral("The new member could not be saved"));
}

// The mail is queued for the member's address. When `sent` is true, it is then claimed and marked
// sent from the EMail table's current record.
void DemoHistory::mail(int number, const QString &subject, const QString &text, bool sent)
{
    const std::optional<MailQueue::Member> member = m_parts->mails.memberByNumber(number);
    check(member.has_value(), QStringLiteral("member %1").arg(number));
    const QString address = MailQueue::value(*member, QStringLiteral("E_Mail_Adr"));
    check(m_parts->mails.AddEMail(address, subject, QString(), false, m_parts->mails.EMailMemberHeader(text, *member),
                                  number, &*member),
          QStringLiteral("The mail to member %1 could not be queued").arg(number));
    if (!sent)
        return;
    // Sent by this station's send run a few minutes later.
    const qint64 id = m_parts->data.EMailTable().fieldByName(QStringLiteral("Id")).asLong();
    // The clock moves on 3 minutes (180000 ms), so the sent time is later than the queued time.
    m_clock.advanceMs(3 * 60 * 1000);
    MailClaims claims(m_app.station(), m_parts->mails, m_parts->data.ADOConnection());
    check(claims.take(id).outcome == MailClaims::Outcome::Taken
              && claims.markSent(id, m_clock.now().days(), m_parts->mails.progressLine(MailSender::kSentLine)),
          QStringLiteral("The mail to member %1 could not be marked sent").arg(number));
    // The table is refreshed so that it shows the mail as sent.
    m_parts->data.EMailTable().refreshTable();
}

// --- the courts ---

void DemoHistory::book(int number, DateTime date, int startMinute, int court)
{
    // The last row whose start on that court lies within half a minute of the wanted start is
    // used. When no row matches, nothing is booked and no error is raised. The sheet is closed in
    // every case that does not throw.
    CourtBooking &b = m_parts->booking;
    check(b.LoadMember(number), QStringLiteral("member %1").arg(number));
    b.SetBookingSheet(date.date());
    const DateTime start = at(date, startMinute);
    const std::vector<BookFileRow> &rows = b.rows();
    int row = -1;
    for (int i = 0; i < int(rows.size()); ++i)
        if (std::abs(rows[std::size_t(i)].StartOn(court, m_app.station().parameters.MultiSOT).days() - start.days())
            < DateTime::kMinute / 2)
            row = i;
    // A slot another booking of the plan already holds is left to it.
    if (row >= 0 && rows[std::size_t(row)].PlayerNo[court] == 0)
        b.ServiceEnter(row, court);
    b.CloseSheet();
}

void DemoHistory::bookAhead(int index, DateTime date)
{
    // Two bookings a day, two days ahead: seniors in the evening, juniors after school.
    const DateTime day = date.addDays(2);
    // The surname is index (index × 2 + k × 3) % 7 of the players, on court 1 + (index + k) % 4,
    // so only courts 1 to 4 are used. On day 1, k = 0 takes the third player on court 2 and k = 1
    // takes the sixth on court 3. Non-juniors start at 18:00 for k = 0 and 18:40 for k = 1.
    for (int k = 0; k < 2; ++k) {
        const QString surname = kPlayers.at((index * 2 + k * 3) % kPlayers.size());
        const bool junior = kJuniors.contains(surname);
        const int start = junior ? 16 * 60 : (k == 0 ? 18 * 60 : 18 * 60 + 40);
        const int court = 1 + (index + k) % 4;
        book(memberNo(surname), day, start, court);
    }
}

void DemoHistory::sessionsOf(int index, DateTime date, std::vector<Step> &steps)
{
    // A walk-in session at lunchtime with an opponent, on a court of the day.
    {
        // The player is index % 7 and the opponent is two places on. The session is added only
        // when its step runs at 12:40.
        const int player = memberNo(kPlayers.at(index % kPlayers.size()));
        const int opponent = memberNo(kPlayers.at((index + 2) % kPlayers.size()));
        const int court = 1 + index % 4;
        const DateTime start = at(date, 12 * 60 + 40);
        steps.push_back({start, [this, player, opponent, court, start] {
                             TSessionRequest request;
                             request.MemberNo = player;
                             request.MemberName = memberName(player);
                             request.StartTime = start;
                             request.Duration = kSlotMinutes;
                             request.Opponents[0] = opponent;
                             check(m_parts->sessions.AddSession(court, start, kSlotMinutes, request),
                                   QStringLiteral("The session of member %1 could not be written").arg(player));
                         }});
        // Checks run 5 s after the start, 5 s after the slot ends (2405 s) and a minute later
        // (2465 s).
        for (int after : {5, kSlotMinutes * 60 + 5, kSlotMinutes * 60 + 65})
            steps.push_back({start.addSeconds(after), [this] { m_parts->check.CheckSessions(); }});
    }

    // Today's booked slots: those with automatic lights light themselves; the member without
    // them confirms at the terminal shortly before, except once.
    const int evans = memberNo(kConfirmsAtTerminal);
    const bool multiSOT = m_app.station().parameters.MultiSOT;
    // Only courts that are both configured and present in the courts table are scanned. Today's
    // rows are read at 00:01; bookAhead books only two days ahead, so it never adds to this list.
    const int courts = std::min(m_app.station().parameters.NoOfCourts, int(m_app.station().courts.size()));
    int evansBookings = 0;
    for (const BookFileRow &row : BookFileRow::ReadDay(m_parts->data.ADOConnection(), date.date())) {
        for (int court = 1; court <= courts; ++court) {
            const int holder = row.PlayerNo[court];
            if (holder <= 0)
                continue;
            const DateTime start = row.StartOn(court, multiSOT);
            // The counter grows only for this member's bookings, because of the short-circuit. On
            // day 0 his first booking (count 0) is not confirmed and his second is, so one booking
            // in three goes unconfirmed.
            if (holder == evans && (index + evansBookings++) % 3 != 0) {
                const qint64 rowId = row.Id;
                const QString name = row.PlayName[court];
                const int period = row.BookCode[court];
                steps.push_back(
                    {start.addMinutes(-3), [this, holder, name, court, start, rowId, period] {
                         TSessionRequest request;
                         request.MemberNo = holder;
                         request.MemberName = name;
                         request.StartTime = start;
                         request.Duration = kSlotMinutes;
                         request.BookingIndex = 0;
                         request.Period = period;
                         request.Booking = TConfirmedSlot{court, rowId};
                         check(m_parts->sessions.AddSession(court, start, kSlotMinutes, request),
                               QStringLiteral("The booking of member %1 could not be confirmed").arg(holder));
                     }});
            }
            // The booking record's five-second job lights a slot with automatic lights.
            steps.push_back({start.addSeconds(1), [this] { m_parts->bookingRecord.UpdateBookingRecord(); }});
            for (int after : {5, kSlotMinutes * 60 + 5, kSlotMinutes * 60 + 65})
                steps.push_back({start.addSeconds(after), [this] { m_parts->check.CheckSessions(); }});
        }
    }
}
