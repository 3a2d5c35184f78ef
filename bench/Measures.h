#pragma once

#include <QString>
#include <vector>

// The measures of the benchmark. Each runs several times and gives the median.
namespace Measures {

double median(std::vector<double> values);

struct SessionPass {
    double checkMs = 0;  // CheckSessions alone (10 courts)
    double passMs = 0;   // the whole session pass of the master (every job due each second)
};
// A master on the club (in this process, without windows), 10 courts running: the median time of
// the session check and of a whole session pass over `passes` passes.
SessionPass sessionPass(const QString &club, int passes);

// The start-up of the station in this process (data module, configuration, the start-up steps
// up to the running loop), without windows: median milliseconds of `runs`.
double startupInProcessMs(const QString &club, int runs);

struct Backup {
    double backupMs = 0;  // the manual backup to the local disk (no other station connected)
    double vacuumMs = 0;  // VACUUM INTO of both databases, nothing else
};
Backup backupAgainstVacuum(const QString &club, int runs);

struct ProgramFigures {
    double startupMs = 0;  // launch to "Start monitoring loop"
    double idleCpuPercent = 0;
    double floorCpuPercent = 0;  // the bare Qt program with one 100 ms timer, over the same stretch
    double rssMb = 0;
    int openFilesStart = 0;
    int openFilesEnd = 0;
    double shutdownMs = 0;  // SIGTERM to the end of the process
    bool ok = false;
};
// The built program on the club: start-up, `idleSeconds` of idle processor time from /proc (and
// that of the floor program `floorFile` run beside it over the same stretch), its memory and file
// handles, and its shutdown.
ProgramFigures program(const QString &programFile, const QString &floorFile, const QString &club, int idleSeconds);

struct ExcelExportFigures {
    double ms = 0;            // median of the runs
    int rows = 0;             // rows written
    double peakGrowthMb = 0;  // the process's peak resident memory during one export, above its start
    bool ok = false;
};
// The "&Export Data" menu's court-usage export through ExcelExport into an .xlsx workbook (every
// court-usage row of the newest `rows` rows' period, without windows or questions): the median
// time of `runs` exports and how far resident memory rose during one.
ExcelExportFigures excelExport(const QString &club, int rows, int runs);

struct ReportFigures {
    double ms = 0;  // median of the runs
    int pages = 0;
    int rows = 0;             // rows of the report's source
    double longestGapMs = 0;  // the longest the window thread went without a turn, over the runs
    bool ok = false;
};
// The lights-account report (the Reports menu's "Transactions") over every row of the club's
// LightsAccount, laid out by the program's report job: the median time from the menu's range to
// the laid-out report in the preview, and the longest gap between the turns of a 10 ms timer of
// the window thread over the whole run (the report freed after the preview included).
ReportFigures lightsAccountReport(const QString &club, int runs);
// The contact details of every member (the Reports menu's listing, through the report job), then
// saved from the preview as a PDF file: the median time from the menu to the written file, and
// the window thread's longest gap.
ReportFigures memberListingPdf(const QString &club, int runs);

struct YearReportFigures {
    double firstPageMs = 0;   // from the menu's range to the first page in the preview
    double wholeMs = 0;       // to every page laid out, the preview open meanwhile
    double peakMb = 0;        // the process's peak resident memory over the runs
    double packedMb = 0;      // the report's pages as they are kept
    double longestGapMs = 0;  // the window thread's longest gap over the runs
    int pages = 0;
    int rows = 0;          // court sessions of the year
    double pdfMs = 0;      // saved as a PDF file from the preview, once whole
    double pdfPeakMb = 0;  // the process's peak resident memory over that run
    double pdfMb = 0;
    bool pdfSaved = false;
    bool ok = false;
};
// The court usage of the year up to the newest session (the Reports menu's "Court Usage"), laid
// out by the program's report job and shown in a preview that takes the report while it is
// still being laid out and stays open until it is whole: the medians of `runs`.
YearReportFigures courtUsageYear(const QString &club, int runs);

struct SoakFigures {
    int hours = 0;              // simulated hours
    double realSeconds = 0;     // the real time they took
    long long passes = 0;       // loop passes made
    double rssFirstHourMb = 0;  // resident memory after the first simulated hour
    double rssEndMb = 0;
    int openFilesStart = 0;
    int openFilesEnd = 0;
    // Rows of every table of both databases but the logbook, at the start and at the end.
    std::vector<std::pair<QString, long long>> rowsStart, rowsEnd;
    bool ok = false;
};
// A master of the club in this process (without windows) whose loop runs `hours` hours of its
// clock, a pass each second of it, as fast as the passes go: nothing is due on the courts. Resident
// memory and open file handles of this process, and the rows of the tables, are taken at the start,
// after the first hour and at the end.
SoakFigures soak(const QString &club, int hours);

struct AgainstRaw {
    double programMs = 0;  // median of the program's routine
    double rawMs = 0;      // median of the same row changes by plain SQL in one transaction
    int rows = 0;          // rows the routine wrote (changed or added)
    int members = 0;       // members of the club
    bool ok = false;
};
// The penalty checks of the end of day over `days` missed days as the close runs them (each day
// between its logbook lines, the days sharing their writes), 10 courts x 30 booked slots a day
// none of which was played (each slot: a penalty charge to the member's lights account with its
// ledger row and event line, and the slot's mark), on fresh copies of the club, against the same
// row changes by plain SQL.
AgainstRaw endOfDay(const QString &club, int days, int runs);
// The year end's carry-over of every member's balance (two audit rows and the member's money
// fields each), on fresh copies of the club, against the same row changes by plain SQL.
AgainstRaw yearEnd(const QString &club, int runs);

struct Statistics {
    double totalMs = 0;    // the planner's figures of every index brought up to date
    double longestMs = 0;  // the longest of its statements (the write lock is held that long)
    bool ok = false;
};
// The close's statistics step on a copy of the club, each run from a club without figures: the
// medians of `runs`.
Statistics statistics(const QString &club, int runs);

struct PostgresIdle {
    double masterPerSecond = 0;  // statements on the wire (the server's log) of the idle master
    double slavePerSecond = 0;   // the same of the busier of the two idle slaves
    double callsPerSecond = 0;   // pg_stat_statements' calls of the three stations together
    bool ok = false;
    QString problem;
};
// A demo club on a private PostgreSQL cluster of its own (scripts/pg-cluster `script`, in `work`,
// every statement logged and pg_stat_statements loaded), a master and two slaves in this process
// on the real clock, their loops on their own timers, nothing happening: after a minute of
// settling, what each sent to the server per second over `seconds`.
PostgresIdle idleOnPostgres(const QString &script, const QString &work, int seconds);

}  // namespace Measures
