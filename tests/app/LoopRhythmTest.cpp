// The court loop keeps its rhythm while the office's long routines and the loop's own long
// routines run: the program's jobs are started as the program starts them, the monitoring loop on
// its own timers, the station's waits real, and the backups, the archive, the compaction, the
// internet log, the year end and the nightly close are the program's own, joined as the program
// joins them, on both engines.
//
// A stall is judged by what the machine's load does not change: the window thread's own
// processor time between two turns of a 100 ms timer of its own (no routine may hold it for 250
// ms), and how many of those turns go by without a session pass of the loop that ran its jobs
// (nominally ten; a routine that holds the passes while the window thread turns shows here). The
// passes made while a routine holds the club database away keep court control only: they check
// no session, and count as no session pass here. How late the turns come on the wall clock is the
// benchmark's (bench/, docs/performance.md), on the large club.
//
// The clubs are large enough that each routine takes a while (a few seconds on a quiet machine),
// and small enough that the whole run stays well inside the suite's time.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "backup/ArchiveService.h"
#include "backup/BackupService.h"
#include "backup/CompactService.h"
#include "courts/MonitoringLoop.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "office/EndOfDay.h"
#include "office/MemberMaintenance.h"
#include "office/YearEnd.h"
#include "platform/BusyIndicator.h"
#include "platform/Clock.h"
#include "platform/ProgressDisplay.h"
#include "reports/ExcelExport.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberReports.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "reports/ReportDictionary.h"
#include "reports/UserReportPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

namespace {

using Answer = Dialogs::Answer;

constexpr double kLongestHoldMs = 250;
// A session pass falls due every second, ten turns of the 100 ms timer; one that comes no more than
// 250 ms late leaves at most thirteen or fourteen turns between two passes. Load delays the loop's
// timer and the turns alike (one thread serves both), so more turns mean passes held back.
constexpr int kMostTurnsWithoutCheck = 15;
constexpr int kMembers = 5000;
constexpr int kCourts = 10;

// The calling thread's own processor time in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// How the court loop fares while a routine runs: a 100 ms timer of the window thread notes the
// thread's own processor time between two of its turns, and the loop's session passes are counted
// against those turns: those that ran the station's jobs (the session check) apart from those that
// kept court control only while the club database was away.
class LoopWatch {
public:
    static constexpr int kIntervalMs = 100;
    struct Figures {
        double longestHoldMs = 0;       // the window thread's processor time between two turns
        int mostTurnsWithoutCheck = 0;  // turns in a row without a pass that ran the session check
        int mostTurnsWithoutPass = 0;   // turns in a row without any session pass (said, not judged)
        int turns = 0;
        int sessionChecks = 0;
        int courtControlPasses = 0;  // passes while the club database was away
        qint64 wallMs = 0;           // said, not judged
    };

    explicit LoopWatch(MonitoringLoop &loop)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
        QObject::connect(&loop, &MonitoringLoop::sessionJobsRan, &m_timer, [this] { m_checked = true; });
        QObject::connect(&loop, &MonitoringLoop::sessionLoopRan, &m_timer, [this] { sessionPass(); });
        m_timer.start();
    }
    Figures during(const std::function<void()> &routine)
    {
        m_figures = {};
        m_sincePass = m_sinceCheck = 0;
        m_checked = false;
        m_watching = true;
        m_lastCpu = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        routine();
        turn();  // the end of the routine counts as a turn
        m_figures.mostTurnsWithoutPass = std::max(m_figures.mostTurnsWithoutPass, m_sincePass);
        m_figures.mostTurnsWithoutCheck = std::max(m_figures.mostTurnsWithoutCheck, m_sinceCheck);
        m_figures.wallMs = wall.elapsed();
        m_watching = false;
        return m_figures;
    }

private:
    void turn()
    {
        if (!m_watching)
            return;
        const double now = threadCpuMs();
        m_figures.longestHoldMs = std::max(m_figures.longestHoldMs, now - m_lastCpu);
        m_lastCpu = now;
        ++m_figures.turns;
        ++m_sincePass;
        ++m_sinceCheck;
    }
    void sessionPass()
    {
        const bool checked = std::exchange(m_checked, false);
        if (!m_watching)
            return;
        m_figures.mostTurnsWithoutPass = std::max(m_figures.mostTurnsWithoutPass, m_sincePass);
        m_sincePass = 0;
        if (!checked) {
            ++m_figures.courtControlPasses;
            return;
        }
        ++m_figures.sessionChecks;
        m_figures.mostTurnsWithoutCheck = std::max(m_figures.mostTurnsWithoutCheck, m_sinceCheck);
        m_sinceCheck = 0;
    }
    QTimer m_timer;
    Figures m_figures;
    double m_lastCpu = 0;
    int m_sincePass = 0;
    int m_sinceCheck = 0;
    bool m_checked = false;  // the pass now ending ran the station's jobs
    bool m_watching = false;
};

