/*
 * Runs the benchmark's measures against a large club. Most build a Master in this process and time
 * one routine of the program; endOfDay and yearEnd also time a hand-written SQL pass over the same
 * data on a fresh copy. program() launches the program as its own process, and idleOnPostgres runs
 * three stations on a private PostgreSQL cluster. Repeated runs are reduced to medians through
 * median(). endOfDay, yearEnd and statistics work on copies in temporary folders; the others use
 * the club folder itself, and several of them change it.
 */
#include "Measures.h"

#include "BenchMaster.h"
#include "LargeClub.h"
#include "ProcessProbe.h"

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "backup/BackupService.h"
#include "office/EndOfDay.h"
#include "office/Office.h"
#include "office/YearEnd.h"
#include "courts/MonitoringLoop.h"
#include "database/PlannerStatistics.h"
#include "database/ClubFolderCreator.h"
#include "database/DatabaseLocation.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/BusyIndicator.h"
#include "platform/ProgressDisplay.h"
#include "platform/OffThread.h"
#include "reports/ExcelExport.h"
#include "reports/MemberReports.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "reports/ReportExport.h"
#include "reports/ReportDictionary.h"
#include "station/AppException.h"
#include "support/PrivateCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <tuple>

namespace {

// Wall-clock milliseconds since start, as a double so sub-millisecond times keep their fraction.
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Binds `values` to a prepared statement in their order and runs it.
bool execWith(QSqlQuery &q, const QVariantList &values)
{
    // The values must follow the placeholders' order in the prepared SQL.
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// The program's first loop passes (the day roll-over, the slow groups, every court's session
// adopted), a second apart; returns how many ran.
int openingPasses(ManualClock &clock, MonitoringLoop &loop)
{
    // Each pass follows a 1,001 ms step of the manual clock, so every pass sees more than a second
    // gone.
    constexpr int kPasses = 3;
    for (int i = 0; i < kPasses; ++i) {
        clock.advanceMs(1001);
        loop.pass();
    }
    return kPasses;
}

// The window thread's turns while a routine runs: a 10 ms timer, and the longest time between
// two of its turns (and from the last to the end).
class TurnWatch {
public:
    // The interval is 10 ms, but the timer fires only when the thread gets to its events, so a
    // routine that holds the thread shows up as one long gap.
    TurnWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }
    void begin()
    {
        // begin restarts only the gap clock. The longest gap is never reset, so over several
        // begin/end pairs it is the longest of them all.
        m_since.start();
        m_timer.start();
    }
    void end()
    {
        // One last turn measures the stretch from the previous tick to the routine's end.
        turn();
        m_timer.stop();
    }
    double longestMs() const { return m_longest; }

private:
    void turn()
    {
        m_longest = std::max(m_longest, m_since.nsecsElapsed() / 1e6);
        m_since.restart();
    }
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// The preview of the measures: a PDF file saved as the preview's "Save" saves it, off the window
// thread; or nothing.
class BenchViews : public ReportViews {
public:
    // Hands over the range the measure set, as if a person had picked it, and never cancels.
    bool askDateRange(DateTime *start, DateTime *end) override
    {
        *start = from;
        *end = to;
        return true;
    }
    void preview(const LaidOutReport &report) override
    {
        // The pages laid out when preview is called; more may follow while layout goes on.
        pages = int(report.pages.size());
        shown = std::chrono::steady_clock::now();
        if (whileLaidOut) {
            // As a person looking at the first page would: the window thread turns until the
            // report is whole.
            firstPages = pages;
            // Processes events in slices of up to 20 ms until layout is no longer Running.
            // firstPages keeps the count from before the wait.
            while (report.pages.layout() == ReportPages::Layout::Running)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            pages = int(report.pages.size());
            packedMb = double(report.pages.packedBytes()) / (1024.0 * 1024.0);
        }
        // Without whileLaidOut this follows shown at once, since there was no wait.
        whole = std::chrono::steady_clock::now();
        if (pdf.isEmpty())
            return;
        // The PDF is written through runOffThread, and saved takes ReportExport::write's result.
        runOffThread([&] { saved = ReportExport::write(report, ReportExport::Format::Pdf, pdf); });
    }
    bool previewsWhileLaidOut() const override { return whileLaidOut; }
    DateTime from, to;
    QString pdf;
    bool whileLaidOut = false;
    int pages = 0;
    int firstPages = 0;   // the pages there were when the preview showed the report
    double packedMb = 0;  // the report's pages as they are kept
    bool saved = false;
    std::chrono::steady_clock::time_point shown;  // when the preview was shown the report
    std::chrono::steady_clock::time_point whole;  // when every page was there
};

}  // namespace

namespace Measures {

// Sorts its own copy. An even count averages the middle two, so 1, 2, 4, 8 gives 3; an empty list
// gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs with ten courts in session on a manual clock set to now. After the opening passes, each
// round times one whole loop pass and then CheckSessions alone, each after a 1,001 ms step, and
// the medians of both come back. A station that fails to open gives default figures.
SessionPass sessionPass(const QString &club, int passes)
{
    LargeClub::setToday(club, 10);
    ManualClock clock(SystemClock().now());
    // The manual clock goes in twice: as the station's clock and as the one its waits advance.
    Master master(club, clock, &clock);
    SessionPass out;
    if (!master.ok)
        return out;
    MonitoringLoop &loop = master.app.loop();
    openingPasses(clock, loop);
    std::vector<double> checks, whole;
    for (int i = 0; i < passes; ++i) {
        clock.advanceMs(1001);
        auto start = std::chrono::steady_clock::now();
        loop.pass();
        whole.push_back(msSince(start));
        clock.advanceMs(1001);
        start = std::chrono::steady_clock::now();
        master.jobs->CheckSessions();
        checks.push_back(msSince(start));
    }
    out.checkMs = median(checks);
    out.passMs = median(whole);
    return out;
}

// Each run opens a whole station on the real clock. The time covers construction only; the
// destructor runs at the end of the iteration. Any failed open gives -1.
double startupInProcessMs(const QString &club, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        SystemClock clock;
        const auto start = std::chrono::steady_clock::now();
        Master master(club, clock);
        times.push_back(msSince(start));
        if (!master.ok)
            return -1;
    }
    return median(times);
}

Backup backupAgainstVacuum(const QString &club, int runs)
{
    Backup out;
    std::vector<double> backups, vacuums;
    QTemporaryDir scratch;
    // A small file in the scratch folder serves as the backup's program file.
    QFile program(scratch.filePath(QStringLiteral("tessoran")));
    program.open(QIODevice::WriteOnly);
    program.write("program");
    program.close();
    for (int i = 0; i < runs; ++i) {
        {
            SystemClock clock;
            Master master(club, clock);
            if (!master.ok)
                return out;
            BackupService::Options options;
            options.programFile = program.fileName();
            BackupService backup(master.app.data(), nullptr, nullptr, options);
            const auto start = std::chrono::steady_clock::now();
            const bool done = backup.BackupDataBase(BackupKind::LocalDisk, QStringLiteral("Bench"), false);
            backups.push_back(msSince(start));
            if (!done)
                return out;
            // Each run's backup folder is deleted, so runs do not pile up copies of the club.
            QDir(backup.lastBackupFolder()).removeRecursively();
        }
        // The vacuum runs after the station's scope has ended, so the station's connection is
        // closed by then.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            const auto start = std::chrono::steady_clock::now();
            // One connection is pointed at each file in turn, and the time covers both files.
            for (const QString &file : {QStringLiteral("Courts.db"), QStringLiteral("Status.db")}) {
                db.setDatabaseName(club + u'/' + file);
                db.open();
                QSqlQuery q(db);
                const QString target = scratch.filePath(QStringLiteral("copy-") + file);
                // VACUUM INTO refuses a target that exists and is not empty, so the previous run's
                // copy is removed.
                QFile::remove(target);
                q.exec(QStringLiteral("VACUUM INTO '") + target + u'\'');
                q.finish();
                db.close();
            }
            vacuums.push_back(msSince(start));
        }
        QSqlDatabase::removeDatabase(name);
    }
    out.backupMs = median(backups);
    out.vacuumMs = median(vacuums);
    return out;
}

