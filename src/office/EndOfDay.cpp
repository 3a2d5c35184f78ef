#include "office/EndOfDay.h"

#include "courts/WriteTransaction.h"
#include "database/Dataset.h"
#include "database/PlannerStatistics.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/Station.h"
#include "office/BalancePosting.h"
#include "station/UserInterfaceLock.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kEndOfDayCategory = 2;
constexpr int kLocalBackup = 2;
constexpr int kRemoteBackup = 1;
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

} // namespace

EndOfDay::EndOfDay(Station &station, SData &data, BalancePosting &balances)
    : m_station(station), m_data(data), m_balances(balances)
{
}

void EndOfDay::logbook(const QString &text) const
{
    m_station.AddLogbookEntry(text, kEndOfDayCategory);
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
    if (!m_station.isMaster)
        return;
    const DateTime now = m_station.clock().now();

    // A wall clock that moved more than a day further than the time that passed has jumped. The
    // time that passed is measured on the clock that goes on while the PC sleeps: a master that
    // slept through days checks every one of them.
    const std::int64_t passed = m_station.clock().bootTimeMs();
    if (m_lastWall && now.days() - m_lastWall->days() > double(passed - m_lastBootMs) / 86400000.0 + 1.0)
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
    if (today > p.EndOfDayDate) {
        if (waitingToRetry())
            return;
        Outcome outcome;
        try {
            outcome = closeDays(now);
        } catch (...) {
            noteFailure();
            throw;
        }
        if (outcome == Outcome::Failed) {
            noteFailure();
            return;
        }
        m_failures = 0;
        m_nextAttemptMs.reset();
        if (outcome == Outcome::Restarting)
            return;
    }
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
        UserInterfaceLock lock(m_hooks.LockUserInterface, m_station.UserInterfaceLocked);
        m_hooks.CloseSubForms();

        // 4-5. The backups.
        if (!m_hooks.BackupDataBase(kLocalBackup, kReason, false)) {
            logbook(QStringLiteral("Abort: End of Day routine - unable to create local backup for ")
                    + p.EndOfDayDate.toShortDate());
            return Outcome::Failed;
        }
        if (!m_hooks.BackupDataBase(kRemoteBackup, kReason, false))
            logbook(QStringLiteral("Warning: End of Day routine - unable to create remote backup for ")
                    + p.EndOfDayDate.toShortDate());

        // 6. Every day from the stored date up to yesterday, oldest first.
        const int first = p.EndOfDayDate.dayNumber();
        const int days = today.dayNumber() - first;
        if (m_clockJumped) {
            logbook(QStringLiteral("Warning: End of Day routine - the clock moved ahead by more than a day, the days ")
                    + p.EndOfDayDate.toShortDate() + QStringLiteral(" to ") + today.addDays(-1).toShortDate()
                    + QStringLiteral(" are not checked"));
        } else {
            for (int i = 0; i < days; ++i) {
                const DateTime day(double(first + i));
                logbook(QStringLiteral("Start: End of Day routine for ") + day.toShortDate());
                if (m_hooks.CheckPenalties.wired() && !m_hooks.CheckPenalties(day.toQDate())) {
                    logbook(QStringLiteral("Abort: End of Day routine - penalty check failed for ") + day.toShortDate());
                    return Outcome::Failed;
                }
                logbook(QStringLiteral("End: End of Day routine for ") + day.toShortDate());
            }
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

    // 13. A restart after the close.
    if (p.TempSave) {
        logbook(QStringLiteral("Restart application after end of day routine"));
        m_hooks.RestartApplication();
        return Outcome::Restarting;
    }
    return Outcome::Closed;
}

void EndOfDay::updateStatistics()
{
    try {
        PlannerStatistics::Update(m_data.ADOConnection(), [this] {
            if (m_station.waitMilliSec)
                m_station.waitMilliSec(0);
        });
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