// Runs the window thread's events until `done` says so (checked every 20 ms); false when it did
// not within `guardMs`, which only keeps a broken run from hanging the suite.
bool waitUntil(const std::function<bool()> &done, int guardMs = 300000)
{
    QEventLoop wait;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &wait, [&] {
        if (done())
            wait.quit();
    });
    check.start(20);
    QTimer::singleShot(guardMs, &wait, &QEventLoop::quit);
    if (!done())
        wait.exec();
    return done();
}

// The preview: the pages it was shown.
class CountingViews : public ReportViews {
public:
    bool askDateRange(DateTime *start, DateTime *end) override
    {
        *start = DateTime(0);
        *end = DateTime(46000 + 365 * 100);
        return true;
    }
    void preview(const LaidOutReport &report) override { pages += int(report.pages.size()); }
    int pages = 0;
};

// Rows made by the database itself: `count` numbers 1, 2, ... as "n" for a SELECT over them.
QString numbers(int count)
{
    return QStringLiteral("WITH RECURSIVE \"numbers\"(\"n\") AS (SELECT 1 UNION ALL SELECT \"n\" + 1 FROM \"numbers\" "
                          "WHERE \"n\" < %1) ")
        .arg(count);
}

class LoopRhythmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"NOOFCOURT\" = ?"), {kCourts});
        // Closed today: the nightly close runs only where a test opens days.
        raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Day Date\" = ?"), {std::floor(today)});
        raw->exec(QStringLiteral("DELETE FROM \"Categories\""));
        raw->exec(QStringLiteral("INSERT INTO \"Categories\" (\"CodeDesc\", \"TypeCode\", \"SexCode\", \"GenLevy1\") "
                                 "VALUES ('Senior', 'SEN', 'M', 500), ('Senior', 'SEN', 'F', 500)"));
        raw->exec(numbers(kMembers)
                  + QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"Sex\", \"Type\", "
                                   "\"Amount\", \"InvMisc1\", \"S_Credit\", \"S_Code\", \"Labelbit\", \"HardCopy\", "
                                   "\"Address1\", \"Suburb\", \"Code\", \"Tel_Home\", \"E_Mail_Adr\") "
                                   "SELECT 1000 + \"n\", 'Surname' || \"n\", 'First', CASE WHEN \"n\" % 2 = 0 THEN 'M' "
                                   "ELSE 'F' END, 'SEN', -500, 500, 20, 1000 + \"n\", 1, 1, '1 Court Road', "
                                   "'Riverside', '2001', '011 555 0101', 'member@example.org' FROM \"numbers\""));
    }
    void TearDown() override
    {
        watch.reset();
        reports.reset();
        if (jobs) {
            jobs->endOfDay().hooks() = {};
            jobs->office().yearEnd().hooks().BackupDataBase = nullptr;
            jobs->office().maintenance().hooks().BackupDataBase = nullptr;
        }
        archive.reset();
        compact.reset();
        backup.reset();
        if (app)
            app->closeWithoutQuestions();
        jobs.reset();
        app.reset();
        raw.reset();
    }

    // The station as the program starts it: its data module, its jobs, the loop on its timers,
    // and the backups, the archive and the compaction joined as the program joins them.
    void startProgram()
    {
        StationApp::Options options;
        options.data.dataFolder = club.path();
        options.data.isLocalFolder = [](const QString &) { return true; };
        options.computerName = QStringLiteral("office1");
        options.executablePath = QStringLiteral("/opt/tessoran/tessoran");
        app = std::make_unique<StationApp>(clock, dialogs, options);
        jobs = std::make_unique<ProgramJobs>(*app);
        app->setJobs(*jobs);
        Station &station = app->station();
        station.exitHook = [](int) {};
        app->FormCreate();
        ASSERT_TRUE(app->createDataModule());
        app->FormActivate();
        ASSERT_TRUE(app->loop().isRunning());
        station.CurrentUser.Level = 0;
        station.parameters.ClubDetails.Customer = QStringLiteral("Riverside Squash Club");

        // The program file a backup takes along.
        programFile = club.path() + QStringLiteral("/tessoran");
        QFile program(programFile);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write(QByteArray(1 << 20, 'p'));
        program.close();
        BackupService::Options backupOptions;
        backupOptions.programFile = programFile;
        backup = std::make_unique<BackupService>(data(), nullptr, nullptr, backupOptions);
        compact = std::make_unique<CompactService>(data());
        archive = std::make_unique<ArchiveService>(data(), *compact);
        const auto backedUp = [this](int kind, const QString &reason, bool showMessages) {
            return backup->BackupDataBase(kind, reason, showMessages);
        };
        jobs->office().yearEnd().hooks().BackupDataBase = backedUp;
        jobs->office().maintenance().hooks().BackupDataBase = backedUp;
        EndOfDay::Hooks &close = jobs->endOfDay().hooks();
        close.BackupDataBase = backedUp;
        close.ArchiveData = [this](bool showMessages) { archive->ArchiveData(showMessages); };
        close.RestartApplication = nullptr;
        reports = std::make_unique<OfficeReports>(app->station());
        watch = std::make_unique<LoopWatch>(app->loop());
    }
    Station &station() { return app->station(); }
    SData &data() { return app->data(); }

    // The office's reports as the program makes them, without windows.
    struct OfficeReports {
        explicit OfficeReports(Station &station)
            : selection(station), periods(station, selection, range, views), members(station, selection, range, views),
              printer(station, selection, range, views), invoices(station, selection, views)
        {
            const auto everyone = [this] {
                selection.SetupSelectionForm(false);
                selection.SetupMemberProfile(std::vector<bool>(selection.MemberTypes.size(), true),
                                             std::vector<bool>(selection.Genders.size(), true));
                return true;
            };
            members.hooks().criteriaDialog = everyone;
            printer.hooks().askMemberSelection = everyone;
            invoices.hooks().criteriaDialog = everyone;
        }
        MemberSelection selection;
        ReportDateRange range;
        CountingViews views;
        PeriodReports periods;
        MemberReports members;
        UserReportPrinter printer;
        InvoiceReport invoices;
    };

    // How the loop fared while `routine` ran; fails when the window thread was held or the
    // session passes stood still.
    void expectOnTime(const char *routine, const std::function<void()> &run)
    {
        const LoopWatch::Figures f = watch->during(run);
        EXPECT_LT(f.longestHoldMs, kLongestHoldMs)
            << routine << " held the window thread for " << f.longestHoldMs << " ms of its processor time";
        EXPECT_LE(f.mostTurnsWithoutCheck, kMostTurnsWithoutCheck)
            << routine << " let " << f.mostTurnsWithoutCheck
            << " turns of the window thread go by without a session pass that checked the sessions";
        std::fprintf(stderr,
                     "%s: %lld ms, %d turns, %d session checks and %d passes of court control only; the window "
                     "thread held at most %.0f ms, at most %d turns without a session check (%d without a "
                     "pass)\n",
                     routine, static_cast<long long>(f.wallMs), f.turns, f.sessionChecks, f.courtControlPasses,
                     f.longestHoldMs, f.mostTurnsWithoutCheck, f.mostTurnsWithoutPass);
    }

    qint64 count(const QString &sql, const QVariantList &values = {}) { return raw->value(sql, values).toLongLong(); }

    SystemClock clock;
    const double today = clock.now().days();
    TestClub club{clock};
    ScriptedDialogs dialogs;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    QString programFile;
    std::unique_ptr<BackupService> backup;
    std::unique_ptr<CompactService> compact;
    std::unique_ptr<ArchiveService> archive;
    std::unique_ptr<OfficeReports> reports;
    std::unique_ptr<LoopWatch> watch;
};

}  // namespace

