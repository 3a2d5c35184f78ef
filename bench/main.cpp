// tessoran-bench: builds a small and a large club and measures what the performance goals name.
// One line per figure on standard output; with --out FILE the table of docs/performance.md.
//
//   tessoran-bench [--work DIR] [--out FILE] [--runs N] [--idle SECONDS] [--usage ROWS] [--soak-hours H]
//                  [--only GROUPS]
//
// --only takes groups separated by commas (session, startup, backup, program, soak, office,
// export, postgres) and measures those alone; with --out it puts their rows into the file's table in place
// of the earlier ones and says so under the table. --soak-hours: the simulated hours of the soak
// (24).

#include "LargeClub.h"
#include "Measures.h"

#include "platform/FreedMemory.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <chrono>
#include <cstdio>

namespace {

struct Row {
    QString figure;
    QString value;
    QString goal;
    bool holds;
};

// Passes of one session-pass run.
constexpr int kSessionPasses = 50;

QString loadAverage()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    return loadavg.open(QIODevice::ReadOnly) ? QString::fromLatin1(loadavg.readAll()).section(u' ', 0, 2)
                                             : QStringLiteral("unknown");
}

QString ms(double v)
{
    return QString::number(v, 'f', v < 10 ? 3 : 0) + QStringLiteral(" ms");
}

QString tableLine(const Row &r)
{
    return QStringLiteral("| ") + r.figure + QStringLiteral(" | ") + r.value + QStringLiteral(" | ") + r.goal
        + QStringLiteral(" | ") + (r.holds ? QStringLiteral("yes") : QStringLiteral("**no**")) + QStringLiteral(" |");
}

