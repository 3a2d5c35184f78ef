// tessoran-bench: builds a small and a large club and measures what the performance goals name.
// One line per figure on standard output; with --out FILE the table of docs/performance.md.
//
//   tessoran-bench [--work DIR] [--out FILE] [--runs N] [--idle SECONDS] [--usage ROWS] [--soak-hours H]
//                  [--only GROUPS] [--pgenv FILE]
//
// --only takes groups separated by commas (session, startup, backup, program, soak, office,
// memberform, card, postgres, pgidle, export, reports, routines, usage) and measures those alone; with --out it puts their rows into the file's table in place
// of the earlier ones and says so under the table. --soak-hours: the simulated hours of the soak
// (24). --pgenv names the env file of a PostgreSQL cluster (scripts/pg-cluster writes one): the
// group postgres measures the session pass there, on clubs of its own.

#include "LargeClub.h"
#include "Measures.h"
#include "RoutineMeasures.h"
#include "WindowMeasures.h"

#include "database/DatabaseLocation.h"
#include "platform/FreedMemory.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// One line of the results table: the name of a figure, its measured value and goal as already
// formatted text, and whether the goal holds. A row with holds false prints "**no**" in the table
// and makes the exit code 2.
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

// Formats milliseconds with three decimals below 10 ms and none from 10 up. So 3.14159 gives
// "3.142 ms", 9.9996 gives "10.000 ms", and 1234.6 gives "1235 ms".
QString ms(double v)
{
    return QString::number(v, 'f', v < 10 ? 3 : 0) + QStringLiteral(" ms");
}

// Builds one Markdown table line in the column order Figure | Measured | Goal | Holds. For example
// {"Backup, large history", "812 ms", "-", true} gives "| Backup, large history | 812 ms | - | yes
// |".
QString tableLine(const Row &r)
{
    return QStringLiteral("| ") + r.figure + QStringLiteral(" | ") + r.value + QStringLiteral(" | ") + r.goal
           + QStringLiteral(" | ") + (r.holds ? QStringLiteral("yes") : QStringLiteral("**no**"))
           + QStringLiteral(" |");
}