TEST_F(LoopRhythmTest, ReportsExportsAndTheDictionaryLeaveTheLoopOnTime)
{
    // A year of lights-account rows and 100,000 court sessions.
    raw->exec(numbers(20000)
                  + QStringLiteral(
                      "INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                      "\"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") SELECT ? - \"n\" / 60.0, "
                      "1000 + \"n\" % 5000, 'A Member', -4, 0, 1, 'System', 1 + \"n\" % 10, 1, 0 FROM \"numbers\""),
              {today});
    raw->exec(numbers(100000)
                  + QStringLiteral(
                      "INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", "
                      "\"Minutes\", \"Charge\", \"Period\", \"Name\") SELECT ? - \"n\" / 100.0, ? - \"n\" / 100.0 "
                      "+ 0.02, 1 + \"n\" % 10, 2, 1000 + \"n\" % 5000, 40, 4, 1, 'A Member' FROM \"numbers\""),
              {today - 1, today - 1});
    startProgram();

    expectOnTime("the lights-account report",
                 [&] { reports->periods.TransactionsReportsClick(int(PeriodReports::Kind::LightsAccount)); });
    EXPECT_GT(reports->views.pages, 400);

    NullBusyIndicator busy;
    ReportDictionary dictionary(data(), dialogs, busy);
    bool rebuilt = false;
    expectOnTime("the dictionary rebuild", [&] { rebuilt = dictionary.GetFieldNames(); });
    ASSERT_TRUE(rebuilt);

    // A user-defined report of every court session.
    raw->exec(QStringLiteral("INSERT INTO \"Reports\" (\"Description\", \"Database\", \"Orientation\", \"Columns\", "
                             "\"Column Spacing\", \"Include Counter\", \"Include Deleted\", \"Row Height\", "
                             "\"Row Seperator\", \"Composite Export\") VALUES ('Sessions', 3, 'Portrait', 1, 10, 1, 0, "
                             "15, 0, 0)"));
    QSqlQuery q(raw->db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT MAX(\"Id\") FROM \"Reports\"")) && q.next());
    const qint64 report = q.value(0).toLongLong();
    q.finish();
    int left = 0;
    for (const char *field : {"Date", "Mem_No", "Name", "Court", "Minutes", "Charge"}) {
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT \"Id\" FROM \"Database Fields\" WHERE \"Database\" = 3 AND "
                                             "\"Field Name\" = ?")));
        q.addBindValue(QString::fromLatin1(field));
        ASSERT_TRUE(q.exec() && q.next()) << field;
        const qint64 fieldId = q.value(0).toLongLong();
        q.finish();
        raw->exec(QStringLiteral(
                      "INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\", \"Left\", \"Width\", "
                      "\"Alignment\", \"Total\", \"Sorted\", \"Precision\") VALUES (?, ?, ?, 100, 'Left', ?, 0, "
                      "0)"),
                  {report, fieldId, left, int(QByteArray(field) == "Minutes")});
        left += 110;
    }
    Dataset &definitions = data().ReportTable();
    definitions.requery();
    ASSERT_TRUE(definitions.locate(QStringLiteral("Id"), report));
    reports->views.pages = 0;
    bool printed = false;
    expectOnTime("a user report of 100,000 rows", [&] { printed = reports->printer.PrintUserDefinedReportClick(); });
    EXPECT_TRUE(printed);
    EXPECT_GT(reports->views.pages, 1000);

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("sessions.xlsx"));
    NullProgressDisplay progress;
    ExcelExport::Hooks hooks;
    hooks.askDateRange = [](DateTime *start, DateTime *end) {
        *start = DateTime(0);
        *end = DateTime(46000 + 365 * 100);
        return true;
    };
    hooks.askSaveFile = [file](const QString &, const QString &) { return file; };
    ExcelExport exporter(data(), station(), dialogs, progress, hooks);
    expectOnTime("the court-usage export", [&] { exporter.ExportMenuClick(int(TReportDatabase::CourtUsage)); });
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(LoopRhythmTest, MemberRoutinesLeaveTheLoopOnTime)
{
    startProgram();

    // The invoices of every member: all balances, not only hard copies, not e-mailed.
    dialogs.answers = {Answer::Yes, Answer::No, Answer::No};
    expectOnTime("the invoice run", [&] { reports->invoices.InvoicesClick(); });
    EXPECT_EQ(reports->views.pages, kMembers);

    // The card labels, the address labels after them, and the label flags.
    dialogs.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    reports->views.pages = 0;
    expectOnTime("the labels", [&] { reports->members.MemberCardLabels(); });
    EXPECT_GT(reports->views.pages, 2);
    QSqlQuery q(raw->db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"Labelbit\" = 2")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), kMembers);
    q.finish();

    dialogs.answers = {Answer::Yes};
    int pins = 0;
    expectOnTime("the PIN codes of 5,000 members", [&] { pins = jobs->office().maintenance().CreatePINCodes1Click(); });
    EXPECT_EQ(pins, kMembers);

    // The year end, with its backup first.
    dialogs.answers = {Answer::Yes, Answer::Yes};
    bool closed = false;
    expectOnTime("the year end", [&] { closed = jobs->office().yearEnd().CalculateOutstandingSubs1Click(); });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(backup->lastBackupFolder().endsWith(QStringLiteral(" EOY Balance")));

    // The menu's backup.
    dialogs.shown.clear();
    expectOnTime("the menu's backup", [&] { backup->BackupData1Click(BackupKind::LocalDisk); });
    EXPECT_TRUE(dialogs.texts().filter(QStringLiteral("Backup of database copied to folder ")).size() == 1)
        << dialogs.texts().join(u'\n').toStdString();
}

