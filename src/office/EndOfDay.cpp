#include "office/EndOfDay.h"

#include "database/BackupKind.h"
#include "database/DatabaseLocation.h"
#include "database/Dataset.h"
#include "database/OwnConnection.h"
#include "database/PlannerStatistics.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/StatementCache.h"
#include "database/Station.h"
#include "database/WriteBatch.h"
#include "database/WriteTransaction.h"
#include "office/BalancePosting.h"
#include "office/OfficeRoutine.h"
#include "platform/OffThread.h"
#include "station/UserInterfaceLock.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr int kEndOfDayCategory = 2;
const QString kReason = QStringLiteral("End of Day");

// The older restart marker: 2000-01-01.
int legacyMarkerDay()
{
    static const int day = DateTime::fromDate(QDate(2000, 1, 1)).dayNumber();
    return day;
}

// The restart marker of this program: the stored date, one second past its midnight.
double markedDate(DateTime day)
{
    return day.date().days() + DateTime::kSecond;
}

bool isMarked(double stored)
{
    const double fraction = stored - std::floor(stored + 1e-9);
    return std::abs(fraction - DateTime::kSecond) < DateTime::kSecond / 2;
}

}  // namespace

namespace {

const QString kNoLocalBackup = QStringLiteral("Abort: End of Day routine - unable to create local backup for ");
const QString kNoRemoteBackup = QStringLiteral("Warning: End of Day routine - unable to create remote backup for ");
const QString kPenaltiesFailed = QStringLiteral("Abort: End of Day routine - penalty check failed for ");
const QString kClockJumped = QStringLiteral("Warning: End of Day routine - the clock moved ahead by more than a day");

}  // namespace

const QStringList EndOfDay::kStandingWarnings = {kNoLocalBackup, kNoRemoteBackup, kPenaltiesFailed, kClockJumped};
const QString EndOfDay::kRoutineName = QStringLiteral("End of Day routine");
const QString EndOfDay::kStoppedForClose =
    QStringLiteral("End of Day routine stopped - the program is closing; the day is closed at the next start");

EndOfDay::EndOfDay(Station &station, SData &data, BalancePosting &balances)
    : m_station(station), m_data(data), m_balances(balances)
{
}

void EndOfDay::logbook(const QString &text) const
{
    m_station.AddLogbookEntry(text, kEndOfDayCategory);
}

void EndOfDay::warn(const QString &text) const
{
    logbook(text);
    m_hooks.StandingWarning(text);
}

QVariant EndOfDay::setupValue(const QString &field) const
{
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q, QStringLiteral("SELECT \"%1\" FROM \"Setup\" ORDER BY \"Id\" LIMIT 1").arg(field));
    return q.next() ? q.value(0) : QVariant();
}

void EndOfDay::setSetupValue(const QString &field, const QVariant &value)
{
    // Written past the configuration page's cursor, so a person editing Setup keeps the edit; the
    // page's post writes only the fields the person changed.
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q, QStringLiteral("UPDATE \"Setup\" SET \"%1\" = ?").arg(field), {value});
    Dataset &setup = m_data.SetupTable();
    if (setup.isActive() && setup.state() == Dataset::State::Browse)
        setup.refreshTable();
}

int EndOfDay::BalanceMode(int endOfMonthDay, DateTime today)
{
    if (endOfMonthDay >= 1 && endOfMonthDay <= 31)
        return endOfMonthDay == today.toQDate().day() ? BalancePosting::Monthly : -1;
    if (endOfMonthDay >= -7 && endOfMonthDay <= -1)
        return today.dayOfWeek() == -endOfMonthDay ? BalancePosting::Weekly : -1;
    if (endOfMonthDay == -8)
        return BalancePosting::Daily;
    return -1;
}

bool EndOfDay::waitingToRetry() const
{
    return m_nextAttemptMs && m_station.clock().monotonicMs() < *m_nextAttemptMs;
}

bool EndOfDay::stopping() const
{
    return m_station.routines().cancelRequested();
}

void EndOfDay::noteFailure()
{
    ++m_failures;
    std::int64_t wait = kFirstRetryMs;
    for (int n = 1; n < m_failures && wait < kMaxRetryMs; ++n)
        wait *= 2;
    wait = std::min<std::int64_t>(wait, kMaxRetryMs);
    m_nextAttemptMs = m_station.clock().monotonicMs() + wait;
    logbook(QStringLiteral("Warning: End of Day routine - next attempt in %1 seconds").arg(wait / 1000));
}