// Puts the rows of a run of some groups into the table of an earlier full run (a row of the same
// figure is replaced, a new figure goes after the table's last row) and adds a line that says when
// and at what load they were taken.
bool retake(const QString &path, const std::vector<Row> &rows, const QStringList &groups, const QString &loadAtStart,
            const QString &loadAtEnd)
{
    // Reads the whole file into memory and closes it before rewriting, because the same QFile is
    // opened again below with Truncate.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    file.close();
    QStringList figures;
    for (const Row &r : rows) {
        figures << r.figure;
        // The prefix ends with " |" so that it matches the whole first cell. "Backup, large
        // history" therefore does not match a row named "Backup, large history X".
        const QString prefix = QStringLiteral("| ") + r.figure + QStringLiteral(" |");
        qsizetype at = -1;
        qsizetype lastRow = -1;
        // Scans the file again for each row, so a figure inserted by an earlier row of this call
        // already counts as the last row. New figures then follow one another in the order of
        // rows.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(prefix))
                at = i;
            // The header line "| Figure | ..." also starts with "| ", while the separator "|---|"
            // does not. A table with only its header still takes new rows right after the header.
            if (lines.at(i).startsWith(QStringLiteral("| ")))
                lastRow = i;
        }
        // An existing line is replaced where it stands; otherwise the row goes after the last
        // table line. With no table line at all the function gives up before writing anything, so
        // the file is left as it was.
        if (at >= 0)
            lines[at] = tableLine(r);
        else if (lastRow >= 0)
            lines.insert(lastRow + 1, tableLine(r));
        else
            return false;
    }
    // Trailing empty lines are dropped so that each retake adds exactly one blank line, its note
    // and a closing blank line. Notes from earlier retakes stay and pile up under the table.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lines << QString()
          << QStringLiteral("Re-taken on %1 by `tessoran-bench --only %2`, load average at the start %3, at "
                            "the end %4: %5.")
                 .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                      groups.join(u','), loadAtStart, loadAtEnd, figures.join(QStringLiteral("; ")))
          << QString();
    // The file is only truncated once every row has found a place. A failure to write shows as a
    // negative count from write and is reported as false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(lines.join(u'\n').toUtf8()) >= 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // As the program does.
    KeepFreedMemory();
    // Set before QApplication is built, so Qt picks the offscreen platform plugin and the
    // benchmark runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The help text is printed and the program exits with 0 before any club is made or any option
    // is read.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf(
            "tessoran-bench [--work DIR] [--out FILE] [--runs N] [--idle SECONDS] [--usage ROWS] "
            "[--soak-hours H] [--only GROUPS] [--pgenv FILE]\n  GROUPS: session,startup,backup,program,soak,office,memberform,card,postgres,pgidle,export,reports,usage (separated by commas)\n");
        return 0;
    }
    // Takes the argument that follows an option's name. When the name is absent or is the last
    // argument, the fallback is used. A value that is not a number reads as 0 through toInt:
    // "--runs abc" gives max(1, 0) = 1 run, and "--idle abc" gives 0 seconds.
    auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString loadAtStart = loadAverage();
    // The scratch directory is used only when --work is not given, and it is deleted when main
    // returns. With --work the clubs stay on disk, and a later run reuses any club folder that
    // already holds a Courts.db.
    QTemporaryDir scratch;
    const QString work = option(QStringLiteral("--work"), scratch.path());
    const QString out = option(QStringLiteral("--out"), QString());
    const int runs = std::max(1, option(QStringLiteral("--runs"), QStringLiteral("5")).toInt());
    const int idleSeconds = option(QStringLiteral("--idle"), QStringLiteral("60")).toInt();
    const int soakHours = option(QStringLiteral("--soak-hours"), QStringLiteral("24")).toInt();
    // The large club keeps the default sizes of ClubSize; only its usage count can be changed,
    // with --usage.
    ClubSize large;
    large.usage = option(QStringLiteral("--usage"), QString::number(large.usage)).toInt();
    // Both paths are fixed at build time through the TESSORAN_BUILD_DIR macro. The first is the
    // built program the program group starts; the second is the floor program whose processor time
    // the idle master is compared against.
    const QString programFile = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran");
    const QString floorFile = QStringLiteral(TESSORAN_BUILD_DIR "/tessoran-idle-floor");

    QTextStream say(stdout);
    std::vector<Row> rows;
    // Each figure is kept for the table and also printed at once. The flush makes progress visible
    // during runs that can take minutes.
    auto figure = [&](const QString &name, const QString &value, const QString &goal, bool holds) {
        rows.push_back({name, value, goal, holds});
        say << name << ": " << value << "  (goal: " << goal << ", " << (holds ? "holds" : "MISSED") << ")\n";
        say.flush();
    };

    // The Excel export of 10,000 and 100,000 court-usage rows, on a club of its own.
    const auto excelExport = [&] {
        const QString exportClub = work + QStringLiteral("/export-club");
        QString why;
        // The club is made only when its Courts.db is missing, so later runs with the same --work
        // skip building it. Only a failure to make the club returns false.
        if (!QFileInfo::exists(exportClub + QStringLiteral("/Courts.db"))
            && !LargeClub::make(exportClub, ClubSize{200, 110000, 0, 0, 0, 0}, &why)) {
            std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(exportClub), qPrintable(why));
            return false;
        }
        // The goal applies only to 100,000 rows; the 10,000-row figure and the memory figure
        // always hold. A failed export gives a "did not run" row that does not hold, and the loop
        // goes on to the next count.
        for (int count : {10000, 100000}) {
            const Measures::ExcelExportFigures e = Measures::excelExport(exportClub, count, runs);
            const QString what = QStringLiteral("Excel export (.xlsx) of %1 court-usage rows").arg(count);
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
        // The idle measure runs the pg-cluster script from the source tree itself, with its own
        // cluster, so it needs no --pgenv. A failure is printed with its reason and recorded as a
        // row that does not hold.
        const Measures::PostgresIdle idle =
            Measures::idleOnPostgres(QStringLiteral(TESSORAN_SOURCE_DIR "/scripts/pg-cluster"), work, idleSeconds);
        if (!idle.ok) {
            std::fprintf(stderr, "bench: idle stations on PostgreSQL: %s\n", qPrintable(idle.problem));
            figure(QStringLiteral("Idle stations on PostgreSQL"), QStringLiteral("did not run"), QStringLiteral("-"),
                   false);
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
    // The reports laid out off the window thread, on a club of their own: a year's lights account
    // of a 10-court club (58,400 rows) and the listing of 5,000 members saved as a PDF file, each
    // with the longest the window thread went without a turn meanwhile.
    const auto reports = [&] {
        const QString reportClub = work + QStringLiteral("/report-club");
        QString why;
        // As with the export club, an existing Courts.db means the club is reused as it stands.
        if (!QFileInfo::exists(reportClub + QStringLiteral("/Courts.db"))
            && !LargeClub::make(reportClub, ClubSize{5000, 0, 0, 58400, 0, 0}, &why)) {
            std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(reportClub), qPrintable(why));
            return false;
        }
        // Records one window-thread gap row; the goal is under 250 ms of the window thread going
        // without a turn.
        const auto gap = [&](const QString &during, double longest) {
            figure(QStringLiteral("Longest gap of the window thread during ") + during, ms(longest),
                   QStringLiteral("under 250 ms"), longest < 250);
        };
        const Measures::ReportFigures lights = Measures::lightsAccountReport(reportClub, runs);
        // The title is built before the ok check, so a failed run still names whatever row and
        // page counts the result carries.
        const QString lightsWhat =
            QStringLiteral("Lights-account report of %1 rows laid out (%2 pages)").arg(lights.rows).arg(lights.pages);
        // A failed lights report ends the group here, so the member listing is not measured in
        // that case either.
        if (!lights.ok) {
            figure(lightsWhat, QStringLiteral("did not run"), QStringLiteral("-"), false);
            return false;
        }
        figure(lightsWhat, ms(lights.ms), QStringLiteral("under 3000 ms"), lights.ms < 3000);
        gap(QStringLiteral("the lights-account report"), lights.longestGapMs);
        const Measures::ReportFigures listing = Measures::memberListingPdf(reportClub, runs);
        const QString listingWhat = QStringLiteral("Listing of %1 members laid out and saved as PDF (%2 pages)")
                                        .arg(listing.rows)
                                        .arg(listing.pages);
        if (!listing.ok) {
            figure(listingWhat, QStringLiteral("did not run"), QStringLiteral("-"), false);
            return false;
        }
        figure(listingWhat, ms(listing.ms), QStringLiteral("under 1000 ms"), listing.ms < 1000);
        gap(QStringLiteral("the member listing to PDF"), listing.longestGapMs);
        return true;
    };

    // Empty parts are dropped: "--only export,,reports" gives export and reports. With no --only,
    // the list is empty and every group is measured.
    const QStringList only = option(QStringLiteral("--only"), QString()).split(u',', Qt::SkipEmptyParts);
    // A name in --only that matches no group measures nothing. Such a run still makes and prepares
    // the two clubs, because it does not take the own-clubs path below.
    const auto measure = [&](const char *group) { return only.isEmpty() || only.contains(QLatin1String(group)); };
    // The groups on clubs of their own need neither the small nor the large club.
    const QStringList ownClubs = {QStringLiteral("export"), QStringLiteral("reports"), QStringLiteral("pgidle")};
    // Only when every named group works on a club of its own does the run skip building and
    // preparing the small and large clubs. For example, "--only export,reports" takes this path,
    // while "--only export,session" does not.
    if (!only.isEmpty()
        && std::all_of(only.begin(), only.end(), [&](const QString &g) { return ownClubs.contains(g); })) {
        bool done = true;
        // The call is written before "&& done" so that a failed group does not short-circuit the
        // groups after it; each named group still runs.
        if (measure("export"))
            done = excelExport() && done;
        if (measure("reports"))
            done = reports() && done;
        if (measure("pgidle"))
            done = postgresIdle() && done;
        // This path always retakes rather than writing a whole table. With --only given, the
        // earlier rows of the file are kept. It exits with 1 when the file cannot be updated.
        // Otherwise it exits with 2 when a group could not run and with 0 when all ran, whether or
        // not their goals hold.
        if (!out.isEmpty() && !retake(out, rows, only, loadAtStart, loadAverage())) {
            std::fprintf(stderr, "bench: cannot update %s\n", qPrintable(out));
            return 1;
        }
        return done ? 0 : 2;
    }

    // The two clubs: an empty history and a large one, each with 10 courts.
    ClubSize small{20, 0, 0, 0, 0, 0};
    const QString smallClub = work + QStringLiteral("/small-club");
    const QString largeClub = work + QStringLiteral("/large-club");
    QString message;
    // Makes each club only when it has no Courts.db yet and prints how long the making took. A
    // club that cannot be made ends the benchmark with exit code 1.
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
    // Both clubs must pass LargeClub::prepare before any group runs; otherwise the run stops with
    // 1.
    for (const QString &folder : {smallClub, largeClub})
        if (!LargeClub::prepare(folder)) {
            std::fprintf(stderr, "bench: cannot open %s\n", qPrintable(folder));
            return 1;
        }

    // The labels go into the figure names. Every per-club group walks this list in this order,
    // empty history first, which the card group relies on when it indexes 0 and 1.
    const std::vector<std::pair<QString, QString>> bothClubs = {{QStringLiteral("empty history"), smallClub},
                                                                {QStringLiteral("large history"), largeClub}};

    // The session pass: flat from an empty to a large history.
    if (measure("session")) {
        // Each run a master of its own and 50 passes; the median of the runs' medians.
        const auto sessionPass = [&](const QString &club) {
            // Each run gives one check time and one pass time; the figure is the median over the
            // runs.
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
        figure(QStringLiteral("Session check, 10 running courts, empty history"), ms(emptyPass.checkMs),
               QStringLiteral("-"), true);
        figure(QStringLiteral("Session check, 10 running courts, large history"), ms(largePass.checkMs),
               QStringLiteral("under 1 ms"), largePass.checkMs < 1.0);
        // The divisor is at least 1e-6 ms, so an empty-history time of zero cannot divide by zero.
        // For example, 0.42 ms over 0.30 ms gives 1.40x, which holds against the 2x goal.
        const double checkRatio = largePass.checkMs / std::max(1e-6, emptyPass.checkMs);
        figure(QStringLiteral("Session check, large / empty history"), QString::number(checkRatio, 'f', 2) + u'x',
               QStringLiteral("within 2x"), checkRatio <= 2.0);
        figure(QStringLiteral("Whole session pass of the master, empty history"), ms(emptyPass.passMs),
               QStringLiteral("-"), true);
        figure(QStringLiteral("Whole session pass of the master, large history"), ms(largePass.passMs),
               QStringLiteral("-"), true);
        const double passRatio = largePass.passMs / std::max(1e-6, emptyPass.passMs);
        figure(QStringLiteral("Whole session pass, large / empty history"), QString::number(passRatio, 'f', 2) + u'x',
               QStringLiteral("within 2x"), passRatio <= 2.0);
    }

    // The session pass on PostgreSQL, on an empty and a large club of the server's own.
    const QString pgEnv = option(QStringLiteral("--pgenv"), QString());
    // The cluster the env file names.
    const auto pgServer = [&] {
        // Parses KEY=VALUE lines. section('=', 1) keeps everything after the first '=', so a value
        // that itself holds '=' stays whole. Other keys are ignored. A file that cannot be read
        // leaves the server as PostgresServer starts out.
        PostgresServer server;
        QFile env(pgEnv);
        if (env.open(QIODevice::ReadOnly))
            for (const QByteArray &line : env.readAll().split('\n')) {
                const QString text = QString::fromUtf8(line).trimmed();
                const QString value = text.section(u'=', 1);
                if (text.startsWith(QLatin1String("TESSORAN_TEST_PGHOST=")))
                    server.host = value;
                else if (text.startsWith(QLatin1String("TESSORAN_TEST_PGPORT=")))
                    server.port = value.toInt();
                else if (text.startsWith(QLatin1String("TESSORAN_TEST_PGUSER=")))
                    server.user = value;
            }
        return server;
    };
    // Runs only when --pgenv is given; the session group on SQLite does not depend on it.
    if (measure("postgres") && !pgEnv.isEmpty()) {
        const PostgresServer server = pgServer();
        std::vector<Measures::SessionPass> onServer;
        std::vector<double> startsOnServer;
        for (auto [folderName, size] :
             {std::pair{QStringLiteral("pg-small-club"), small}, std::pair{QStringLiteral("pg-large-club"), large}}) {
            // Made afresh each run: the cluster may be a new one.
            const QString folder = work + u'/' + folderName;
            // The folder is removed before the club is made again on the server.
            QDir(folder).removeRecursively();
            {
                PostgresServer club = server;
                // The database is named after the folder with '-' turned into '_': "pg-small-club"
                // becomes "bench_pg_small_club".
                club.name = QStringLiteral("bench_") + QString(folderName).replace(u'-', u'_');
                QString why;
                const auto start = std::chrono::steady_clock::now();
                if (!LargeClub::makeOnServer(folder, club, size, &why)) {
                    std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(folder), qPrintable(why));
                    // A club that cannot be made leaves the loop. The check below then finds fewer
                    // than two results, so this group adds no rows at all, not even rows that do
                    // not hold.
                    break;
                }
                say << "made " << folder << " in "
                    << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
                say.flush();
            }
            std::vector<double> checks, passes;
            for (int i = 0; i < runs; ++i) {
                const Measures::SessionPass one = Measures::sessionPass(folder, kSessionPasses);
                checks.push_back(one.checkMs);
                passes.push_back(one.passMs);
            }
            onServer.push_back({Measures::median(checks), Measures::median(passes)});
            // The start-up time on the server is taken right after the session runs, on the same
            // folder.
            startsOnServer.push_back(Measures::startupInProcessMs(folder, runs));
        }
        if (onServer.size() == 2) {
            // Times of zero or less count as not holding. A negative start-up time from
            // startupInProcessMs likewise fails the rows below.
            figure(QStringLiteral("Session check on PostgreSQL, 10 running courts, empty history"),
                   ms(onServer[0].checkMs), QStringLiteral("-"), onServer[0].checkMs > 0);
            figure(QStringLiteral("Session check on PostgreSQL, 10 running courts, large history"),
                   ms(onServer[1].checkMs), QStringLiteral("under 1 ms"),
                   onServer[1].checkMs > 0 && onServer[1].checkMs < 1.0);
            figure(QStringLiteral("Whole session pass of the master on PostgreSQL, large history"),
                   ms(onServer[1].passMs), QStringLiteral("-"), onServer[1].passMs > 0);
            figure(QStringLiteral("Start-up to the running loop on PostgreSQL, in process, empty history"),
                   ms(startsOnServer[0]), QStringLiteral("-"), startsOnServer[0] >= 0);
            figure(QStringLiteral("Start-up to the running loop on PostgreSQL, in process, large history"),
                   ms(startsOnServer[1]), QStringLiteral("under 1500 ms"),
                   startsOnServer[1] >= 0 && startsOnServer[1] < 1500);
        }
    }

    // Start-up in this process (no windows).
    if (measure("startup")) {
        // Both clubs get setToday(…, 0) before their start-ups are timed; the program group below
        // does the same for each club.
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
    for (const auto &[name, folder] : bothClubs) {
        // Breaking out at once means the backup group is skipped; this loop measures nothing else.
        if (!measure("backup"))
            break;
        const Measures::Backup b = Measures::backupAgainstVacuum(folder, runs);
        figure(QStringLiteral("Backup, ") + name, ms(b.backupMs), QStringLiteral("-"), b.backupMs > 0);
        figure(QStringLiteral("VACUUM INTO of both files, ") + name, ms(b.vacuumMs), QStringLiteral("-"), true);
        // The backup copies the files its own way: it may well take less than VACUUM INTO does.
        const double over = b.backupMs - b.vacuumMs;
        figure(QStringLiteral("Backup beyond the copy, ") + name,
               over >= 0 ? ms(over) : QStringLiteral("none (%1 less than the copy)").arg(ms(-over)),
               QStringLiteral("under 1000 ms"), b.backupMs > 0 && over < 1000);
    }

    // The built program: start-up, idle processor time, memory, file handles, shutdown.
    for (const auto &[name, folder] : bothClubs) {
        // Breaking out at once means the program group is skipped for both clubs.
        if (!measure("program"))
            break;
        LargeClub::setToday(folder, 0);
        // The median of each figure over the runs (the open file handles: the most seen).
        Measures::ProgramFigures p;
        std::vector<double> startups, idles, floors, rss, shutdowns;
        for (int i = 0; i < runs; ++i) {
            // Each run starts the built program and the floor program on the same folder for the
            // idle stretch. The first failed run ends the runs for this club.
            const Measures::ProgramFigures one = Measures::program(programFile, floorFile, folder, idleSeconds);
            if (!one.ok)
                break;
            startups.push_back(one.startupMs);
            idles.push_back(one.idleCpuPercent);
            floors.push_back(one.floorCpuPercent);
            rss.push_back(one.rssMb);
            shutdowns.push_back(one.shutdownMs);
            // Open file handles take the highest count seen over the runs rather than a median, so
            // a single run that leaks shows up.
            p.openFilesStart = std::max(p.openFilesStart, one.openFilesStart);
            p.openFilesEnd = std::max(p.openFilesEnd, one.openFilesEnd);
            // Set after each good run, so it becomes true only when the last planned run succeeds.
            // A failure after a good run leaves it false, and the club then shows a single "did
            // not run" row.
            p.ok = int(startups.size()) == runs;
        }
        p.startupMs = Measures::median(startups);
        p.idleCpuPercent = Measures::median(idles);
        p.floorCpuPercent = Measures::median(floors);
        p.rssMb = Measures::median(rss);
        p.shutdownMs = Measures::median(shutdowns);
        if (!p.ok) {
            figure(QStringLiteral("Program run, ") + name, QStringLiteral("did not run"), QStringLiteral("-"), false);
            continue;
        }
        figure(QStringLiteral("Program start-up to \"Start monitoring loop\", ") + name, ms(p.startupMs),
               QStringLiteral("under 1500 ms"), p.startupMs < 1500);
        figure(QStringLiteral("Idle master (10 courts, nothing due), ") + name + QStringLiteral(", one core"),
               QString::number(p.idleCpuPercent, 'f', 3) + QStringLiteral(" %"), QStringLiteral("under 0.5 %"),
               p.idleCpuPercent < 0.5);
        figure(QStringLiteral("Bare Qt program with one 100 ms timer, beside the master on the ") + name
                   + QStringLiteral(", one core"),
               QString::number(p.floorCpuPercent, 'f', 3) + QStringLiteral(" %"), QStringLiteral("-"),
               p.floorCpuPercent > 0);
        // For example, 0.12 % over 0.10 % gives 1.20x, within 1.5x. A floor of zero or less never
        // holds, whatever the ratio.
        const double overFloor = p.idleCpuPercent / std::max(1e-6, p.floorCpuPercent);
        figure(QStringLiteral("Idle master / bare Qt program, ") + name, QString::number(overFloor, 'f', 2) + u'x',
               QStringLiteral("within 1.5x"), p.floorCpuPercent > 0 && overFloor <= 1.5);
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
        // The temporary directory, and the copy in it, is removed when inMemory goes out of scope
        // at the end of this block. Without /dev/shm it is made under the work folder.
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
                // Growth is counted from the end of the first hour, over hours - 1 hours, and at
                // least one. For example, 80.0 MB after the first hour and 80.6 MB at the end of
                // 24 hours gives 0.6 / 23 = 0.03 MB per hour. That holds, because the whole growth
                // stays under 1 MB.
                const double perHour = (soak.rssEndMb - soak.rssFirstHourMb) / std::max(1, soak.hours - 1);
                figure(what + QStringLiteral("resident memory after the first hour / at the end"),
                       QStringLiteral("%1 / %2 MB (%3 MB per hour)")
                           .arg(soak.rssFirstHourMb, 0, 'f', 1)
                           .arg(soak.rssEndMb, 0, 'f', 1)
                           .arg(perHour, 0, 'f', 2),
                       QStringLiteral("no growth"), soak.rssEndMb - soak.rssFirstHourMb < 1.0);
                figure(QStringLiteral("Soak, open file handles at the start / at the end"),
                       QStringLiteral("%1 / %2").arg(soak.openFilesStart).arg(soak.openFilesEnd),
                       QStringLiteral("no growth"), soak.openFilesEnd <= soak.openFilesStart);
                long long grown = 0;
                QStringList tables;
                // A table missing from the start counts keeps startRows at 0. grown is the net sum
                // of the changes with their signs.
                for (const auto &[table, endRows] : soak.rowsEnd) {
                    long long startRows = 0;
                    for (const auto &[name, rows] : soak.rowsStart)
                        if (name == table)
                            startRows = rows;
                    if (endRows != startRows) {
                        grown += endRows - startRows;
                        // Only a rise gets an explicit "+"; a fall carries its own minus from the
                        // number. So the text reads "Events +48" or "Events -3".
                        tables << QStringLiteral("%1 %2%3")
                                      .arg(table, endRows > startRows ? QStringLiteral("+") : QString())
                                      .arg(endRows - startRows);
                    }
                }
                figure(QStringLiteral("Soak, rows of the %1 tables other than the logbook, growth per simulated hour")
                           .arg(soak.rowsEnd.size()),
                       QString::number(double(grown) / std::max(1, soak.hours), 'f', 2)
                           + (tables.isEmpty() ? QString()
                                               : QStringLiteral(" (") + tables.join(QStringLiteral(", ")) + u')'),
                       QStringLiteral("no growth"), grown == 0);
            }
        }
    }

    // The office's long routines against the same row changes by plain SQL in one transaction, on
    // the empty and on the large club.
    if (measure("office")) {
        const int days = 7;
        const QString yearClub = work + QStringLiteral("/yearend-club");
        QString why;
        // A year-end club that cannot be made is only reported. The group goes on, and that club's
        // own row then shows whatever yearEnd returns for it.
        if (!QFileInfo::exists(yearClub + QStringLiteral("/Courts.db"))
            && !LargeClub::make(yearClub, ClubSize{10000, 0, 0, 0, 0, 0}, &why))
            std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(yearClub), qPrintable(why));
        const auto againstRaw = [&](const QString &what, const Measures::AgainstRaw &r) {
            if (!r.ok) {
                figure(what, QStringLiteral("did not run"), QStringLiteral("-"), false);
                return;
            }
            // For example, 450 ms against 180 ms of plain SQL gives 2.5x, which holds against 3x.
            // A result that is not ok gives "did not run" without computing any ratio.
            const double ratio = r.programMs / std::max(1e-6, r.rawMs);
            figure(what,
                   ms(r.programMs) + QStringLiteral(" against ") + ms(r.rawMs) + QStringLiteral(": ")
                       + QString::number(ratio, 'f', 1) + u'x',
                   QStringLiteral("within 3x of plain SQL"), ratio <= 3.0);
        };
        for (const auto &[name, folder] : bothClubs) {
            // The number of charges comes from the result, so a failed run names whatever count it
            // carries.
            const Measures::AgainstRaw eod = Measures::endOfDay(folder, days, runs);
            againstRaw(QStringLiteral(
                           "End of day, the penalty checks of %1 missed days x 10 courts x 30 slots (%2 charges), ")
                               .arg(days)
                               .arg(eod.rows)
                           + name,
                       eod);
            const Measures::AgainstRaw year = Measures::yearEnd(folder, runs);
            againstRaw(QStringLiteral("Year end, the balance carry-over of %1 members, ").arg(year.members) + name,
                       year);
            const Measures::Statistics stats = Measures::statistics(folder, runs);
            figure(QStringLiteral("End of day, the planner's figures brought up to date, ") + name,
                   stats.ok
                       ? ms(stats.totalMs) + QStringLiteral(" (the longest statement ") + ms(stats.longestMs) + u')'
                       : QStringLiteral("did not run"),
                   QStringLiteral("-"), stats.ok);
        }
        // The last row is on the club of 10,000 members with no history, after the per-club rows.
        const Measures::AgainstRaw year = Measures::yearEnd(yearClub, runs);
        againstRaw(QStringLiteral("Year end, the balance carry-over of %1 members, no history").arg(year.members),
                   year);
    }

    // The member form, opened and closed on the member with the most sessions.
    if (measure("memberform")) {
        for (const auto &[name, folder] : bothClubs) {
            // At least five runs, even when --runs is lower. Only the large club carries goals; on
            // the empty club the row holds whenever the form ran.
            const Measures::MemberFormFigures f = Measures::memberForm(folder, std::max(runs, 5));
            const bool large = folder == largeClub;
            const QString who = QStringLiteral("%1, a member with %2 sessions").arg(name).arg(f.sessions);
            figure(QStringLiteral("Member form opened, ") + who, f.ok ? ms(f.openMs) : QStringLiteral("did not run"),
                   large ? QStringLiteral("under 50 ms") : QStringLiteral("-"), f.ok && (!large || f.openMs < 50));
            figure(QStringLiteral("Member form closed, ") + who, f.ok ? ms(f.closeMs) : QStringLiteral("did not run"),
                   large ? QStringLiteral("under 20 ms") : QStringLiteral("-"), f.ok && (!large || f.closeMs < 20));
        }
    }

    // A member's card at the terminal: to his log-on, and from the last key of his request to his
    // session's row.
    if (measure("card")) {
        std::vector<Measures::CardPathFigures> both;
        for (const auto &[name, folder] : bothClubs) {
            // At least five runs, like the member form. Each result is kept for the ratios after
            // the loop.
            const Measures::CardPathFigures c = Measures::cardPath(folder, std::max(runs, 5));
            both.push_back(c);
            figure(QStringLiteral("Card read to the member logged on, ") + name,
                   c.ok ? ms(c.toLogonMs) : QStringLiteral("did not run"), QStringLiteral("under 150 ms"),
                   c.ok && c.toLogonMs < 150);
            figure(QStringLiteral("Last key of the session request to the session's row, ") + name,
                   c.ok ? ms(c.toRowMs) : QStringLiteral("did not run"), QStringLiteral("under 150 ms"),
                   c.ok && c.toRowMs < 150);
        }
        // both holds one entry per club, empty history first, because the loop always walks the
        // two clubs. The ratios need both to have run.
        if (both[0].ok && both[1].ok) {
            const double logonRatio = both[1].toLogonMs / std::max(1e-6, both[0].toLogonMs);
            const double rowRatio = both[1].toRowMs / std::max(1e-6, both[0].toRowMs);
            figure(QStringLiteral("Card to log-on, large / empty history"), QString::number(logonRatio, 'f', 2) + u'x',
                   QStringLiteral("within 1.2x"), logonRatio <= 1.2);
            figure(QStringLiteral("Last key to the session's row, large / empty history"),
                   QString::number(rowRatio, 'f', 2) + u'x', QStringLiteral("within 1.2x"), rowRatio <= 1.2);
        }
    }

    // The long routines of the office and of the loop on the large club, on both engines: how long
    // the window thread and the session passes waited while each ran.
    if (measure("routines")) {
        // An empty list gives one "did not run" row for the whole engine. A row holds only when
        // both the window-thread gap and the gap between session checks meet their goals.
        const auto routineRows = [&](const std::vector<Measures::RoutineFigures> &figures, const QString &engine) {
            if (figures.empty())
                figure(QStringLiteral("The long routines") + engine, QStringLiteral("did not run"), QStringLiteral("-"),
                       false);
            for (const Measures::RoutineFigures &r : figures) {
                const QString what = QStringLiteral("Longest gap of the window thread during ") + r.name
                                     + QStringLiteral(", large history") + engine;
                if (!r.ok) {
                    figure(what, QStringLiteral("did not run"), QStringLiteral("-"), false);
                    continue;
                }
                figure(what,
                       ms(r.longestTurnGapMs) + QStringLiteral(" (session checks at most ") + ms(r.longestCheckGapMs)
                           + QStringLiteral(" apart, passes at most ") + ms(r.longestPassGapMs)
                           + QStringLiteral(" apart; the routine ") + ms(r.ms) + u')',
                       QStringLiteral("under 250 ms (checks under 1250 ms)"),
                       r.longestTurnGapMs < 250 && r.longestCheckGapMs < 1250);
            }
        };
        const QString routineClub = work + QStringLiteral("/routines-club");
        // The copy is removed before it is made, so each run starts from the large club as it is,
        // and removed again after the routines have run.
        QDir(routineClub).removeRecursively();
        if (LargeClub::copy(largeClub, routineClub))
            routineRows(Measures::routines(routineClub), QString());
        else
            routineRows({}, QString());
        QDir(routineClub).removeRecursively();
        if (!pgEnv.isEmpty()) {
            PostgresServer server = pgServer();
            // A fixed database name. The folder is cleared before the club is made, and removed
            // once the routines have run.
            server.name = QStringLiteral("bench_pg_routines_club");
            const QString folder = work + QStringLiteral("/pg-routines-club");
            QDir(folder).removeRecursively();
            QString why;
            const auto start = std::chrono::steady_clock::now();
            if (LargeClub::makeOnServer(folder, server, large, &why)) {
                say << "made " << folder << " in "
                    << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
                say.flush();
                routineRows(Measures::routines(folder), QStringLiteral(" on PostgreSQL"));
            } else {
                std::fprintf(stderr, "bench: cannot make %s: %s\n", qPrintable(folder), qPrintable(why));
                routineRows({}, QStringLiteral(" on PostgreSQL"));
            }
            QDir(folder).removeRecursively();
        }
    }

    // These calls do not check their return values; a failure shows only as "did not run" rows or
    // a message on standard error.
    if (measure("export"))
        excelExport();
    if (measure("reports"))
        reports();

    // A year's court usage of the large club, shown while it is laid out.
    if (measure("usage")) {
        // Any failure leaves a single row that does not hold. The goals cover the first page in
        // the preview, the peak memory both while laying out and while saving as PDF, and the
        // window-thread gap.
        const Measures::YearReportFigures y = Measures::courtUsageYear(largeClub, runs);
        const QString what =
            QStringLiteral("A year's court usage of the large club (%1 sessions, %2 pages)").arg(y.rows).arg(y.pages);
        if (!y.ok) {
            figure(what, QStringLiteral("did not run"), QStringLiteral("-"), false);
        } else {
            figure(what + QStringLiteral(", first page in the preview"), ms(y.firstPageMs),
                   QStringLiteral("under 2000 ms"), y.firstPageMs < 2000);
            figure(what + QStringLiteral(", every page laid out"), ms(y.wholeMs), QStringLiteral("-"), true);
            figure(QStringLiteral(
                       "Peak resident memory of the process during the year's court usage (its pages kept in %1 MB)")
                       .arg(y.packedMb, 0, 'f', 0),
                   QString::number(y.peakMb, 'f', 0) + QStringLiteral(" MB"), QStringLiteral("under 300 MB"),
                   y.peakMb < 300);
            figure(QStringLiteral("Longest gap of the window thread during the year's court usage"), ms(y.longestGapMs),
                   QStringLiteral("under 250 ms"), y.longestGapMs < 250);
            figure(
                QStringLiteral("The year's court usage saved from the preview as PDF (%1 MB)").arg(y.pdfMb, 0, 'f', 0),
                y.pdfSaved ? ms(y.pdfMs) : QStringLiteral("did not run"), QStringLiteral("-"), y.pdfSaved);
            figure(QStringLiteral(
                       "Peak resident memory of the process while the year's court usage is laid out and saved as PDF"),
                   QString::number(y.pdfPeakMb, 'f', 0) + QStringLiteral(" MB"), QStringLiteral("under 300 MB"),
                   y.pdfPeakMb < 300);
        }
    }

    // Runs last, after all the other groups. It is the one group that sets up a cluster of its
    // own.
    if (measure("pgidle"))
        postgresIdle();

    // A full run rewrites the whole file, so the notes that earlier retakes left under the table
    // are lost.
    if (!out.isEmpty() && only.isEmpty()) {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "bench: cannot write %s\n", qPrintable(out));
            return 1;
        }
        QTextStream md(&file);
        // The load is read again here for the header, after every group has run.
        const QString load = loadAverage();
        md << "# Performance\n\n"
           << "Written by `scripts/bench` (Release build, `-DTESSORAN_BENCH=ON`) on "
           << QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")) << ", "
           << QSysInfo::prettyProductName() << ", " << QThread::idealThreadCount()
           << " processors, load average at the start " << loadAtStart << ", at the end " << load
           << " (other work on the machine makes the times longer).\n\n"
           << "The large club: " << large.members << " members, " << large.usage << " CourtUsage rows, "
           << large.logbook << " logbook rows, " << large.events << " event lines and " << large.ledger
           << " ledger rows spread over three years, 10 courts, with the query planner's figures a nightly close "
           << "leaves. The empty one: the same club without history.\n"
           << "Every timing is the median of " << runs << " runs (the session pass: each run " << kSessionPasses
           << " passes of a master of its own, the median of the runs' medians; the member form and the card at "
           << "least 5 runs); the idle stretch is " << idleSeconds
           << " s of the built program under `QT_QPA_PLATFORM=offscreen`, its processor time (every thread's, from "
           << "`/proc/<pid>/task/*/schedstat`) set against a bare Qt program with one 100 ms timer run beside it "
           << "over the same stretch.\n"
           << "The member form is opened on all its pages and closed on the member with the most sessions; the card "
           << "is written into a pseudo-terminal that is the station's card reader, with the monitoring loop on its "
           << "own timer, and the keys of the session request go through the loop's key ring as the keypad's board "
           << "puts them there.\n"
           << "The soak runs the master's loop (in the benchmark's process, without windows) over " << soakHours
           << " hours of the program's injectable clock, one pass for each second of it, as fast as the passes go: "
           << "the time is simulated, not a day of real time.\n"
           << "The end of day (its penalty checks as the close runs them: each day between its logbook lines, the "
           << "days sharing their writes) and the year end are set against the same row changes made by plain SQL "
           << "in one transaction.\n"
           << "The PostgreSQL figures come from a private cluster on this machine (a Unix socket), on clubs of the "
           << "server's own made afresh for the run, analysed as the close leaves them.\n"
           << "The long routines (the menu's backup, the year end, the internet log of 3,000 rows, the nightly close, "
           << "the compaction) run on a copy of the large club and on a large club of the server's own, beside the "
           << "master's jobs with the monitoring loop on its own timers; each row gives the longest a 10 ms timer of "
           << "the window thread went without a turn while the routine ran, and the longest time between two session "
           << "passes.\n"
           << "The reports are laid out by the program's report job (off the window thread, without windows), timed "
           << "from the menu to the report in the preview (the listing: to the PDF file saved); the longest gap is "
           << "the longest a 10 ms timer of the window thread went without a turn over the whole run. A year's court "
           << "usage of the large club is shown in a preview that takes it while it is laid out (timed to its first "
           << "page there and to every page laid out, the window thread turning meanwhile); the peak memory is the "
           << "process's (VmHWM), the station's own included.\n\n"
           << "The idle stations on PostgreSQL: a demo club on a private cluster of the benchmark's own "
           << "(`scripts/pg-cluster`, every statement logged, `pg_stat_statements` loaded), a master and two slaves "
           << "of the program in the benchmark's process on the real clock with their own loop timers, nothing "
           << "happening; after a minute of settling, each station's statements over the idle stretch as the "
           << "server's log shows them (every statement on the wire, by the connection's application name "
           << "\"tessoran-STATION\"), and the calls `pg_stat_statements` counts for the three together.\n\n"
           << "| Figure | Measured | Goal | Holds |\n|---|---|---|---|\n";
        // Rows go out in the order in which the groups recorded them.
        for (const Row &r : rows)
            md << tableLine(r) << '\n';
    }
    // Reached only when --only names a group that is not measured on a club of its own; the other
    // case returned earlier.
    if (!out.isEmpty() && !only.isEmpty() && !retake(out, rows, only, loadAtStart, loadAverage())) {
        std::fprintf(stderr, "bench: cannot update %s\n", qPrintable(out));
        return 1;
    }
    // Exit code 2 when any row does not hold, "did not run" rows included; 0 when every row holds.
    bool all = true;
    for (const Row &r : rows)
        all = all && r.holds;
    return all ? 0 : 2;
}
