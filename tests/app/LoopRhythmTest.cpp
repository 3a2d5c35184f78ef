// The court loop gets its turn while the office's long routines run. The program's jobs are
// started as the program starts them, the monitoring loop on its own timers and the station's
// waits real; a 100 ms timer of the window thread notes, on the monotonic clock, how late each of
// its turns comes while a routine runs. No routine may hold it up by more than 250 ms: for that
// long no key or card is read and no light is switched.
//
// The clubs are large enough that each routine takes a while (a few seconds on a quiet machine),
// and small enough that the whole run stays well inside the suite's time.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "courts/MonitoringLoop.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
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
#include <functional>
#include <memory>

namespace {

using Answer = Dialogs::Answer;

constexpr double kMostLateMs = 250;
constexpr int kMembers = 5000;
constexpr int kCourts = 10;

// A 100 ms timer of the window thread, and how late its turns come while a routine runs: the
// time between two turns (or from the start or to the end of the routine) beyond the interval.
class TimerLateness {
public:
    static constexpr int kIntervalMs = 100;

    TimerLateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
        m_timer.start();
    }
    // The latest turn while `routine` ran, in milliseconds beyond the interval.
    double during(const std::function<void()> &routine)
    {
        m_latest = 0;
        m_since.start();
        routine();
        turn();
        return m_latest;
    }

private:
    void turn()
    {
        m_latest = std::max(m_latest, m_since.nsecsElapsed() / 1e6 - kIntervalMs);
        m_since.restart();
    }
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_latest = 0;
};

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
        raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Day Date\" = ?"), {std::floor(today) - 1});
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
        reports.reset();
        if (app)
            app->closeWithoutQuestions();
        jobs.reset();
        app.reset();
        raw.reset();
    }

    // The station as the program starts it: its data module, its jobs, the loop on its timers.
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
        // The routines' backups are the backup's own business (it has its tests).
        const auto backedUp = [](int, const QString &, bool) { return true; };
        jobs->office().yearEnd().hooks().BackupDataBase = backedUp;
        jobs->office().maintenance().hooks().BackupDataBase = backedUp;
        jobs->endOfDay().hooks().BackupDataBase = backedUp;
        jobs->endOfDay().hooks().RestartApplication = nullptr;
        reports = std::make_unique<OfficeReports>(app->station());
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
            printer.askMemberSelection = everyone;
            invoices.criteriaDialog = everyone;
        }
        MemberSelection selection;
        ReportDateRange range;
        CountingViews views;
        PeriodReports periods;
        MemberReports members;
        UserReportPrinter printer;
        InvoiceReport invoices;
    };

    // How late the loop's timer came while `routine` ran; fails past the limit.
    void expectOnTime(const char *routine, const std::function<void()> &run)
    {
        QElapsedTimer took;
        took.start();
        const double late = lateness.during(run);
        EXPECT_LT(late, kMostLateMs) << routine << " held the window thread up: its 100 ms timer came " << late
                                     << " ms late";
        std::fprintf(stderr, "%s: %lld ms, the timer at most %.0f ms late\n", routine,
                     static_cast<long long>(took.elapsed()), late);
    }

    SystemClock clock;
    const double today = clock.now().days();
    TestClub club{clock};
    ScriptedDialogs dialogs;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    std::unique_ptr<OfficeReports> reports;
    TimerLateness lateness;
};

} // namespace

TEST_F(LoopRhythmTest, ReportsExportsAndTheDictionaryLeaveTheLoopOnTime)
{
    // A year of lights-account rows and 100,000 court sessions.
    raw->exec(numbers(20000)
              + QStringLiteral("INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                               "\"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") SELECT ? - \"n\" / 60.0, "
                               "1000 + \"n\" % 5000, 'A Member', -4, 0, 1, 'System', 1 + \"n\" % 10, 1, 0 FROM \"numbers\""),
              {today});
    raw->exec(numbers(100000)
              + QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", "
                               "\"Minutes\", \"Charge\", \"Period\", \"Name\") SELECT ? - \"n\" / 100.0, ? - \"n\" / 100.0 "
                               "+ 0.02, 1 + \"n\" % 10, 2, 1000 + \"n\" % 5000, 40, 4, 1, 'A Member' FROM \"numbers\""),
              {today - 1, today - 1});
    startProgram();

    expectOnTime("the lights-account report", [&] {
        reports->periods.TransactionsReportsClick(int(PeriodReports::Kind::LightsAccount));
    });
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
        raw->exec(QStringLiteral("INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\", \"Left\", \"Width\", "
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
    expectOnTime("the PIN codes of 5,000 members",
                 [&] { pins = jobs->office().maintenance().CreatePINCodes1Click(); });
    EXPECT_EQ(pins, kMembers);

    dialogs.answers = {Answer::Yes, Answer::Yes};
    bool closed = false;
    expectOnTime("the year end", [&] { closed = jobs->office().yearEnd().CalculateOutstandingSubs1Click(); });
    EXPECT_TRUE(closed);
}

TEST_F(LoopRhythmTest, TheEndOfDayLeavesTheLoopOnTime)
{
    // Two weeks of booked slots nobody played, on every court: each a penalty.
    raw->exec(QStringLiteral("UPDATE \"COURTS\" SET \"PENALTY1\" = 5, \"PENALTY2\" = 5, \"PENALTY3\" = 5, "
                             "\"PENALTY4\" = 5, \"PENALTY5\" = 5"));
    QStringList columns{QStringLiteral("\"Date\"")}, values{QStringLiteral("? - 1 - (\"n\" - 1) / 30")};
    for (int c = 1; c <= kCourts; ++c) {
        columns << QStringLiteral("\"StartTime%1\"").arg(c) << QStringLiteral("\"BookCode%1\"").arg(c)
                << QStringLiteral("\"PlayerNo_%1\"").arg(c) << QStringLiteral("\"AutoCode%1\"").arg(c);
        values << QStringLiteral("? - 1 - (\"n\" - 1) / 30 + 0.3 + ((\"n\" - 1) % 30) / 48.0") << QStringLiteral("1")
               << QStringLiteral("1000 + (\"n\" * 10 + %1) % 5000").arg(c) << QStringLiteral("0");
    }
    QVariantList binds;
    for (int i = 0; i < kCourts + 1; ++i)
        binds << std::floor(today);
    raw->exec(numbers(14 * 30)
                  + QStringLiteral("INSERT INTO \"BOOKFILE\" (%1) SELECT %2 FROM \"numbers\"")
                        .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
              binds);
    startProgram();

    // The days are left open: the loop's next 5-second jobs close them.
    const DateTime yesterday = DateTime(std::floor(today) - 1);
    station().parameters.EndOfDayDate = DateTime(std::floor(today) - 15);
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Day Date\" = ?"), {std::floor(today) - 15});
    bool closedAll = false;
    expectOnTime("the end of day", [&] {
        QEventLoop wait;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &wait, [&] {
            if (station().parameters.EndOfDayDate.dayNumber() >= yesterday.dayNumber())
                wait.quit();
        });
        check.start(20);
        QTimer::singleShot(120000, &wait, &QEventLoop::quit);
        wait.exec();
        closedAll = station().parameters.EndOfDayDate.dayNumber() >= yesterday.dayNumber();
    });
    EXPECT_TRUE(closedAll);
    QSqlQuery q(raw->db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 8")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 14 * 30 * kCourts);
}
