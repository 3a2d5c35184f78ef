/*
 * Fills a club with two months of booked slots and the settings of a closed day, then starts a
 * master on it. The real backup, compaction and archive services are wired into the year end's and
 * the nightly close's hooks, and each long routine is timed in turn. RoutineWatch records how long
 * the window thread's 10 ms timer and the loop's session signals went silent during each routine.
 * The routines run in a fixed order on the same club, each on the state the one before left.
 */
#include "RoutineMeasures.h"

#include "BenchMaster.h"

#include "backup/ArchiveService.h"
#include "backup/BackupService.h"
#include "backup/CompactService.h"
#include "courts/MonitoringLoop.h"
#include "database/DatabaseLocation.h"
#include "database/SData.h"
#include "database/Station.h"
#include "office/EndOfDay.h"
#include "office/YearEnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Statements on the club's database (its folder's), on a connection of their own.
class ClubConnection {
public:
    // The connection is named by a fresh UUID, so it shares no name with the master's own
    // connections on the same club.
    explicit ClubConnection(const QString &folder) : m_name(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        const DatabaseLocation location = DatabaseLocation::forFolder(folder);
        QSqlDatabase db = QSqlDatabase::addDatabase(location.driverName(), m_name);
        // A failure to open is swallowed. The connection then stays closed, exec prints its error
        // and returns false, and number returns -1.
        try {
            location.openConnection(db, DatabaseLocation::Which::Courts);
        } catch (const std::exception &) {
        }
    }
    ~ClubConnection()
    {
        // The handle from database() is a temporary that is gone before removeDatabase, which Qt
        // expects of every handle on a connection it removes.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (q.exec())
            return true;
        std::fprintf(stderr, "bench: %s: %s\n", qPrintable(sql.left(80)), qPrintable(q.lastError().text()));
        return false;
    }
    double number(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        // This is the first column of the first row, or -1 when the query fails or yields no row.
        return q.exec(sql) && q.next() ? q.value(0).toDouble() : -1;
    }

private:
    QString m_name;
};

QString numbers(int count)
{
    // A recursive common table expression yields the rows 1 to count, to be put in front of a
    // statement that selects from "numbers". For example, numbers(3) yields 1, 2 and 3.
    return QStringLiteral("WITH RECURSIVE \"numbers\"(\"n\") AS (SELECT 1 UNION ALL SELECT \"n\" + 1 FROM \"numbers\" "
                          "WHERE \"n\" < %1) ")
        .arg(count);
}

// The window thread's turns (a 10 ms timer) and the loop's session passes while a routine runs:
// every pass, and apart from them the passes that ran the session check (the others kept court
// control only while the routine held the club database away).
class RoutineWatch {
public:
    explicit RoutineWatch(MonitoringLoop &loop)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
        QObject::connect(&loop, &MonitoringLoop::sessionJobsRan, &m_timer, [this] { checked(); });
        QObject::connect(&loop, &MonitoringLoop::sessionLoopRan, &m_timer, [this] { pass(); });
    }
    Measures::RoutineFigures during(const QString &name, const std::function<bool()> &routine)
    {
        Measures::RoutineFigures f;
        f.name = name;
        // Each measure starts from zero gaps and from clocks restarted now, so nothing before the
        // routine counts.
        m_turnGap = m_passGap = m_checkGap = 0;
        m_sinceTurn.start();
        m_sincePass.start();
        m_sinceCheck.start();
        m_timer.start();
        QElapsedTimer took;
        took.start();
        f.ok = routine();
        f.ms = double(took.nsecsElapsed()) / 1e6;
        // The stretch after the last turn, pass or check, up to the routine's end, counts too. A
        // routine that holds the thread 2 s without events gets a turn gap of about 2000 ms.
        turn();
        m_passGap = std::max(m_passGap, double(m_sincePass.nsecsElapsed()) / 1e6);
        m_checkGap = std::max(m_checkGap, double(m_sinceCheck.nsecsElapsed()) / 1e6);
        m_timer.stop();
        f.longestTurnGapMs = m_turnGap;
        f.longestPassGapMs = m_passGap;
        f.longestCheckGapMs = m_checkGap;
        return f;
    }

private:
    void turn()
    {
        m_turnGap = std::max(m_turnGap, double(m_sinceTurn.nsecsElapsed()) / 1e6);
        m_sinceTurn.restart();
    }
    void pass()
    {
        // Signals that arrive between measures are ignored, so the gaps cover only time inside
        // during.
        if (!m_timer.isActive())
            return;
        m_passGap = std::max(m_passGap, double(m_sincePass.nsecsElapsed()) / 1e6);
        m_sincePass.restart();
    }
    void checked()
    {
        if (!m_timer.isActive())
            return;
        m_checkGap = std::max(m_checkGap, double(m_sinceCheck.nsecsElapsed()) / 1e6);
        m_sinceCheck.restart();
    }
    QTimer m_timer;
    QElapsedTimer m_sinceTurn, m_sincePass, m_sinceCheck;
    double m_turnGap = 0, m_passGap = 0, m_checkGap = 0;
};