// Launches the program on the club and reads its startup time from the logbook. It then measures
// idle CPU, memory, open files and shutdown time, beside a bare Qt program that runs over the same
// stretch.
ProgramFigures program(const QString &programFile, const QString &floorFile, const QString &club, int idleSeconds)
{
    ProgramFigures out;
    QTemporaryDir tmp;
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    double launched = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(club + QStringLiteral("/Courts.db"));
        db.open();
        // Reads the newest logbook line ending in "Start monitoring loop" dated at or after
        // launch, so lines of earlier runs are ignored; 0 when there is none yet.
        auto loopStartedAt = [&]() -> double {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT MAX(\"Date\") FROM Logbook WHERE \"Date\" >= ? AND "
                                     "\"Description\" LIKE '%] Start monitoring loop'"));
            q.addBindValue(launched);
            if (q.exec() && q.next() && !q.value(0).isNull())
                return q.value(0).toDouble();
            return 0;
        };

        ProgramRun run(programFile, club, tmp.path());
        // launched is set before the start, and the lambda reads it by reference at each call.
        launched = SystemClock().now().days();
        if (!run.start())
            return out;
        QElapsedTimer wait;
        wait.start();
        double started = 0;
        // Polls every 50 ms for up to 60 s while the process runs. A process that exits or never
        // logs the line gives figures with ok false.
        while (started == 0 && wait.elapsed() < 60000 && run.running()) {
            QThread::msleep(50);
            started = loopStartedAt();
        }
        if (started == 0)
            return out;
        // Both stamps are day numbers, so a gap of 0.00005 days is 4,320 ms.
        out.startupMs = (started - launched) * double(DateTime::kMsPerDay);

        // The floor beside it: a bare Qt program with one 100 ms timer, over the same stretch.
        QTemporaryDir floorTmp;
        ProgramRun floor(floorFile, floorTmp.path(), floorTmp.path());
        const bool floorRuns = floor.start();
        // Settle, then an idle stretch: nothing is due on the club's courts.
        QThread::msleep(3000);
        out.openFilesStart = run.openFiles();
        const double cpuBefore = run.cpuSeconds();
        const double floorBefore = floorRuns ? floor.cpuSeconds() : 0;
        QElapsedTimer idle;
        idle.start();
        QThread::msleep(std::uint64_t(idleSeconds) * 1000);
        const double cpuAfter = run.cpuSeconds();
        const double floorAfter = floorRuns ? floor.cpuSeconds() : 0;
        const double stretch = double(idle.elapsed()) / 1000.0;
        // CPU seconds over wall seconds as a percentage: 0.6 s of CPU over a 60 s stretch is 1 %.
        // The floor's figure is -1 when it did not start.
        out.idleCpuPercent = 100.0 * (cpuAfter - cpuBefore) / stretch;
        out.floorCpuPercent = floorRuns ? 100.0 * (floorAfter - floorBefore) / stretch : -1;
        floor.terminate(10000);
        out.rssMb = run.rssMb();
        out.openFilesEnd = run.openFiles();
        // The program's shutdown time in ms; a negative value counts as a failed shutdown and
        // makes ok false.
        out.shutdownMs = double(run.terminate(30000));
        out.ok = out.shutdownMs >= 0;
        // Closed inside the scope, so removeDatabase below finds no open handle.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