void EndOfDay::CheckEndOfDay()
{
    // A close runs (the loop makes its passes between the close's steps): it is not begun again.
    if (!m_station.isMaster || m_closing)
        return;
    const DateTime now = m_station.clock().now();

    // A wall clock that moved more than a day further than the time that passed has jumped. The
    // time that passed is measured on the clock that goes on while the PC sleeps: a master that
    // slept through days checks every one of them.
    const std::int64_t passed = m_station.clock().bootTimeMs();
    if (m_lastWall && now.days() - m_lastWall->days() > DateTime::msToDays(double(passed - m_lastBootMs)) + 1.0)
        m_clockJumped = true;
    m_lastWall = now;
    m_lastBootMs = passed;

    const DateTime today = now.date();
    TParameters &p = m_station.parameters;
    if (p.EndOfDayDate > today) {
        logbook(QStringLiteral("Warning: End of Day routine - the end of day date ") + p.EndOfDayDate.toShortDate()
                + QStringLiteral(" lies in the future, the clock was ahead; closing ")
                + today.addDays(-1).toShortDate());
        p.EndOfDayDate = today.addDays(-1);
    }
    if (!(today > p.EndOfDayDate)) {
        runExternalApplication(now);
        return;
    }
    if (waitingToRetry())
        return;
    m_closing = true;
    if (m_hooks.RunBetweenPasses.wired())
        m_hooks.RunBetweenPasses([this] { closeThenRunExternal(); });
    else
        closeThenRunExternal();
}

void EndOfDay::closeThenRunExternal()
{
    const auto ended = qScopeGuard([this] { m_closing = false; });
    // The time when the close begins (it may begin a moment after the check that found it due).
    const DateTime now = m_station.clock().now();
    Outcome outcome;
    try {
        outcome = closeDays(now);
    } catch (...) {
        noteFailure();
        throw;
    }
    if (outcome == Outcome::Stopped) {
        // Not a failure: the day was left as it was, for the next start.
        logbook(kStoppedForClose);
        return;
    }
    if (outcome == Outcome::Failed) {
        noteFailure();
        return;
    }
    m_failures = 0;
    m_nextAttemptMs.reset();
    if (outcome == Outcome::Restarting)
        return;
    runExternalApplication(now);
}

EndOfDay::Outcome EndOfDay::closeDays(DateTime now)
{
    const DateTime today = now.date();
    TParameters &p = m_station.parameters;

    // 1-2. A restart asked for before the close, or the close of a program restarted for it.
    const QVariant stored = setupValue(Fld::End_of_Day_Date);
    const double storedDays = stored.isNull() ? 0.0 : stored.toDouble();
    if (!stored.isNull() && DateTime(storedDays).dayNumber() == legacyMarkerDay()) {
        p.EndOfDayDate = today.addDays(-1);
        setSetupValue(Fld::End_of_Day_Date, p.EndOfDayDate.days());
    } else if (!stored.isNull() && isMarked(storedDays)) {
        p.EndOfDayDate = DateTime(storedDays).date();
        setSetupValue(Fld::End_of_Day_Date, p.EndOfDayDate.days());
    } else if (p.RebootFlag) {
        logbook(QStringLiteral("Restart application before end of day routine"));
        setSetupValue(Fld::End_of_Day_Date, markedDate(p.EndOfDayDate));
        m_hooks.RestartApplication();
        return Outcome::Restarting;
    }

    {
        // 3. The menus stay locked until the date is stored, however the close ends.
        UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
        m_hooks.CloseSubForms();

        // 4-5. The backups. A quit meanwhile stops the backup in hand, and the close with it:
        // nothing of the day has changed yet.
        if (!m_hooks.BackupDataBase(BackupKind::LocalDisk, kReason, false)) {
            if (stopping())
                return Outcome::Stopped;
            warn(kNoLocalBackup + p.EndOfDayDate.toShortDate());
            return Outcome::Failed;
        }
        if (!m_hooks.BackupDataBase(BackupKind::RemoteServer, kReason, false)) {
            if (stopping())
                return Outcome::Stopped;
            warn(kNoRemoteBackup + p.EndOfDayDate.toShortDate());
        }

        // 6. Every day from the stored date up to yesterday, oldest first.
        const int first = p.EndOfDayDate.dayNumber();
        const int days = today.dayNumber() - first;
        if (m_clockJumped) {
            warn(kClockJumped + QStringLiteral(", the days ") + p.EndOfDayDate.toShortDate() + QStringLiteral(" to ")
                 + today.addDays(-1).toShortDate() + QStringLiteral(" are not checked"));
        } else if (!CheckPenaltyDays(DateTime(double(first)), days)) {
            // The days checked before a quit keep their marks; the next start checks from the
            // stored date again, and a slot is never charged twice.
            return stopping() ? Outcome::Stopped : Outcome::Failed;
        }

        // 7. The balance markers of today, by Setup "End of Month Day".
        const int mode = BalanceMode(BalancePosting::EndOfMonthDay(m_data), today);
        if (mode >= 0)
            m_balances.PostBalances(mode, today);

        // 8-10. The day is closed.
        setSetupValue(Fld::End_of_Day_Date, today.days());
        p.EndOfDayDate = today;
        m_clockJumped = false;
        m_hooks.SetReportPeriod(today.addDays(-6), today);
    }

    // The planner's figures follow the tables as they now are; before the archive, whose
    // compaction has every station open the files again (and read the figures).
    updateStatistics();

    // 11-12. The archive with its compaction; sessions left over from earlier days.
    m_hooks.ArchiveData(false);
    m_hooks.CheckExpiredUsage();

    // 13. A restart after the close (not when the program is closing anyway).
    if (p.TempSave && !stopping()) {
        logbook(QStringLiteral("Restart application after end of day routine"));
        m_hooks.RestartApplication();
        return Outcome::Restarting;
    }
    return Outcome::Closed;
}