// Puts the rows of a run of some groups into the table of an earlier full run (a row of the same
// figure is replaced, a new figure goes after the table's last row) and adds a line that says when
// and at what load they were taken.
bool retake(const QString &path, const std::vector<Row> &rows, const QStringList &groups, const QString &loadAtStart,
            const QString &loadAtEnd)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    file.close();
    QStringList figures;
    for (const Row &r : rows) {
        figures << r.figure;
        const QString prefix = QStringLiteral("| ") + r.figure + QStringLiteral(" |");
        qsizetype at = -1;
        qsizetype lastRow = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(prefix))
                at = i;
            if (lines.at(i).startsWith(QStringLiteral("| ")))
                lastRow = i;
        }
        if (at >= 0)
            lines[at] = tableLine(r);
        else if (lastRow >= 0)
            lines.insert(lastRow + 1, tableLine(r));
        else
            return false;
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lines << QString() << QStringLiteral("Re-taken on %1 by `tessoran-bench --only %2`, load average at the start %3, at "
                                         "the end %4: %5.")
                              .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                                   groups.join(u','), loadAtStart, loadAtEnd, figures.join(QStringLiteral("; ")))
          << QString();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(lines.join(u'\n').toUtf8()) >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does.
    KeepFreedMemory();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("tessoran-bench [--work DIR] [--out FILE] [--runs N] [--idle SECONDS] [--usage ROWS] "
                    "[--soak-hours H] [--only GROUPS]\n  GROUPS: session,startup,backup,program,soak,office,export,postgres (separated by commas)\n");
        return 0;
    }
    auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString loadAtStart = loadAverage();
    QTemporaryDir scratch;
    const QString work = option(QStringLiteral("--work"), scratch.path());
    const QString out = option(QStringLiteral("--out"), QString());
    const int runs = std::max(1, option(QStringLiteral("--runs"), QStringLiteral("5")).toInt());
    const int idleSeconds = option(QStringLiteral("--idle"), QStringLiteral("60")).toInt();
    const int soakHours = option(QStringLiteral("--soak-hours"), QStringLiteral("24")).toInt();
    ClubSize large;
    large.usage = option(QStringLiteral("--usage"), QString::number(large.usage)).toInt();
    const QString programFile = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran");

    QTextStream say(stdout);
    std::vector<Row> rows;
    auto figure = [&](const QString &name, const QString &value, const QString &goal, bool holds) {
        rows.push_back({name, value, goal, holds});
        say << name << ": " << value << "  (goal: " << goal << ", " << (holds ? "holds" : "MISSED") << ")\n";
        say.flush();
    };

    // The Excel export of 10,000 and 100,000 court-usage rows, on a club of its own.
    const auto excelExport = [&] {
        const QString exportClub = work + QStringLiteral("/export-club");
        QString why;
        if (!QFileInfo::exists(exportClub + QStringLiteral("/Courts.db"))
            && !LargeClub::make(exportClub, ClubSize{200, 110000, 0, 0}, &why)) {
            std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(exportClub), qPrintable(why));
            return false;
        }
        for (int count : {10000, 100000}) {
            const Measures::ExcelExportFigures e = Measures::excelExport(exportClub, count, runs);
            const QString what = QStringLiteral("Excel export (.xlsx) of %1 court-usage rows").arg(e.rows);
            if (!e.ok) {
                figure(what, QStringLiteral("did not run"), QStringLiteral("-"), false);
                continue;
            }
            figure(what, ms(e.ms), count == 100000 ? QStringLiteral("under 2000 ms") : QStringLiteral("-"),
                   count != 100000 || e.ms < 2000);
            figure(QStringLiteral("Peak memory growth during the export of %1 rows").arg(e.rows),
                   QString::number(e.peakGrowthMb, 'f', 0) + QStringLiteral(" MB"), QStringLiteral("-"), true);
        }
        return true;
    };
    // Idle stations on a PostgreSQL server of the benchmark's own: the statements they send.
    const auto postgresIdle = [&] {
        const Measures::PostgresIdle idle =
            Measures::idleOnPostgres(QStringLiteral(TESSORAN_SOURCE_DIR "/scripts/pg-cluster"), work, idleSeconds);
        if (!idle.ok) {
            std::fprintf(stderr, "bench: idle stations on PostgreSQL: %s\n", qPrintable(idle.problem));
            figure(QStringLiteral("Idle stations on PostgreSQL"), QStringLiteral("did not run"), QStringLiteral("-"), false);
            return false;
        }
        figure(QStringLiteral("Idle master on PostgreSQL, statements per second on the wire (server log)"),
               QString::number(idle.masterPerSecond, 'f', 2), QStringLiteral("under 4"), idle.masterPerSecond < 4);
        figure(QStringLiteral("Idle slave on PostgreSQL, statements per second on the wire (server log)"),
               QString::number(idle.slavePerSecond, 'f', 2), QStringLiteral("under 2"), idle.slavePerSecond < 2);
        figure(QStringLiteral("Three idle stations on PostgreSQL, pg_stat_statements calls per second"),
               QString::number(idle.callsPerSecond, 'f', 2), QStringLiteral("-"), true);
        return true;
    };
    const QStringList only = option(QStringLiteral("--only"), QString()).split(u',', Qt::SkipEmptyParts);
    const auto measure = [&](const char *group) { return only.isEmpty() || only.contains(QLatin1String(group)); };
    // The groups that need neither the small nor the large club.
    if (!only.isEmpty() && !only.contains(QStringLiteral("session")) && !only.contains(QStringLiteral("startup"))
        && !only.contains(QStringLiteral("backup")) && !only.contains(QStringLiteral("program"))
        && !only.contains(QStringLiteral("soak")) && !only.contains(QStringLiteral("office"))) {
        bool ran = true;
        if (measure("export"))
            ran = excelExport() && ran;
        if (measure("postgres"))
            ran = postgresIdle() && ran;
        if (!out.isEmpty() && !retake(out, rows, only, loadAtStart, loadAverage())) {
            std::fprintf(stderr, "bench: cannot update %s\n", qPrintable(out));
            return 1;
        }
        return ran ? 0 : 2;
    }

    // The two clubs: an empty history and a large one, each with 10 courts.
    ClubSize small{20, 0, 0, 0};
    const QString smallClub = work + QStringLiteral("/small-club");
    const QString largeClub = work + QStringLiteral("/large-club");
    QString message;
    for (auto [folder, size] : {std::pair{smallClub, small}, std::pair{largeClub, large}}) {
        if (QFileInfo::exists(folder + QStringLiteral("/Courts.db")))
            continue;
        const auto start = std::chrono::steady_clock::now();
        if (!LargeClub::make(folder, size, &message)) {
            std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(folder), qPrintable(message));
            return 1;
        }
        say << "made " << folder << " in "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
        say.flush();
    }

    // The session pass: flat from an empty to a large history.
    if (measure("session")) {
        // Each run a master of its own and 50 passes; the median of the runs' medians.
        const auto sessionPass = [&](const QString &club) {
            std::vector<double> checks, passes;
            for (int i = 0; i < runs; ++i) {
                const Measures::SessionPass one = Measures::sessionPass(club, kSessionPasses);
                checks.push_back(one.checkMs);
                passes.push_back(one.passMs);
            }
            return Measures::SessionPass{Measures::median(checks), Measures::median(passes)};
        };
        const Measures::SessionPass emptyPass = sessionPass(smallClub);
        const Measures::SessionPass largePass = sessionPass(largeClub);
        figure(QStringLiteral("Session check, 10 running courts, empty history"), ms(emptyPass.checkMs), QStringLiteral("-"), true);
        figure(QStringLiteral("Session check, 10 running courts, large history"), ms(largePass.checkMs),
               QStringLiteral("under 1 ms"), largePass.checkMs < 1.0);
        const double checkRatio = largePass.checkMs / std::max(1e-6, emptyPass.checkMs);
        figure(QStringLiteral("Session check, large / empty history"), QString::number(checkRatio, 'f', 2) + u'x',
               QStringLiteral("within 2x"), checkRatio <= 2.0);
        figure(QStringLiteral("Whole session pass of the master, empty history"), ms(emptyPass.passMs), QStringLiteral("-"), true);
        figure(QStringLiteral("Whole session pass of the master, large history"), ms(largePass.passMs), QStringLiteral("-"), true);
        const double passRatio = largePass.passMs / std::max(1e-6, emptyPass.passMs);
        figure(QStringLiteral("Whole session pass, large / empty history"), QString::number(passRatio, 'f', 2) + u'x',
               QStringLiteral("within 2x"), passRatio <= 2.0);
    }

    // Start-up in this process (no windows).
    if (measure("startup")) {
        LargeClub::setToday(largeClub, 0);
        LargeClub::setToday(smallClub, 0);
        const double startSmall = Measures::startupInProcessMs(smallClub, runs);
        const double startLarge = Measures::startupInProcessMs(largeClub, runs);
        figure(QStringLiteral("Start-up to the running loop, in process, empty history"), ms(startSmall),
               QStringLiteral("-"), startSmall >= 0);
        figure(QStringLiteral("Start-up to the running loop, in process, large history"), ms(startLarge),
               QStringLiteral("under 1500 ms"), startLarge >= 0 && startLarge < 1500);
    }

    // Backup against a raw VACUUM INTO, no other station connected.
    for (auto [name, folder] : {std::pair{QStringLiteral("empty history"), smallClub},
                                std::pair{QStringLiteral("large history"), largeClub}}) {
        if (!measure("backup"))
            break;
        const Measures::Backup b = Measures::backupAgainstVacuum(folder, runs);
        figure(QStringLiteral("Backup, ") + name, ms(b.backupMs), QStringLiteral("-"), b.backupMs > 0);
        figure(QStringLiteral("VACUUM INTO of both files, ") + name, ms(b.vacuumMs), QStringLiteral("-"), true);
        const double over = b.backupMs - b.vacuumMs;
        figure(QStringLiteral("Backup beyond the copy, ") + name, ms(over), QStringLiteral("under 1000 ms"),
               b.backupMs > 0 && over < 1000);
    }

    // The built program: start-up, idle processor time, memory, file handles, shutdown.
    for (auto [name, folder] : {std::pair{QStringLiteral("empty history"), smallClub},
                                std::pair{QStringLiteral("large history"), largeClub}}) {
        if (!measure("program"))
            break;
        LargeClub::setToday(folder, 0);
        // The median of each figure over the runs (the open file handles: the most seen).
        Measures::ProgramFigures p;
        std::vector<double> startups, idles, rss, shutdowns;
        for (int i = 0; i < runs; ++i) {
            const Measures::ProgramFigures one = Measures::program(programFile, folder, idleSeconds);
            if (!one.ok)
                break;
            startups.push_back(one.startupMs);
            idles.push_back(one.idleCpuPercent);
            rss.push_back(one.rssMb);
            shutdowns.push_back(one.shutdownMs);
            p.openFilesStart = std::max(p.openFilesStart, one.openFilesStart);
            p.openFilesEnd = std::max(p.openFilesEnd, one.openFilesEnd);
            p.ok = int(startups.size()) == runs;
        }
        p.startupMs = Measures::median(startups);
        p.idleCpuPercent = Measures::median(idles);
        p.rssMb = Measures::median(rss);
        p.shutdownMs = Measures::median(shutdowns);
        if (!p.ok) {
            figure(QStringLiteral("Program run, ") + name, QStringLiteral("did not run"), QStringLiteral("-"), false);
            continue;
        }
        figure(QStringLiteral("Program start-up to \"Start monitoring loop\", ") + name, ms(p.startupMs),
               QStringLiteral("under 1500 ms"), p.startupMs < 1500);
        figure(QStringLiteral("Idle master (10 courts, nothing due), ") + name + QStringLiteral(", one core"),
               QString::number(p.idleCpuPercent, 'f', 2) + QStringLiteral(" %"), QStringLiteral("under 0.5 %"),
               p.idleCpuPercent < 0.5);
        figure(QStringLiteral("Resident memory after the idle stretch, ") + name,
               QString::number(p.rssMb, 'f', 0) + QStringLiteral(" MB"), QStringLiteral("under 150 MB"), p.rssMb < 150);
        figure(QStringLiteral("Open file handles before / after the idle stretch, ") + name,
               QStringLiteral("%1 / %2").arg(p.openFilesStart).arg(p.openFilesEnd), QStringLiteral("no growth"),
               p.openFilesEnd <= p.openFilesStart);
        figure(QStringLiteral("Shutdown (SIGTERM to exit), ") + name, ms(p.shutdownMs), QStringLiteral("under 1000 ms"),
               p.shutdownMs < 1000);
    }

    // The simulated day: the master's loop over 24 hours of its clock, on a copy of the large club.
    // The copy lies in memory (/dev/shm) where there is one: the soak looks for growth, and the
    // disk's flushes would only make the day take longer.
    if (measure("soak")) {
        const QTemporaryDir inMemory(QDir(QStringLiteral("/dev/shm")).exists()
                                         ? QStringLiteral("/dev/shm/tessoran-soak-XXXXXX")
                                         : work + QStringLiteral("/soak-XXXXXX"));
        const QString soakClub = inMemory.path() + QStringLiteral("/club");
        if (!inMemory.isValid() || !LargeClub::copy(largeClub, soakClub)) {
            figure(QStringLiteral("24-hour soak"), QStringLiteral("did not run"), QStringLiteral("-"), false);
        } else {
            const Measures::SoakFigures soak = Measures::soak(soakClub, soakHours);
            const QString what = QStringLiteral("%1-hour soak, simulated on the program's clock (%2 passes in %3 s), ")
                                     .arg(soak.hours)
                                     .arg(soak.passes)
                                     .arg(soak.realSeconds, 0, 'f', 0);
            if (!soak.ok) {
                figure(what, QStringLiteral("did not run"), QStringLiteral("-"), false);
            } else {
                const double perHour = (soak.rssEndMb - soak.rssFirstHourMb) / std::max(1, soak.hours - 1);
                figure(what + QStringLiteral("resident memory after the first hour / at the end"),
                       QStringLiteral("%1 / %2 MB (%3 MB per hour)")
                           .arg(soak.rssFirstHourMb, 0, 'f', 1)
                           .arg(soak.rssEndMb, 0, 'f', 1)
                           .arg(perHour, 0, 'f', 2),
                       QStringLiteral("no growth"), soak.rssEndMb - soak.rssFirstHourMb < 1.0);
                figure(QStringLiteral("Soak, open file handles at the start / at the end"),
                       QStringLiteral("%1 / %2").arg(soak.openFilesStart).arg(soak.openFilesEnd), QStringLiteral("no growth"),
                       soak.openFilesEnd <= soak.openFilesStart);
                long long grown = 0;
                QStringList tables;
                for (const auto &[table, endRows] : soak.rowsEnd) {
                    long long startRows = 0;
                    for (const auto &[name, rows] : soak.rowsStart)
                        if (name == table)
                            startRows = rows;
                    if (endRows != startRows) {
                        grown += endRows - startRows;
                        tables << QStringLiteral("%1 %2%3").arg(table, endRows > startRows ? QStringLiteral("+") : QString()).arg(endRows - startRows);
                    }
                }
                figure(QStringLiteral("Soak, rows of the %1 tables other than the logbook, growth per simulated hour")
                           .arg(soak.rowsEnd.size()),
                       QString::number(double(grown) / std::max(1, soak.hours), 'f', 2)
                           + (tables.isEmpty() ? QString() : QStringLiteral(" (") + tables.join(QStringLiteral(", ")) + u')'),
                       QStringLiteral("no growth"), grown == 0);
            }
        }
    }

    // The office's long routines against the same row changes by plain SQL in one transaction.
    if (measure("office")) {
        const int days = 7;
        const Measures::AgainstRaw eod = Measures::endOfDay(smallClub, days, runs);
        const QString eodWhat = QStringLiteral("End of day, the penalty checks of %1 missed days x 10 courts x 30 slots").arg(days);
        if (!eod.ok) {
            figure(eodWhat, QStringLiteral("did not run"), QStringLiteral("-"), false);
        } else {
            const double ratio = eod.programMs / std::max(1e-6, eod.rawMs);
            figure(eodWhat + QStringLiteral(" (%1 charges)").arg(eod.rows),
                   ms(eod.programMs) + QStringLiteral(" against ") + ms(eod.rawMs) + QStringLiteral(": ")
                       + QString::number(ratio, 'f', 1) + u'x',
                   QStringLiteral("within 3x of plain SQL"), ratio <= 3.0);
        }
        const QString yearClub = work + QStringLiteral("/yearend-club");
        QString why;
        if (!QFileInfo::exists(yearClub + QStringLiteral("/Courts.db"))
            && !LargeClub::make(yearClub, ClubSize{10000, 0, 0, 0}, &why)) {
            std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(yearClub), qPrintable(why));
        } else {
            const Measures::AgainstRaw year = Measures::yearEnd(yearClub, runs);
            const QString yearWhat = QStringLiteral("Year end, the balance carry-over of 10000 members");
            if (!year.ok) {
                figure(yearWhat, QStringLiteral("did not run"), QStringLiteral("-"), false);
            } else {
                const double ratio = year.programMs / std::max(1e-6, year.rawMs);
                figure(yearWhat, ms(year.programMs) + QStringLiteral(" against ") + ms(year.rawMs) + QStringLiteral(": ")
                                     + QString::number(ratio, 'f', 1) + u'x',
                       QStringLiteral("within 3x of plain SQL"), ratio <= 3.0);
            }
        }
    }

    if (measure("export"))
        excelExport();

    if (measure("postgres"))
        postgresIdle();

    if (!out.isEmpty() && only.isEmpty()) {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "bench: cannot write %s\n", qPrintable(out));
            return 1;
        }
        QTextStream md(&file);
        const QString load = loadAverage();
        md << "# Performance\n\n"
           << "Written by `scripts/bench` (Release build, `-DTESSORAN_BENCH=ON`) on "
           << QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")) << ", "
           << QSysInfo::prettyProductName() << ", " << QThread::idealThreadCount()
           << " processors, load average at the start " << loadAtStart << ", at the end " << load
           << " (other work on the machine makes the times longer).\n\n"
           << "The large club: " << large.members << " members, " << large.usage << " CourtUsage rows, "
           << large.logbook << " logbook rows and " << large.ledger
           << " ledger rows spread over three years, 10 courts. The empty one: the same club without history.\n"
           << "Every timing is the median of " << runs << " runs (the session pass: each run " << kSessionPasses
           << " passes of a master of its own, the median of the runs' medians); the idle stretch is " << idleSeconds
           << " s of the built program under `QT_QPA_PLATFORM=offscreen`, its processor time read from `/proc`.\n"
           << "The soak runs the master's loop (in the benchmark's process, without windows) over " << soakHours
           << " hours of the program's injectable clock, one pass for each second of it, as fast as the passes go: "
           << "the time is simulated, not a day of real time.\n"
           << "The end of day and the year end are set against the same row changes made by plain SQL in one "
           << "transaction.\n"
           << "The idle stations on PostgreSQL: a demo club on a private cluster of the benchmark's own "
           << "(`scripts/pg-cluster`, every statement logged, `pg_stat_statements` loaded), a master and two slaves "
           << "of the program in the benchmark's process on the real clock with their own loop timers, nothing "
           << "happening; after a minute of settling, each station's statements over the idle stretch as the "
           << "server's log shows them (every statement on the wire, by the connection's application name "
           << "\"tessoran-STATION\"), and the calls `pg_stat_statements` counts for the three together.\n\n"
           << "| Figure | Measured | Goal | Holds |\n|---|---|---|---|\n";
        for (const Row &r : rows)
            md << tableLine(r) << '\n';
    }
    if (!out.isEmpty() && !only.isEmpty() && !retake(out, rows, only, loadAtStart, loadAverage())) {
        std::fprintf(stderr, "bench: cannot update %s\n", qPrintable(out));
        return 1;
    }
    bool all = true;
    for (const Row &r : rows)
        all = all && r.holds;
    return all ? 0 : 2;
}