namespace {

// Resident memory now and at its peak, in MB, from /proc/self/status.
double statusMb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The first number after the key is in kB, so "VmRSS:   204800 kB" gives 200. A missing file
    // or key gives 0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

int openFilesOfThisProcess()
{
    // One entry per open descriptor, with "." and ".." left out.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The rows of every table of the club's two databases but the logbook, read by a connection of
// their own.
std::vector<std::pair<QString, long long>> tableRows(const QString &club)
{
    std::vector<std::pair<QString, long long>> rows;
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        for (const QString &file : {QStringLiteral("Courts.db"), QStringLiteral("Status.db")}) {
            db.setDatabaseName(club + u'/' + file);
            // A file that does not open is skipped without a word.
            if (!db.open())
                continue;
            QStringList tables;
            {
                // The catalogue lists the tables, leaving out SQLite's internal sqlite_ tables and
                // Logbook.
                QSqlQuery list(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                              "'sqlite_%' AND name <> 'Logbook' ORDER BY name"),
                               db);
                while (list.next())
                    tables << list.value(0).toString();
            }
            for (const QString &table : tables) {
                // A double quote inside a name is doubled, so the name stays one quoted
                // identifier. Each count is keyed by the file's base name, as Courts.CLUBLIST.
                QSqlQuery count(db);
                // Names from the file's own catalogue, quoted.
                if (count.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"")
                                   .arg(QString(table).replace(u'"', QStringLiteral("\"\""))))
                    && count.next())
                    rows.emplace_back(file.section(u'.', 0, 0) + u'.' + table, count.value(0).toLongLong());
            }
            // Closed before the connection is pointed at the next file.
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Sets the peak back to the resident memory of now (Linux: "5" to clear_refs).
void resetPeak()
{
    // After this, VmHWM gives the peak from now on, which excelExport and courtUsageYear read
    // after each run. When the file cannot be opened, the peak stays as it was.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

}  // namespace

// Simulates `hours` of an idle day in this process on the manual clock: one loop pass per 1,001
// simulated ms, resident memory after the first simulated hour and at the end, and open files and
// row counts at both ends. With hours = 24 that is 86,314 passes besides the three opening ones.
SoakFigures soak(const QString &club, int hours)
{
    SoakFigures out;
    out.hours = hours;
    LargeClub::setToday(club, 0);
    {
        // Nothing due all day: the sessions waiting for their start are cancelled.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            // This goes through a connection of its own, closed and removed before the station
            // opens the file.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(club + QStringLiteral("/Courts.db"));
            if (db.open())
                QSqlQuery(QStringLiteral("UPDATE CourtUsage SET \"Active\" = 9 WHERE \"Active\" IN (0, 3, 4)"), db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    ManualClock clock(SystemClock().now());
    const auto start = std::chrono::steady_clock::now();
    {
        Master master(club, clock, &clock);
        if (!master.ok)
            return out;
        MonitoringLoop &loop = master.app.loop();
        out.passes += openingPasses(clock, loop);
        out.openFilesStart = openFilesOfThisProcess();
        out.rowsStart = tableRows(club);
        // End and first-hour mark, both in the manual clock's monotonic ms.
        const std::int64_t end = clock.monotonicMs() + std::int64_t(hours) * 3600000;
        const std::int64_t firstHour = clock.monotonicMs() + 3600000;
        bool firstHourTaken = false;
        while (clock.monotonicMs() < end) {
            clock.advanceMs(1001);
            loop.pass();
            ++out.passes;
            if (!firstHourTaken && clock.monotonicMs() >= firstHour) {
                firstHourTaken = true;
                out.rssFirstHourMb = statusMb("VmRSS:");
            }
        }
        out.rssEndMb = statusMb("VmRSS:");
        out.openFilesEnd = openFilesOfThisProcess();
        out.rowsEnd = tableRows(club);
        // ok only when the loop still runs after the last pass.
        out.ok = loop.isRunning();
    }
    // The real seconds include the station's opening and closing.
    out.realSeconds = msSince(start) / 1000.0;
    return out;
}

namespace {

// A connection of its own to a club's database file for the duration of a scope.
class RawFile {
public:
    // Unlike the club maker's connection, this one always opens the file as SQLite.
    explicit RawFile(const QString &file) : m_name(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.open();
    }
    ~RawFile()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }
    bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(db());
        // Every call is prepared, so values bind by position; false when either the prepare or the
        // run fails.
        return q.prepare(sql) && execWith(q, values);
    }

private:
    QString m_name;
};

constexpr int kSlotsPerDay = 30;
constexpr int kBenchCourts = 10;
// The charge per unused slot: written to all five penalty columns, and taken from each member per
// slot and court in the raw pass.
constexpr double kPenalty = 2.0;

// `days` past days of booked slots, none played, and a penalty on every court (in place of the
// slots the club had on those days).
void bookPastDays(const QString &club, int days, double today)
{
    RawFile raw(club + QStringLiteral("/Courts.db"));
    QSqlDatabase db = raw.db();
    db.transaction();
    // Clears slot rows from half a day before the first past day up to today's midnight, so rows
    // dated at that first midnight go too.
    raw.exec(QStringLiteral("DELETE FROM BOOKFILE WHERE \"Date\" >= ? AND \"Date\" < ?"), {today - days - 0.5, today});
    raw.exec(QStringLiteral("UPDATE COURTS SET PENALTY1 = ?, PENALTY2 = ?, PENALTY3 = ?, PENALTY4 = ?, PENALTY5 = ?"),
             {kPenalty, kPenalty, kPenalty, kPenalty, kPenalty});
    QStringList columns{QStringLiteral("\"Date\"")};
    for (int c = 1; c <= kBenchCourts; ++c)
        columns << QStringLiteral("\"StartTime%1\"").arg(c) << QStringLiteral("\"BookCode%1\"").arg(c)
                << QStringLiteral("\"PlayerNo_%1\"").arg(c) << QStringLiteral("\"AutoCode%1\"").arg(c);
    // One placeholder per column: 1 + 4 × 10 = 41.
    QStringList marks(columns.size(), QStringLiteral("?"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO BOOKFILE (") + columns.join(QStringLiteral(", "))
                   + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + u')');
    // Oldest day first. Each day gets 30 slots from 07:00 in half-hour steps, each booked on every
    // court with AutoCode 0: days × 30 rows.
    for (int d = days; d >= 1; --d) {
        const double day = today - d;
        for (int slot = 0; slot < kSlotsPerDay; ++slot) {
            const double start = day + 7.0 / 24 + slot * 0.5 / 24;
            insert.addBindValue(day);
            for (int c = 1; c <= kBenchCourts; ++c) {
                insert.addBindValue(start);
                insert.addBindValue(1);
                // Players cycle through members 1000 to 1019: slot 0 on court 1 is 1001, and slot
                // 1 on court 10 is 1000.
                insert.addBindValue(1000 + (slot * kBenchCourts + c) % 20);
                insert.addBindValue(0);
            }
            insert.exec();
        }
    }
    // All of the changes land in this one commit.
    db.commit();
}

// The figures of all runs: the medians of the program's and the raw times.
AgainstRaw withMedians(AgainstRaw out, const std::vector<double> &program, const std::vector<double> &raw)
{
    out.programMs = median(program);
    out.rawMs = median(raw);
    // ok rests only on the counted rows, so a measure whose runs passed but wrote nothing reads as
    // failed.
    out.ok = out.rows > 0;
    return out;
}

int rowsOf(const RawFile &raw, const QString &sql)
{
    QSqlQuery q(raw.db());
    // -1 when the count cannot be read.
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

}  // namespace

// Times the program's penalty check over `days` past days against a hand-written pass that charges
// the same slots. Each run uses one fresh copy for both.
AgainstRaw endOfDay(const QString &club, int days, int runs)
{
    AgainstRaw out;
    std::vector<double> program, raw;
    const double today = std::floor(SystemClock().now().days());
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("club"));
        if (!LargeClub::copy(club, copy))
            return out;
        // The copy gets its booked, unplayed slots before the station opens on it.
        bookPastDays(copy, days, today);
        {
            SystemClock clock;
            Master master(copy, clock);
            if (!master.ok)
                return out;
            // As the close checks the days it missed: each between its lines, sharing writes.
            const auto start = std::chrono::steady_clock::now();
            // The check starts at today − days and covers `days` days.
            if (!master.jobs->endOfDay().CheckPenaltyDays(DateTime(today - days), days))
                return out;
            program.push_back(msSince(start));
        }
        {
            RawFile file(copy + QStringLiteral("/Courts.db"));
            // Counted after the station has closed: ledger rows of Type 8, the type the raw pass
            // below also writes.
            out.rows = rowsOf(file, QStringLiteral("SELECT COUNT(*) FROM LightsAccount WHERE \"Type\" = 8"));
        }

        // The same: per slot a lights charge with its ledger and event rows, and the slot's mark.
        bookPastDays(copy, days, today);
        // bookPastDays ran again just above, so the slots the program marked are back unmarked;
        // the program's ledger rows and credits stay.
        RawFile file(copy + QStringLiteral("/Courts.db"));
        QSqlDatabase db = file.db();
        const auto start = std::chrono::steady_clock::now();
        db.transaction();
        QSqlQuery slots(db);
        // Forward-only, read fully into rows and then finished, so no open SELECT overlaps the
        // writes.
        slots.setForwardOnly(true);
        // Selects each slot's Id, court 1's start and the ten players. A slot is taken while court
        // 1's AutoCode is still 0.
        slots.prepare(QStringLiteral("SELECT \"Id\", \"StartTime1\", ") +
                      [] {
                          QStringList players;
                          for (int c = 1; c <= kBenchCourts; ++c)
                              players << QStringLiteral("\"PlayerNo_%1\"").arg(c);
                          return players.join(QStringLiteral(", "));
                      }()
                      + QStringLiteral(
                          " FROM BOOKFILE WHERE \"Date\" >= ? AND \"Date\" < ? AND \"AutoCode1\" = 0 ORDER BY \"Id\""));
        execWith(slots, {today - days - 0.5, today});
        QSqlQuery credit(db), ledger(db), event(db), mark(db);
        // RETURNING gives the member's new credit in the same statement, and it goes into the
        // ledger row's Balance.
        credit.prepare(
            QStringLiteral("UPDATE CLUBLIST SET \"S_Credit\" = COALESCE(\"S_Credit\", 0) - ? WHERE \"Mem_No\" = ? "
                           "RETURNING \"S_Credit\""));
        ledger.prepare(QStringLiteral(
            "INSERT INTO LightsAccount (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Type\", "
            "\"Court\", \"Period\", \"Balance\", \"User\") VALUES (?, ?, 'A Member', ?, 8, ?, 1, ?, 'System')"));
        event.prepare(QStringLiteral(
            "INSERT INTO Events (\"Date\", \"Mem_No\", \"Name\", \"Description\") VALUES (?, ?, 'AM', ?)"));
        std::vector<std::pair<qint64, std::vector<int>>> rows;
        while (slots.next()) {
            std::vector<int> players;
            for (int c = 1; c <= kBenchCourts; ++c)
                players.push_back(slots.value(1 + c).toInt());
            rows.emplace_back(slots.value(0).toLongLong(), players);
        }
        slots.finish();
        const double now = SystemClock().now().days();
        for (const auto &[id, players] : rows) {
            for (int c = 1; c <= kBenchCourts; ++c) {
                const int member = players[std::size_t(c - 1)];
                execWith(credit, {kPenalty, member});
                // A member without a CLUBLIST row updates nothing, and its balance is taken as 0.
                const double balance = credit.next() ? credit.value(0).toDouble() : 0;
                credit.finish();
                execWith(ledger, {now, member, -kPenalty, c, balance});
                execWith(event,
                         {now, member, QStringLiteral("Penalty for unused booking: slot %1 Court %2").arg(id).arg(c)});
                // The column depends on the court, so the mark is prepared again for each charge.
                // Seven days give 210 slots and 2,100 charges, each with an update, two inserts
                // and a mark.
                mark.prepare(QStringLiteral("UPDATE BOOKFILE SET \"AutoCode%1\" = ? WHERE \"Id\" = ?").arg(c));
                execWith(mark, {1, id});
            }
        }
        db.commit();
        raw.push_back(msSince(start));
    }
    return withMedians(out, program, raw);
}

// Times the program's outstanding-subs calculation against a hand-written pass that writes two
// SubsAccount rows and the money fields per member. Each run uses a fresh copy.
AgainstRaw yearEnd(const QString &club, int runs)
{
    AgainstRaw out;
    std::vector<double> program, raw;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("club"));
        if (!LargeClub::copy(club, copy))
            return out;
        {
            SystemClock clock;
            Master master(copy, clock);
            if (!master.ok)
                return out;
            QString error;
            const auto start = std::chrono::steady_clock::now();
            if (!master.jobs->office().yearEnd().CalcOutstandingSubs(&error)) {
                std::fprintf(stderr, "bench: year end: %s\n", qPrintable(error));
                return out;
            }
            program.push_back(msSince(start));
        }
        {
            RawFile file(copy + QStringLiteral("/Courts.db"));
            out.members = rowsOf(file, QStringLiteral("SELECT COUNT(*) FROM CLUBLIST"));
            // The rows the program wrote: its SubsAccount rows plus one update per member.
            out.rows = rowsOf(file, QStringLiteral("SELECT COUNT(*) FROM SubsAccount")) + out.members;
        }
        // The club is copied over again, so the raw pass starts from the same data as the program.
        LargeClub::copy(club, copy);

        // The same: per member two audit rows and the money fields.
        RawFile file(copy + QStringLiteral("/Courts.db"));
        QSqlDatabase db = file.db();
        const auto start = std::chrono::steady_clock::now();
        db.transaction();
        QSqlQuery members(db);
        members.setForwardOnly(true);
        members.exec(
            QStringLiteral("SELECT \"Id\", \"Mem_No\", COALESCE(\"Amount\", 0) FROM CLUBLIST ORDER BY \"Id\""));
        std::vector<std::tuple<qint64, int, double>> rows;
        while (members.next())
            rows.emplace_back(members.value(0).toLongLong(), members.value(1).toInt(), members.value(2).toDouble());
        members.finish();
        QSqlQuery audit(db), money(db);
        audit.prepare(QStringLiteral(
            "INSERT INTO SubsAccount (\"Date\", \"Mem_No\", \"Name\", \"FieldName\", \"PreAmount\", "
            "\"PostAmount\", \"NettAmount\", \"Type\", \"Operator\") VALUES (?, ?, 'A Member', ?, ?, ?, ?, ?, 'BENCH')"));
        QString set =
            QStringLiteral("UPDATE CLUBLIST SET \"SubsOut\" = ?, \"PayOut\" = 0, \"Interest\" = 0, \"Labelbit\" = 0");
        for (int n = 1; n <= 6; ++n)
            set += QStringLiteral(", \"InvMisc%1\" = 0, \"PayMisc%1\" = 0").arg(n);
        money.prepare(set + QStringLiteral(" WHERE \"Id\" = ?"));
        const double now = SystemClock().now().days();
        for (const auto &[id, memNo, balance] : rows) {
            // Two audit rows per member: BALANCE, from the old balance with Type 1, and SUBSOUT,
            // from 0 with Type 2, both ending at the balance.
            for (const auto &[field, pre, type] :
                 {std::tuple{QStringLiteral("BALANCE"), balance, 1}, std::tuple{QStringLiteral("SUBSOUT"), 0.0, 2}}) {
                execWith(audit, {now, memNo, field, pre, balance, balance, type});
            }
            // SubsOut takes the balance; PayOut, Interest, Labelbit and the six InvMisc/PayMisc
            // pairs are set to zero.
            execWith(money, {balance, id});
        }
        db.commit();
        raw.push_back(msSince(start));
    }
    return withMedians(out, program, raw);
}