// 3,000 rows of the internet booking service waiting (an afternoon without the site): the loop's
// run books them in batches between its passes, each row once.
TEST_F(LoopRhythmTest, TheInternetLogOfABacklogLeavesTheLoopOnTime)
{
    constexpr int kRows = 3000;
    startProgram();
    raw->exec(numbers(kRows)
                  + QStringLiteral("INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Court\", \"Court_Date\", "
                                   "\"Activity\", \"Amount\") SELECT ? - \"n\" / 100000.0, 1000 + \"n\" % 5000 + 1, 0, "
                                   "NULL, 201, 1 + \"n\" % 50 FROM \"numbers\""),
              {today});
    const qint64 credit = count(QStringLiteral("SELECT SUM(\"S_Credit\") FROM \"CLUBLIST\""));
    // Due at the loop's next session pass.
    app->loop().LastInternetCheck.reset();
    const auto open = [&] {
        return count(QStringLiteral("SELECT COUNT(*) FROM \"InternetLog\" WHERE \"Process_Date\" IS NULL"));
    };
    expectOnTime("the internet log of 3,000 rows", [&] { EXPECT_TRUE(waitUntil([&] { return open() == 0; })); });

    // Each row booked once, to its member, at its amount.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 13")), kRows);
    EXPECT_EQ(count(
                  QStringLiteral("SELECT COUNT(*) FROM \"InternetLog\" i JOIN \"LightsAccount\" l ON l.\"Id\" = "
                                 "i.\"Process_Id\" WHERE l.\"Mem_No\" = i.\"Mem_No\" AND l.\"Amount\" = i.\"Amount\"")),
              kRows);
    const qint64 paid = count(QStringLiteral("SELECT SUM(\"Amount\") FROM \"InternetLog\""));
    EXPECT_EQ(count(QStringLiteral("SELECT SUM(\"S_Credit\") FROM \"CLUBLIST\"")), credit + paid);
}