// Runs the window thread's events until `done` holds (which may ask the database: looked at every
// 5 ms); false after half an hour without it.
bool runUntil(const std::function<bool()> &done, int patienceMs = 1800000)
{
    return waitFor(done, patienceMs, 5000);
}

}  // namespace

namespace Measures {

std::vector<RoutineFigures> routines(const QString &club)
{
    std::vector<RoutineFigures> out;
    constexpr int kCourts = 10;
    constexpr int kSlotsADay = 30;
    constexpr int kSlotDays = 60;  // two months of slots, the older half for the archive
    constexpr int kOpenDays = 7;
    constexpr int kInternetRows = 3000;
    const double today = std::floor(SystemClock().now().days());
    {
        // Two months of slots on every court, none played; 30 days of data kept; the club closed
        // today, with the internet log's rows already done.
        ClubConnection c(club);
        // Each of the 1,800 numbers gives one BOOKFILE row. The date is today - 1 - (n - 1) / 30
        // in whole days, so n = 1 to 30 fall yesterday and n = 1800 falls sixty days back. Each
        // court's start time adds 0.3 of a day plus (n - 1) % 30 forty-eighths of a day.
        QStringList columns{QStringLiteral("\"Date\"")},
            values{QStringLiteral("? - 1 - (\"n\" - 1) / %1").arg(kSlotsADay)};
        for (int court = 1; court <= kCourts; ++court) {
            columns << QStringLiteral("\"StartTime%1\"").arg(court) << QStringLiteral("\"BookCode%1\"").arg(court)
                    << QStringLiteral("\"PlayerNo_%1\"").arg(court) << QStringLiteral("\"AutoCode%1\"").arg(court);
            values << QStringLiteral("? - 1 - (\"n\" - 1) / %1 + 0.3 + ((\"n\" - 1) % %1) / 48.0").arg(kSlotsADay)
                   << QStringLiteral("1")
                   << QStringLiteral("(SELECT MIN(\"Mem_No\") FROM \"CLUBLIST\") + (\"n\" * 10 + %1) % 1000").arg(court)
                   << QStringLiteral("0");
        }
        QVariantList binds;
        // There is one date for each ? mark: the Date column's and each court's start time, 1 + 10
        // = 11.
        for (int i = 0; i < kCourts + 1; ++i)
            binds << today;
        // The statements are chained with &&, so the first failing one stops the rest. It has
        // already printed its error, and the routines return no figures.
        const bool made =
            c.exec(QStringLiteral("UPDATE \"COURTS\" SET \"PENALTY1\" = 5, \"PENALTY2\" = 5, \"PENALTY3\" = 5, "
                                  "\"PENALTY4\" = 5, \"PENALTY5\" = 5"))
            && c.exec(QStringLiteral("UPDATE \"Setup\" SET \"Available Days of Data\" = 30, "
                                     "\"End of Day Date\" = ?, \"External Application\" = ''"),
                      {today})
            && c.exec(QStringLiteral("UPDATE \"InternetLog\" SET \"Process_Date\" = ? WHERE \"Process_Date\" IS NULL"),
                      {today})
            && c.exec(QStringLiteral("DELETE FROM \"BOOKFILE\""))
            && c.exec(numbers(kSlotDays * kSlotsADay)
                          + QStringLiteral("INSERT INTO \"BOOKFILE\" (%1) SELECT %2 FROM \"numbers\"")
                                .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
                      binds);
        if (!made)
            return out;
    }

    SystemClock clock;
    Master::Setup setup;
    setup.loopTimer = true;
    Master master(club, clock, nullptr, setup);
    if (!master.ok)
        return out;
    Station &station = master.app.station();
    SData &data = master.app.data();
    ProgramJobs &jobs = *master.jobs;
    station.CurrentUser.Level = 0;
    BackupService::Options backupOptions;
    backupOptions.programFile = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran");
    BackupService backup(data, nullptr, nullptr, backupOptions);
    CompactService compact(data);
    ArchiveService archive(data, compact);
    const auto backedUp = [&backup](int kind, const QString &reason, bool showMessages) {
        return backup.BackupDataBase(kind, reason, showMessages);
    };
    // The hooks call the real backup and archive services, which are locals of this function.
    jobs.office().yearEnd().hooks().BackupDataBase = backedUp;
    EndOfDay::Hooks &close = jobs.endOfDay().hooks();
    close.BackupDataBase = backedUp;
    close.ArchiveData = [&archive](bool showMessages) { archive.ArchiveData(showMessages); };
    close.RestartApplication = nullptr;
    RoutineWatch watch(master.app.loop());
    // A predicate that never holds lets the master's events run for the whole 3 s, so the start's
    // first passes fall outside every measure.
    runUntil([] { return false; }, 3000);  // the first passes

    out.push_back(watch.during(QStringLiteral("the menu's backup"), [&] {
        return backup.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Manual"), true);
    }));

    // The bench's dialogs answer Yes to what the year end asks, and No again after it.
    master.dialogs.answer = Dialogs::Answer::Yes;
    out.push_back(watch.during(QStringLiteral("the year end's balance carry-over with its backup"),
                               [&] { return jobs.office().yearEnd().CalculateOutstandingSubs1Click(); }));
    master.dialogs.answer = Dialogs::Answer::No;

    {
        ClubConnection c(club);
        // This adds 3,000 unprocessed rows dated just before now, n / 100000 of a day back, so the
        // last is 0.03 of a day earlier. They are spread over 1,000 member numbers.
        c.exec(numbers(kInternetRows)
                   + QStringLiteral(
                       "INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Court\", \"Court_Date\", \"Activity\", "
                       "\"Amount\") SELECT ? - \"n\" / 100000.0, (SELECT MIN(\"Mem_No\") FROM \"CLUBLIST\") + "
                       "\"n\" % 1000, 0, NULL, 201, 1 + \"n\" % 50 FROM \"numbers\""),
               {clock.now().days()});
    }
    out.push_back(watch.during(QStringLiteral("the internet log of 3,000 rows"), [&] {
        master.app.loop().LastInternetCheck.reset();
        ClubConnection c(club);
        // The routine is done when the bench's own connection finds no row without a Process_Date.
        return runUntil([&] {
            return c.number(QStringLiteral("SELECT COUNT(*) FROM \"InternetLog\" WHERE \"Process_Date\" IS NULL")) == 0;
        });
    }));

    const auto closeFrom = [&](int openDays) {
        {
            ClubConnection c(club);
            // Setting the end-of-day date back openDays reopens those days, in the Setup row and
            // in the station's parameters alike. With 7, the date becomes today - 7.
            c.exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Day Date\" = ?"), {today - openDays});
        }
        station.parameters.EndOfDayDate = DateTime(today - openDays);
        // The close is done once the date has reached today and no close is still running.
        // runUntil gives false after its half hour.
        return runUntil([&] { return station.parameters.EndOfDayDate.days() >= today && !jobs.endOfDay().closing(); });
    };
    out.push_back(watch.during(QStringLiteral("the nightly close of 7 days with the year's first archive"),
                               [&] { return closeFrom(kOpenDays); }));
    out.push_back(
        watch.during(QStringLiteral("a later nightly close with nothing to archive"), [&] { return closeFrom(1); }));
    out.push_back(watch.during(QStringLiteral("the compaction of the club database"),
                               [&] { return compact.CompactDatabase(data.courtsFile(), false, false); }));
    // The compaction above rewrote the club of an earlier program once in full; from then on a
    // compaction gives the free pages back in steps while the stations go on, with the saved copy
    // a new club keeps (Setup "Save Compact Database"). Rows removed first until 12 % of the
    // file is free, as a close that compacts finds it.
    if (!data.location().isPostgres()) {
        {
            ClubConnection c(club);
            // Up to 40 rounds delete 50,000 Events rows each, stopping once free pages reach 12 %
            // of the file. With 100,000 pages, that is at 12,000 free.
            for (int round = 0; round < 40
                                && c.number(QStringLiteral("PRAGMA freelist_count"))
                                       < 0.12 * c.number(QStringLiteral("PRAGMA page_count"));
                 ++round)
                c.exec(QStringLiteral("DELETE FROM \"Events\" WHERE \"Id\" IN (SELECT \"Id\" FROM \"Events\" "
                                      "ORDER BY \"Id\" LIMIT 50000)"));
        }
        out.push_back(
            watch.during(QStringLiteral("a later compaction of the club database with its saved copy, 12 % of it free"),
                         [&] { return compact.CompactDatabase(data.courtsFile(), true, false); }));
    }

    // backup and archive are destroyed before the master, which was declared ahead of them.
    // Clearing the hooks here leaves none of them pointing at a gone service.
    jobs.office().yearEnd().hooks().BackupDataBase = nullptr;
    close = {};
    return out;
}

}  // namespace Measures