// One station on a copy. Each run drops sqlite_stat1 and times PlannerStatistics::Update, whose
// callback tracks the longest stretch between two calls. A thrown std::exception ends the measure
// with ok false.
Statistics statistics(const QString &club, int runs)
{
    // One copy of the club; each run starts from a club without figures.
    Statistics out;
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("club"));
    if (!LargeClub::copy(club, copy))
        return out;
    SystemClock clock;
    Master master(copy, clock);
    if (!master.ok)
        return out;
    const QSqlDatabase db = master.app.data().ADOConnection();
    std::vector<double> totals, longest;
    try {
        for (int i = 0; i < runs; ++i) {
            QSqlQuery(QStringLiteral("DROP TABLE IF EXISTS sqlite_stat1"), db);
            double slowest = 0;
            auto last = std::chrono::steady_clock::now();
            const auto start = last;
            PlannerStatistics::Update(db, [&] {
                // The gap since the previous call, or since the start, is compared with the
                // slowest so far.
                slowest = std::max(slowest, msSince(last));
                last = std::chrono::steady_clock::now();
            });
            totals.push_back(msSince(start));
            longest.push_back(slowest);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: statistics: %s\n", e.what());
        return out;
    }
    out.totalMs = median(totals);
    out.longestMs = median(longest);
    out.ok = true;
    return out;
}