TEST_F(LoopRhythmTest, TheNightlyCloseLeavesTheLoopOnTime)
{
    // Three months of booked slots on every court: the last two weeks nobody played (each a
    // penalty), the older ones go to the archive (30 days of data kept).
    constexpr int kDays = 90;
    constexpr int kSlotsADay = 30;
    raw->exec(QStringLiteral("UPDATE \"COURTS\" SET \"PENALTY1\" = 5, \"PENALTY2\" = 5, \"PENALTY3\" = 5, "
                             "\"PENALTY4\" = 5, \"PENALTY5\" = 5"));
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"Available Days of Data\" = 30"));
    QStringList columns{QStringLiteral("\"Date\"")}, values{QStringLiteral("? - 1 - (\"n\" - 1) / %1").arg(kSlotsADay)};
    for (int c = 1; c <= kCourts; ++c) {
        columns << QStringLiteral("\"StartTime%1\"").arg(c) << QStringLiteral("\"BookCode%1\"").arg(c)
                << QStringLiteral("\"PlayerNo_%1\"").arg(c) << QStringLiteral("\"AutoCode%1\"").arg(c);
        values << QStringLiteral("? - 1 - (\"n\" - 1) / %1 + 0.3 + ((\"n\" - 1) % %1) / 48.0").arg(kSlotsADay)
               << QStringLiteral("1") << QStringLiteral("1000 + (\"n\" * 10 + %1) % 5000").arg(c)
               << QStringLiteral("CASE WHEN \"n\" > %1 THEN 3 ELSE 0 END").arg(14 * kSlotsADay);
    }
    QVariantList binds;
    for (int i = 0; i < kCourts + 1; ++i)
        binds << std::floor(today);
    raw->exec(numbers(kDays * kSlotsADay)
                  + QStringLiteral("INSERT INTO \"BOOKFILE\" (%1) SELECT %2 FROM \"numbers\"")
                        .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
              binds);
    // A logbook that was cleared out: the club database is worth compacting.
    raw->exec(numbers(60000)
                  + QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") SELECT ?, "
                                   "'a line of a logbook that was cleared out later' FROM \"numbers\""),
              {today - 400});
    raw->exec(QStringLiteral("DELETE FROM \"Logbook\" WHERE \"Date\" < ?"), {today - 300});
    startProgram();
    const bool sqlite = !data().location().isPostgres();
    const qint64 sizeBefore = QFileInfo(club.courtsFile()).size();

    // The days are left open: the loop's next 5-second jobs close them.
    const DateTime yesterday = DateTime(std::floor(today) - 1);
    station().parameters.EndOfDayDate = DateTime(std::floor(today) - 15);
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Day Date\" = ?"), {std::floor(today) - 15});
    bool closedAll = false;
    expectOnTime("the nightly close", [&] {
        closedAll = waitUntil([&] {
            return station().parameters.EndOfDayDate.dayNumber() > yesterday.dayNumber() && !jobs->endOfDay().closing();
        });
    });
    EXPECT_TRUE(closedAll);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 8")),
              14 * kSlotsADay * kCourts);
    // The backup, the archive (the year's first: its skeleton made too) and the compaction.
    EXPECT_TRUE(backup->lastBackupFolder().endsWith(QStringLiteral(" End of Day")));
    const int year = clock.now().toQDate().year();
    const qint64 kept = count(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\""));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, kDays * kSlotsADay);
    if (sqlite) {
        RawConnection archived(archive->archiveFile(year));
        EXPECT_EQ(archived.value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\"")).toLongLong() + kept,
                  kDays * kSlotsADay);
        EXPECT_LT(QFileInfo(club.courtsFile()).size(), sizeBefore);
    } else {
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM \"%1\".\"BOOKFILE\"").arg(ArchiveService::archiveSchema(year)))
                + kept,
            kDays * kSlotsADay);
    }
}