bool EndOfDay::CheckPenaltyDays(DateTime first, int days)
{
    // The days' lines and checks share their writes: a commit waits for the disk, and one for
    // each line and each day would make the close as slow as the disk is busy. The loop has its
    // turn between the writes, never inside one.
    const QSqlDatabase db = m_data.ADOConnection();
    const StatementCache statements(db);
    WriteBatch batch(db, kOfficeBatchMs);
    const auto turn = [this] {
        if (m_station.waitMilliSec)
            m_station.waitMilliSec(0);
    };
    try {
        for (int i = 0; i < days; ++i) {
            const DateTime day = first.addDays(i);
            batch.begin();
            logbook(QStringLiteral("Start: End of Day routine for ") + day.toShortDate());
            if (m_hooks.CheckPenalties.wired() && !m_hooks.CheckPenalties(day.toQDate())) {
                batch.commit();  // what the days before kept
                warn(kPenaltiesFailed + day.toShortDate());
                return false;
            }
            batch.begin();
            logbook(QStringLiteral("End: End of Day routine for ") + day.toShortDate());
            if (!batch.running() || batch.commitIfDue())
                turn();
            // A day is a safe point: once the program is closing the days after it wait.
            if (stopping() && i + 1 < days) {
                batch.commit();
                return false;
            }
        }
        batch.commit();
    } catch (...) {
        // What was kept stays, as a day's check keeps the slots it had charged when one fails.
        try {
            batch.commit();
        } catch (...) {
        }
        throw;
    }
    return true;
}

void EndOfDay::updateStatistics()
{
    try {
        // The figures are taken on a connection of the routine's own, off the window thread: an
        // analysis of a long table takes a few hundred milliseconds, longer than the court loop
        // may wait. The program's own connection then reads them (on SQLite a connection reads
        // them with the schema; a server's serve every connection at once).
        const DatabaseLocation location = m_data.location();
        runOffThread([&location] {
            const OwnConnection own(location, DatabaseLocation::Which::Courts);
            PlannerStatistics::Update(own.db());
        });
        PlannerStatistics::Reload(m_data.ADOConnection());
    } catch (const DatabaseError &e) {
        logbook(QStringLiteral("Warning: End of Day routine - unable to update the database statistics: ")
                + SData::errorText(e));
    }
}

void EndOfDay::runExternalApplication(DateTime now)
{
    TParameters &p = m_station.parameters;
    const DateTime today = now.date();
    if (!(today > p.ExternalAppDate) || now.minuteOfDay() < p.ExternalAppTime.minuteOfDay())
        return;
    // The day first: an application is never started twice because its day could not be stored.
    setSetupValue(Fld::PLAYERPORT, today.dayNumber() - kPlayerPortOffset);
    p.ExternalAppDate = today;
    const QString fileName = setupValue(Fld::External_Application).toString().trimmed();
    m_hooks.RunExternalApp(fileName);
}