// Times the export of the newest `rows` sessions to an xlsx file, and takes the largest growth of
// peak memory over a run.
ExcelExportFigures excelExport(const QString &club, int rows, int runs)
{
    ExcelExportFigures out;
    SystemClock clock;
    Master master(club, clock);
    if (!master.ok)
        return out;
    SData &data = master.app.data();
    Station &station = master.app.station();
    NullBusyIndicator busy;
    // The report dictionary's field names are loaded before any export.
    if (!ReportDictionary(data, master.dialogs, busy).GetFieldNames())
        return out;

    // The period of the newest `rows` rows.
    QSqlQuery q(data.ADOConnection());
    // OFFSET rows − 1 gives the date of the rows-th newest session: for 1,000 rows it skips 999. A
    // club with fewer sessions gives default figures.
    q.prepare(QStringLiteral("SELECT \"Date\" FROM \"CourtUsage\" ORDER BY \"Date\" DESC LIMIT 1 OFFSET ?"));
    q.addBindValue(std::max(0, rows - 1));
    if (!q.exec() || !q.next())
        return out;
    const DateTime from(q.value(0).toDouble());
    q.finish();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("court-usage.xlsx"));
    NullProgressDisplay progress;
    ExcelExport::Hooks hooks;
    hooks.askDateRange = [from](DateTime *start, DateTime *end) {
        *start = from;
        *end = DateTime(from.days() + 100000);
        return true;
    };
    // The save dialog always answers with the temporary file.
    hooks.askSaveFile = [file](const QString &, const QString &) { return file; };
    std::vector<double> times;
    for (int i = 0; i < std::max(1, runs); ++i) {
        QFile::remove(file);
        ExcelExport exporter(data, station, master.dialogs, progress, hooks);
        const double before = statusMb("VmRSS:");
        // The peak is reset after RSS is read, so VmHWM minus before is this run's growth.
        resetPeak();
        const auto start = std::chrono::steady_clock::now();
        // A run counts only when the export returns true and the file exists.
        const bool ok = exporter.ExportMenuClick(3);
        times.push_back(msSince(start));
        if (!ok || !QFile::exists(file))
            return out;
        out.peakGrowthMb = std::max(out.peakGrowthMb, statusMb("VmHWM:") - before);
    }
    QSqlQuery count(data.ADOConnection());
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Date\" >= ?"));
    // The bound is half a second below from, so the session the offset found is counted with all
    // later ones.
    count.addBindValue(from.days() - DateTime::kSecond / 2);
    if (count.exec() && count.next())
        out.rows = count.value(0).toInt();
    out.ms = median(times);
    out.ok = true;
    return out;
}

namespace {

// Times `runs` runs of a report from its menu to the preview (and what the preview did with it:
// `measuresPreview`), with the window thread's turns watched over the whole run; `rowsSql` counts
// the rows of the report's source.
ReportFigures timedReport(Master &master, BenchViews &views, int runs, const QString &rowsSql,
                          const std::function<void()> &run, const std::function<bool()> &done, bool measuresPreview)
{
    ReportFigures out;
    TurnWatch watch;
    std::vector<double> times;
    for (int i = 0; i < std::max(1, runs); ++i) {
        // Cleared so that done() judges only this run's results.
        views.pages = 0;
        views.saved = false;
        watch.begin();
        const auto start = std::chrono::steady_clock::now();
        run();
        const double whole = msSince(start);
        watch.end();
        // With measuresPreview the time covers the whole run, PDF save included; otherwise it ends
        // when the preview was shown.
        times.push_back(measuresPreview ? whole
                                        : std::chrono::duration<double, std::milli>(views.shown - start).count());
        if (!done())
            return out;
    }
    QSqlQuery count(master.app.data().ADOConnection());
    if (count.exec(rowsSql) && count.next())
        out.rows = count.value(0).toInt();
    // The page count of the last run.
    out.pages = views.pages;
    out.ms = median(times);
    out.longestGapMs = watch.longestMs();
    out.ok = true;
    return out;
}

// Keeps this thread's events and timers running for `seconds`, in slices of up to 100 ms.
void runEventLoopFor(int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qint64(seconds) * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

}  // namespace

ReportFigures lightsAccountReport(const QString &club, int runs)
{
    ReportFigures out;
    SystemClock clock;
    Master master(club, clock);
    if (!master.ok)
        return out;
    Station &station = master.app.station();
    MemberSelection selection(station);
    ReportDateRange range;
    BenchViews views;
    // From day 0 to tomorrow, so the range takes every ledger row.
    views.from = DateTime(0);
    views.to = DateTime(clock.now().days() + 1);
    PeriodReports reports(station, selection, range, views);
    return timedReport(
        master, views, runs, QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\""),
        [&] { reports.TransactionsReportsClick(int(PeriodReports::Kind::LightsAccount)); },
        [&] { return views.pages > 0; }, false);
}

ReportFigures memberListingPdf(const QString &club, int runs)
{
    ReportFigures out;
    SystemClock clock;
    Master master(club, clock);
    if (!master.ok)
        return out;
    Station &station = master.app.station();
    // Every member in the listing: a category and a gender of the club.
    QSqlQuery q(master.app.data().ADOConnection());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM \"Categories\"")) || !q.next())
        return out;
    // A club without categories gets one, so every member can be given a category.
    if (q.value(0).toInt() == 0
        && !q.exec(QStringLiteral("INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\") "
                                  "VALUES ('SEN', 'M', 'Senior')")))
        return out;
    // Each member gets the lowest TypeCode, M or F by even or odd Id, and the same contact
    // details.
    if (!q.exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Type\" = (SELECT MIN(\"TypeCode\") FROM \"Categories\"), "
                               "\"Sex\" = CASE WHEN \"Id\" % 2 = 0 THEN 'M' ELSE 'F' END, "
                               "\"Tel_Home\" = '011 555 0101', \"CellPhone\" = '082 555 0101', "
                               "\"E_Mail_Adr\" = 'member@example.org'")))
        return out;
    // The program's member table is refreshed, so it sees the direct update.
    master.app.data().ClublistTable().refreshTable();
    MemberSelection selection(station);
    ReportDateRange range;
    BenchViews views;
    QTemporaryDir dir;
    views.pdf = dir.filePath(QStringLiteral("listing.pdf"));
    MemberReports reports(station, selection, range, views);
    // In place of the criteria dialog, the selection form is set up directly and the run goes on.
    reports.hooks().criteriaDialog = [&selection] {
        selection.SetupSelectionForm(true);
        return true;
    };
    return timedReport(
        master, views, runs, QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\""),
        [&] {
            // The PDF is removed first, so saved reflects this run's save.
            QFile::remove(views.pdf);
            reports.MemberReportsClick(MemberReports::ContactDetails);
        },
        [&] { return views.saved; }, true);
}

YearReportFigures courtUsageYear(const QString &club, int runs)
{
    YearReportFigures out;
    SystemClock clock;
    Master master(club, clock);
    if (!master.ok)
        return out;
    Station &station = master.app.station();
    // The year up to the newest session.
    QSqlQuery q(master.app.data().ADOConnection());
    if (!q.exec(QStringLiteral("SELECT MAX(\"Date\") FROM \"CourtUsage\"")) || !q.next() || q.value(0).isNull())
        return out;
    // The newest session is rounded up to the next midnight, and the year is the 365 days before
    // it. A newest session at day 45,000.6 gives day 44,636 up to one second before day 45,001.
    const double newest = std::ceil(q.value(0).toDouble());
    q.finish();
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Date\" >= ? AND \"Date\" < ?"));
    q.addBindValue(newest - 365);
    q.addBindValue(newest);
    if (!q.exec() || !q.next())
        return out;
    out.rows = q.value(0).toInt();
    q.finish();
    MemberSelection selection(station);
    ReportDateRange range;
    BenchViews views;
    // whileLaidOut makes the preview wait for the whole report, so shown and whole give the
    // first-page time and the whole time.
    views.whileLaidOut = true;
    views.from = DateTime(newest - 365);
    views.to = DateTime(newest - DateTime::kSecond);
    PeriodReports reports(station, selection, range, views);
    TurnWatch watch;
    std::vector<double> firsts, wholes, peaks;
    for (int i = 0; i < std::max(1, runs); ++i) {
        views.pages = 0;
        // Reset before each run; peakMb is the largest peak over all runs.
        resetPeak();
        watch.begin();
        const auto start = std::chrono::steady_clock::now();
        reports.TransactionsReportsClick(int(PeriodReports::Kind::CourtUsage));
        watch.end();
        // A run without pages ends the measure with default figures.
        if (views.pages == 0)
            return out;
        firsts.push_back(std::chrono::duration<double, std::milli>(views.shown - start).count());
        wholes.push_back(std::chrono::duration<double, std::milli>(views.whole - start).count());
        peaks.push_back(statusMb("VmHWM:"));
    }
    out.firstPageMs = median(firsts);
    out.wholeMs = median(wholes);
    out.peakMb = *std::max_element(peaks.begin(), peaks.end());
    // Once more, saved from the preview as a PDF file.
    QTemporaryDir dir;
    // The PDF run comes after the timed runs and outside the turn watch. pdfMs runs from the
    // moment every page was there to the end of the save.
    views.pdf = dir.filePath(QStringLiteral("court-usage.pdf"));
    resetPeak();
    reports.TransactionsReportsClick(int(PeriodReports::Kind::CourtUsage));
    out.pdfMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - views.whole).count();
    out.pdfPeakMb = statusMb("VmHWM:");
    out.pdfSaved = views.saved;
    out.pdfMb = double(QFileInfo(views.pdf).size()) / (1024.0 * 1024.0);
    out.pages = views.pages;
    out.packedMb = views.packedMb;
    out.longestGapMs = watch.longestMs();
    out.ok = true;
    return out;
}

// Runs three stations idle on a private cluster that logs every statement, each prefixed with its
// application name. BENCH1 is the master; the other two reach the same database through settings
// files. After a minute of settling, it counts each station's statements in the log and the
// server's calls over `seconds`.
PostgresIdle idleOnPostgres(const QString &script, const QString &work, int seconds)
{
    PostgresIdle out;
    const PrivateCluster cluster(script, work,
                                 QStringLiteral(
                                     "shared_preload_libraries = 'pg_stat_statements'\nlog_statement = 'all'\n"
                                     "log_line_prefix = '[%a] '"));
    if (!cluster.started()) {
        out.problem = cluster.problem();
        return out;
    }
    PostgresServer server = cluster.server(QStringLiteral("bench_club"));
    server.master = QStringLiteral("BENCH1");
    // pg_stat_statements, preloaded by the settings above, is created in the database so its view
    // can be read.
    if (!cluster.createDatabase(server.name, &out.problem)
        || !runOnCluster(server, QStringLiteral("CREATE EXTENSION pg_stat_statements"), &out.problem, server.name))
        return out;

    QTemporaryDir folders;
    const QStringList names = {QStringLiteral("BENCH1"), QStringLiteral("BENCH2"), QStringLiteral("BENCH3")};
    SystemClock clock;
    // The first folder holds the new club; the others only get the settings file below.
    ClubFolderCreator::Request request{folders.filePath(names[0]), QStringLiteral("ADMIN"), QStringLiteral("bench"),
                                       true, server};
    if (ClubFolderCreator(clock).create(request, &out.problem) != ClubFolderCreator::Outcome::Created)
        return out;
    // Cleared so that only a later failing step leaves text here.
    out.problem.clear();
    std::vector<std::unique_ptr<Master>> stations;
    for (const QString &name : names) {
        QDir().mkpath(folders.filePath(name));
        if (name != names[0] && !DatabaseLocation::postgres(folders.filePath(name), server).write(&out.problem))
            return out;
        StationApp::Options options;
        options.data.dataFolder = folders.filePath(name);
        options.computerName = name;
        // Each station takes its folder name as computer name, the name its statements are counted
        // by below.
        stations.push_back(std::make_unique<Master>(options, clock));
        if (!stations.back()->ok) {
            out.problem = QStringLiteral("station %1 did not start").arg(name);
            return out;
        }
    }
    // A minute of turning events lets the stations open and settle before counting starts.
    runEventLoopFor(60);

    QFile log(cluster.logFile());
    if (!log.open(QIODevice::ReadOnly)) {
        out.problem = log.errorString();
        return out;
    }
    // Reading starts at the log's end, so only lines written during the stretch are read.
    log.seek(log.size());
    if (!runOnCluster(server, QStringLiteral("SELECT pg_stat_statements_reset()"), &out.problem, server.name))
        return out;
    runEventLoopFor(seconds);
    const QByteArray stretch = log.readAll();
    QVariant calls;
    // Only this database's calls count, with the statistics queries themselves left out.
    if (!runOnCluster(server,
                      QStringLiteral(
                          "SELECT sum(calls) FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database "
                          "WHERE datname = current_database()) AND query NOT LIKE '%pg_stat_statements%'"),
                      &out.problem, server.name, &calls))
        return out;
    // The stations close before the rates are worked out.
    stations.clear();
    // 300 master statements over 60 s give 5 per second. The slave figure is the busier of BENCH2
    // and BENCH3.
    out.masterPerSecond = double(statementsInServerLog(stretch, names[0])) / seconds;
    out.slavePerSecond =
        double(std::max(statementsInServerLog(stretch, names[1]), statementsInServerLog(stretch, names[2]))) / seconds;
    out.callsPerSecond = calls.toDouble() / seconds;
    out.ok = out.masterPerSecond > 0;
    if (!out.ok)
        out.problem = QStringLiteral("the server's log shows no statement of the master");
    return out;
}

}  // namespace Measures
