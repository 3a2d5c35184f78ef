#include "OfficeRig.h"

#include "backup/ArchiveService.h"
#include "backup/BackupService.h"
#include "backup/CompactService.h"
#include "backup/ExternalApp.h"
#include "courts/SessionCharging.h"
#include "database/WriteTransaction.h"
#include "office/BalancePosting.h"
#include "office/EndOfDay.h"
#include "support/StatementTrace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

namespace {

class RecordingLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &, const QString &, qint64 *pid) override
    {
        programs << program;
        *pid = 1;
        return true;
    }
    QStringList programs;
};

// The master's daily close on a real club folder, joined as the program joins it: the real
// backups, archive and compaction, the external application with a recording launcher; the
// penalty check, the restarts and the terminal windows are recorded.
class EndOfDayTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        ASSERT_TRUE(a->station.isMaster);
        RawConnection status(club->statusFile());
        status.exec(QStringLiteral("DELETE FROM \"Status\""));
        status.exec(QStringLiteral("INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\", \"Date\") "
                                   "VALUES ('OFFICE1', 'Master', 'Shared', ?)"),
                    {clock.now().days()});
        program = club->path() + QStringLiteral("/tessoran");
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"External Application\" = 'tessoran', \"BACKPATH\" = '06:00', "
                                 "\"End of Month Day\" = 0, \"Available Days of Data\" = 0"));
        makeRoutine();
    }
    void TearDown() override
    {
        routine.reset();
        archive.reset();
        compact.reset();
        backup.reset();
        OfficeTest::TearDown();
    }

    // The routine as a newly started program has it: the Setup row read again.
    void makeRoutine()
    {
        routine.reset();
        archive.reset();
        compact.reset();
        backup.reset();
        a->data->SetupTable().requery();
        a->loader->SetupParameters();
        BackupService::Options options;
        options.programFile = program;
        backup = std::make_unique<BackupService>(*a->data, nullptr, nullptr, options);
        compact = std::make_unique<CompactService>(*a->data);
        archive = std::make_unique<ArchiveService>(*a->data, *compact);
        routine = std::make_unique<EndOfDay>(a->station, *a->data, a->office->balancePosting());
        EndOfDay::Hooks &h = routine->hooks();
        h.LockUserInterface = [this](bool lock) {
            lockCalls.push_back(lock);
            a->station.UserInterfaceLocked = lock;
        };
        h.RestartApplication = [this] { ++restarts; };
        h.CloseSubForms = [this] { ++closedForms; };
        h.BackupDataBase = [this](int kind, const QString &reason, bool show) {
            return backup->BackupDataBase(kind, reason, show);
        };
        h.CheckPenalties = [this](const QDate &day) {
            checkedDays << day;
            if (penaltyFault)
                penaltyFault();
            return true;
        };
        h.SetReportPeriod = [this](DateTime start, DateTime end) { reportPeriod = {start, end}; };
        h.ArchiveData = [this](bool show) { archive->ArchiveData(show); };
        h.CheckExpiredUsage = [this] { ++expiredUsage; };
        h.RunExternalApp = [this](const QString &name) {
            return ExternalApp(a->station, &launcher).RunExternalApp(name);
        };
    }

    DateTime today() const { return clock.now().date(); }
    void storeEndOfDay(QVariant value)
    {
        raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Day Date\" = ?"), {value});
        a->data->SetupTable().requery();
        a->loader->SetupParameters();
    }
    // The close of 10/07/2024 just after its midnight, with the 9th still open; the days it
    // checked are then forgotten.
    void closeJustAfterMidnight()
    {
        clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(0, 0, 5)));
        storeEndOfDay(today().addDays(-1).days());
        routine->CheckEndOfDay();
        ASSERT_EQ(checkedDays, days(-1, 1));
        checkedDays.clear();
    }
    double storedEndOfDay()
    {
        return raw->value(QStringLiteral("SELECT \"End of Day Date\" FROM \"Setup\"")).toDouble();
    }
    QList<QDate> days(int from, int count) const
    {
        QList<QDate> out;
        for (int i = 0; i < count; ++i)
            out << today().addDays(from + i).toQDate();
        return out;
    }
    int backupFolders() const
    {
        return int(
            QDir(club->path() + QStringLiteral("/Data Backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }
    QStringList logbook()
    {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    }
    int logged(const QString &text) { return int(logbook().filter(text).size()); }
    int indexOf(const QString &text)
    {
        const QStringList lines = logbook();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    }
    void addMemberWithBalances(int memNo, double credit, double subs, bool deleted = false)
    {
        addMember(memNo, QStringLiteral("Member%1").arg(memNo));
        raw->exec(QStringLiteral(
                      "UPDATE \"CLUBLIST\" SET \"S_Credit\" = ?, \"Amount\" = ?, \"DelDate\" = ? WHERE \"Mem_No\" = ?"),
                  {credit, subs, deleted ? QVariant(today().addDays(-3).days()) : QVariant(), memNo});
    }
    // The marker rows as "number:amount/balance/type/user/court/period", amounts with two decimals.
    QStringList markers()
    {
        QStringList out;
        QSqlQuery q(raw->db());
        q.exec(QStringLiteral("SELECT \"Mem_No\", \"Amount\", \"Balance\", \"Type\", \"User\", \"Court\", \"Period\" "
                              "FROM \"LightsAccount\" WHERE \"Type\" >= 40 ORDER BY \"Id\""));
        while (q.next())
            out << QStringLiteral("%1:%2/%3/%4/%5/%6/%7")
                       .arg(q.value(0).toLongLong())
                       .arg(q.value(1).toDouble(), 0, 'f', 2)
                       .arg(q.value(2).toDouble(), 0, 'f', 2)
                       .arg(q.value(3).toInt())
                       .arg(q.value(4).toString())
                       .arg(q.value(5).toInt())
                       .arg(q.value(6).toInt());
        return out;
    }
    QStringList subsMarkers()
    {
        QStringList out;
        QSqlQuery q(raw->db());
        q.exec(QStringLiteral("SELECT \"Mem_No\", \"NettAmount\", \"Type\", \"FieldName\", \"Operator\" "
                              "FROM \"SubsAccount\" WHERE \"Type\" >= 40 ORDER BY \"Id\""));
        while (q.next())
            out << QStringLiteral("%1:%2/%3/%4/%5")
                       .arg(q.value(0).toLongLong())
                       .arg(q.value(1).toDouble(), 0, 'f', 2)
                       .arg(q.value(2).toInt())
                       .arg(q.value(3).toString(), q.value(4).toString());
        return out;
    }
    QString program;
    std::unique_ptr<BackupService> backup;
    std::unique_ptr<CompactService> compact;
    std::unique_ptr<ArchiveService> archive;
    std::unique_ptr<EndOfDay> routine;
    RecordingLauncher launcher;
    std::vector<bool> lockCalls;
    int restarts = 0;
    int closedForms = 0;
    int expiredUsage = 0;
    QList<QDate> checkedDays;
    std::function<void()> penaltyFault;
    std::pair<DateTime, DateTime> reportPeriod;
};

TEST_F(EndOfDayTest, FourMissedDaysAreCheckedOldestFirstAfterOnePairOfBackups)
{
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(0, 0, 5)));
    storeEndOfDay(today().addDays(-4).days());

    routine->CheckEndOfDay();

    EXPECT_EQ(checkedDays, days(-4, 4));
    EXPECT_EQ(backupFolders(), 1);
    EXPECT_EQ(logged(QStringLiteral("Backup database to ")), 1);
    EXPECT_EQ(logged(QStringLiteral("Warning: End of Day routine - unable to create remote backup for 06/07/2024")), 1);
    // The backup comes before the first day, each day between its start and end lines.
    EXPECT_LT(indexOf(QStringLiteral("Backup database to ")),
              indexOf(QStringLiteral("Start: End of Day routine for 06/07/2024")));
    EXPECT_LT(indexOf(QStringLiteral("End: End of Day routine for 06/07/2024")),
              indexOf(QStringLiteral("Start: End of Day routine for 07/07/2024")));
    EXPECT_EQ(logged(QStringLiteral("End: End of Day routine for 09/07/2024")), 1);
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().days());
    EXPECT_EQ(a->station.parameters.EndOfDayDate, today());
    EXPECT_EQ(closedForms, 1);
    EXPECT_EQ(expiredUsage, 1);
    EXPECT_EQ(reportPeriod.first, today().addDays(-6));
    EXPECT_EQ(reportPeriod.second, today());
    EXPECT_FALSE(a->station.UserInterfaceLocked);
    ASSERT_GE(lockCalls.size(), 2u);
    EXPECT_TRUE(lockCalls.front());

    // Later checks of the same day close nothing again.
    clock.advanceSeconds(5);
    routine->CheckEndOfDay();
    EXPECT_EQ(checkedDays.size(), 4);
    EXPECT_EQ(backupFolders(), 1);
    EXPECT_EQ(restarts, 0);
}

// Handed to the loop, the close runs once the check's pass has ended; the checks meanwhile (the
// loop's passes between the close's steps) begin no second close.
TEST_F(EndOfDayTest, AHandedOnCloseRunsOnceAndTheChecksMeanwhileBeginNoOther)
{
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(0, 0, 5)));
    storeEndOfDay(today().addDays(-2).days());
    std::vector<std::function<void()>> handed;
    routine->hooks().RunBetweenPasses = [&](std::function<void()> close) { handed.push_back(std::move(close)); };
    int checksDuringTheClose = 0;
    routine->hooks().CheckPenalties = [&](const QDate &day) {
        checkedDays << day;
        routine->CheckEndOfDay();  // a pass between two days of the close
        ++checksDuringTheClose;
        return true;
    };

    routine->CheckEndOfDay();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(routine->closing());
    EXPECT_TRUE(checkedDays.isEmpty());
    routine->CheckEndOfDay();
    EXPECT_EQ(handed.size(), 1u);

    handed.front()();
    EXPECT_EQ(checksDuringTheClose, 2);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(checkedDays, days(-2, 2));
    EXPECT_FALSE(routine->closing());
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().days());
    routine->CheckEndOfDay();
    EXPECT_EQ(handed.size(), 1u);
}

// The close brings the query planner's figures up to date, so it chooses its indexes by the
// tables as they now are. They are taken off the window thread, on a connection of the close's
// own: the station's connection (the window thread's) runs no analysis of its own.
TEST_F(EndOfDayTest, TheCloseBringsThePlannersFiguresUpToDateOffTheWindowThread)
{
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(0, 0, 5)));
    storeEndOfDay(today().addDays(-1).days());
    for (int i = 0; i < 20; ++i)
        raw->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"Mem_No\", \"Court\", \"Active\") VALUES (?, "
                                 "?, 1, ?)"),
                  {today().days() - 2 + i * 0.01, 1000 + i % 3, i < 3 ? 1 : 2});
    const bool postgres = raw->db().driverName() == QLatin1String("QPSQL");
    if (!postgres)
        raw->exec(QStringLiteral("ANALYZE"));  // an earlier analysis, with figures for every index
    StatementTrace windowThread(a->data->ADOConnection());

    routine->CheckEndOfDay();
    ASSERT_EQ(a->station.parameters.EndOfDayDate, today());
    EXPECT_EQ(logged(QStringLiteral("unable to update the database statistics")), 0);

    if (postgres) {
        EXPECT_FALSE(raw->value(QStringLiteral("SELECT last_analyze FROM pg_stat_user_tables WHERE schemaname = "
                                               "current_schema() AND relname = 'CourtUsage'"))
                         .isNull());
        return;
    }
    const QStringList analyses =
        windowThread.statements().filter(QRegularExpression(QStringLiteral("^\\s*ANALYZE\\s+\"")));
    EXPECT_TRUE(analyses.isEmpty()) << analyses.join(u'\n').toStdString();
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"stat\" FROM sqlite_stat1 WHERE idx = 'CourtUsage.Member Date'"))
                  .toString()
                  .section(u' ', 0, 0),
              QStringLiteral("20"));
    // The running sessions' index counts its own rows only.
    EXPECT_EQ(raw->value(
                     QStringLiteral("SELECT \"stat\" FROM sqlite_stat1 WHERE idx = 'CourtUsage.Running and Waiting'"))
                  .toString()
                  .section(u' ', 0, 0),
              QStringLiteral("3"));
}

TEST_F(EndOfDayTest, RestartBeforeTheCloseKeepsTheOpenDaysAndTheRestartAfterFollows)
{
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(0, 0, 5)));
    a->station.parameters.TempSave = true;
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"REBOOTFLAG\" = 1, \"TEMPSAVE\" = 1"));
    storeEndOfDay(today().addDays(-3).days());

    routine->CheckEndOfDay();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(logged(QStringLiteral("Restart application before end of day routine")), 1);
    EXPECT_TRUE(checkedDays.isEmpty());
    EXPECT_EQ(backupFolders(), 0);
    EXPECT_TRUE(lockCalls.empty());
    EXPECT_EQ(DateTime(storedEndOfDay()).date(), today().addDays(-3));  // the date is kept
    EXPECT_TRUE(launcher.programs.isEmpty());  // nothing more, not even the external application

    // The restarted program closes every open day, then restarts once more.
    clock.advanceSeconds(20);
    makeRoutine();
    EXPECT_EQ(a->station.parameters.EndOfDayDate, today().addDays(-3));
    routine->CheckEndOfDay();
    EXPECT_EQ(checkedDays, days(-3, 3));
    EXPECT_EQ(backupFolders(), 1);
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().days());
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(logged(QStringLiteral("Restart application after end of day routine")), 1);
    EXPECT_EQ(logged(QStringLiteral("Restart application before end of day routine")), 1);

    // An older program's marker, 2000-01-01, means yesterday.
    checkedDays.clear();
    storeEndOfDay(DateTime::fromDate(QDate(2000, 1, 1)).days());
    a->station.parameters.EndOfDayDate = today().addDays(-1);
    routine->CheckEndOfDay();
    EXPECT_EQ(checkedDays, days(-1, 1));
}

TEST_F(EndOfDayTest, AFailedCloseKeepsTheDateUnlocksAndWaitsLongerEachTime)
{
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(0, 0, 5)));
    storeEndOfDay(today().addDays(-2).days());
    // The local backup cannot make its folder: a file stands where it goes.
    const QString backups = club->path() + QStringLiteral("/Data Backups");
    {
        QFile blocker(backups);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    routine->CheckEndOfDay();
    EXPECT_EQ(logged(QStringLiteral("Abort: End of Day routine - unable to create local backup for 08/07/2024")), 1);
    EXPECT_EQ(logged(QStringLiteral("Warning: End of Day routine - next attempt in 60 seconds")), 1);
    EXPECT_TRUE(checkedDays.isEmpty());
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().addDays(-2).days());
    EXPECT_FALSE(a->station.UserInterfaceLocked);
    EXPECT_TRUE(launcher.programs.isEmpty());

    // The loop calls every 5 s; the next attempt comes after the wait, and waits twice as long.
    for (int n = 0; n < 11; ++n) {
        clock.advanceSeconds(5);
        routine->CheckEndOfDay();
    }
    EXPECT_EQ(logged(QStringLiteral("Abort: End of Day routine")), 1);
    clock.advanceSeconds(5);
    routine->CheckEndOfDay();
    EXPECT_EQ(logged(QStringLiteral("Abort: End of Day routine")), 2);
    EXPECT_EQ(logged(QStringLiteral("Warning: End of Day routine - next attempt in 120 seconds")), 1);

    // A penalty check that raises: unlocked, flags cleared, the date kept, and the next attempt
    // starts again at the first open day.
    ASSERT_TRUE(QFile::remove(backups));
    penaltyFault = [this] {
        if (checkedDays.size() == 2)
            throw std::runtime_error("penalty check failed");
    };
    clock.advanceSeconds(121);
    EXPECT_THROW(routine->CheckEndOfDay(), std::runtime_error);
    EXPECT_FALSE(a->station.UserInterfaceLocked);
    EXPECT_FALSE(a->state().PostingBalances);
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().addDays(-2).days());
    EXPECT_EQ(routine->failures(), 3);
    EXPECT_TRUE(routine->waitingToRetry());
    // The days share their writes; what the first day wrote stays, the failed one's start too.
    EXPECT_EQ(logged(QStringLiteral("End: End of Day routine for 08/07/2024")), 1);
    EXPECT_EQ(logged(QStringLiteral("Start: End of Day routine for 09/07/2024")), 1);
    EXPECT_FALSE(WriteTransaction::active(a->data->ADOConnection()));

    penaltyFault = nullptr;
    checkedDays.clear();
    clock.advanceSeconds(241);
    routine->CheckEndOfDay();
    EXPECT_EQ(checkedDays, days(-2, 2));
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().days());
    EXPECT_EQ(routine->failures(), 0);
}

TEST_F(EndOfDayTest, AClockThatJumpsAheadChecksNoFutureDaysAndAFutureDateIsReported)
{
    closeJustAfterMidnight();

    // The wall clock jumps ten days ahead within five seconds.
    clock.advanceSeconds(5);
    clock.setWallClock(clock.now().addDays(10));
    routine->CheckEndOfDay();
    EXPECT_TRUE(checkedDays.isEmpty());
    EXPECT_EQ(logged(QStringLiteral("Warning: End of Day routine - the clock moved ahead by more than a day, the days "
                                    "10/07/2024 to 19/07/2024 are not checked")),
              1);
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().days());

    // Set right again: the stored date lies in the future; the close comes back for yesterday.
    clock.advanceSeconds(5);
    clock.setWallClock(DateTime::fromDateAndTime(QDate(2024, 7, 11), QTime(0, 1)));
    routine->CheckEndOfDay();
    EXPECT_EQ(logged(QStringLiteral("Warning: End of Day routine - the end of day date 20/07/2024 lies in the future")),
              1);
    EXPECT_EQ(checkedDays, days(-1, 1));
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().days());
}

TEST_F(EndOfDayTest, AMasterThatSleptThroughDaysChecksEachOfThem)
{
    closeJustAfterMidnight();

    // The PC sleeps (or hibernates) from just after midnight for three days and a half; its
    // monotonic clock stands still meanwhile.
    clock.sleepMs(DateTime::daysToMs(3.5));
    routine->CheckEndOfDay();
    EXPECT_EQ(checkedDays, days(-3, 3));
    EXPECT_EQ(logged(QStringLiteral("the clock moved ahead")), 0);
    EXPECT_DOUBLE_EQ(storedEndOfDay(), today().days());
}

TEST(EndOfDayRule, BalanceMarkersFollowEndOfMonthDay)
{
    struct Case {
        int setting;
        QDate day;
        int mode;
    };
    const Case cases[] = {
        {31, QDate(2026, 3, 31), BalancePosting::Monthly},
        {31, QDate(2026, 2, 28), -1},  // no 31st: no monthly markers that month
        {31, QDate(2026, 4, 30), -1},
        {15, QDate(2026, 4, 15), BalancePosting::Monthly},
        {15, QDate(2026, 4, 16), -1},
        {1, QDate(2026, 5, 1), BalancePosting::Monthly},
        {-1, QDate(2026, 3, 8), BalancePosting::Weekly},  // a Sunday
        {-1, QDate(2026, 3, 9), -1},
        {-7, QDate(2026, 3, 14), BalancePosting::Weekly},  // a Saturday
        {-8, QDate(2026, 3, 9), BalancePosting::Daily},
        {-8, QDate(2026, 3, 10), BalancePosting::Daily},
        {0, QDate(2026, 3, 1), -1},
        {-9, QDate(2026, 3, 1), -1},
        {32, QDate(2026, 3, 1), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EndOfDay::BalanceMode(c.setting, DateTime::fromDate(c.day)), c.mode)
            << c.setting << " " << c.day.toString(Qt::ISODate).toStdString();
}

TEST_F(EndOfDayTest, TheExternalApplicationRunsOnceADayAtItsTimeAlsoAcrossARestart)
{
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(0, 0, 5)));
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"PLAYERPORT\" = ?"), {today().dayNumber() - 1 - 32000});
    storeEndOfDay(today().addDays(-1).days());

    routine->CheckEndOfDay();  // the close runs, the application waits for 06:00
    EXPECT_EQ(checkedDays.size(), 1);
    EXPECT_TRUE(launcher.programs.isEmpty());
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(5, 59, 59)));
    routine->CheckEndOfDay();
    EXPECT_TRUE(launcher.programs.isEmpty());
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(6, 0, 2)));
    routine->CheckEndOfDay();
    ASSERT_EQ(launcher.programs.size(), 1);
    EXPECT_EQ(launcher.programs[0], program);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"PLAYERPORT\" FROM \"Setup\"")).toInt(), today().dayNumber() - 32000);
    clock.advanceSeconds(5);
    routine->CheckEndOfDay();
    EXPECT_EQ(launcher.programs.size(), 1);

    // Restarted at 09:00: not a second time that day; the next day at its time again.
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(9, 0)));
    makeRoutine();
    routine->CheckEndOfDay();
    EXPECT_EQ(launcher.programs.size(), 1);
    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 11), QTime(9, 0)));
    makeRoutine();
    routine->CheckEndOfDay();  // started at 09:00 on a later day: at once, after the close
    EXPECT_EQ(launcher.programs.size(), 2);
    EXPECT_EQ(checkedDays.size(), 2);
}

TEST_F(EndOfDayTest, BalanceMarkersCarryTheBalancesStoredEvenWhenAnotherStationPaidMeanwhile)
{
    // Enough members for more than one write, so another station can pay between two of them.
    for (int n = 1; n <= BalancePosting::kMembersPerWrite + 10; ++n)
        addMemberWithBalances(1000 + n, 10.0 + n, 100.0 + n);
    addMemberWithBalances(9999, 77.0, 88.0, true);
    const int lastNo = 1000 + BalancePosting::kMembersPerWrite + 10;
    reread(*a);  // the register's cursor holds the balances as they are now

    b = std::make_unique<OfficeStation>(clock, club->path(), false, QStringLiteral("OFFICE2"));
    ASSERT_TRUE(b->start());
    SessionCharging other(b->station, *b->data, *b->logbook);
    int waits = 0;
    a->station.waitMilliSec = [&](int) {
        // The posting's second wait, after its first write (the close's other turns, which follow
        // its batches' times, do not count).
        if (a->state().PostingBalances && ++waits == 2) {
            ASSERT_TRUE(other.PostCharges(lastNo, 0, 50.0, 13, 0, QStringLiteral("WEB"), true, clock.now()));
        }
    };

    clock.set(DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(0, 0, 5)));
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Month Day\" = -8"));
    storeEndOfDay(today().addDays(-1).days());
    routine->CheckEndOfDay();

    const QStringList lights = markers();
    ASSERT_EQ(lights.size(), BalancePosting::kMembersPerWrite + 10);
    EXPECT_EQ(lights.first(), QStringLiteral("1001:0.00/11.00/42/System/0/0"));
    EXPECT_EQ(lights.last(), QStringLiteral("%1:0.00/120.00/42/System/0/0").arg(lastNo));
    EXPECT_EQ(lights.filter(QStringLiteral("9999:")).size(), 0);
    const QStringList subs = subsMarkers();
    ASSERT_EQ(subs.size(), lights.size());
    EXPECT_EQ(subs.first(), QStringLiteral("1001:101.00/42/POST BALANCE/System"));
    // The payment stays: the marker wrote no balance back.
    EXPECT_DOUBLE_EQ(memberValue(lastNo, QStringLiteral("S_Credit")).toDouble(), 120.0);
    EXPECT_DOUBLE_EQ(memberValue(1001, QStringLiteral("S_Credit")).toDouble(), 11.0);
    EXPECT_FALSE(a->state().PostingBalances);

    // A second run on the same day (a rerun after a failure) adds no marker.
    EXPECT_EQ(a->office->balancePosting().PostBalances(BalancePosting::Daily, today()), 0);
    EXPECT_EQ(markers().size(), lights.size());
    EXPECT_EQ(subsMarkers().size(), subs.size());
}

// Old clubs have two member rows with one number: each row gets its own pair of markers with its
// own balances, and a rerun of the day adds none to either.
TEST_F(EndOfDayTest, EveryMemberRowGetsItsMarkersAlsoWhenTwoShareANumber)
{
    addMemberWithBalances(1001, 11.0, 101.0);
    addMember(1001, QStringLiteral("Second"));
    raw->exec(
        QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Credit\" = 22, \"Amount\" = 202 WHERE \"Surname\" = 'Second'"));
    addMemberWithBalances(1002, 33.0, 303.0);
    BalancePosting &posting = a->office->balancePosting();
    EXPECT_EQ(posting.PostBalances(BalancePosting::Daily, today()), 3);
    EXPECT_EQ(markers(), (QStringList{QStringLiteral("1001:0.00/11.00/42/System/0/0"),
                                      QStringLiteral("1001:0.00/22.00/42/System/0/0"),
                                      QStringLiteral("1002:0.00/33.00/42/System/0/0")}));
    EXPECT_EQ(subsMarkers(), (QStringList{QStringLiteral("1001:101.00/42/POST BALANCE/System"),
                                          QStringLiteral("1001:202.00/42/POST BALANCE/System"),
                                          QStringLiteral("1002:303.00/42/POST BALANCE/System")}));
    // Each row's lights balance is its own: the marker wrote to neither.
    EXPECT_EQ(raw->strings(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" ORDER BY \"Id\"")),
              (QStringList{QStringLiteral("11"), QStringLiteral("22"), QStringLiteral("33")}));
    EXPECT_EQ(posting.PostBalances(BalancePosting::Daily, today()), 0);
    EXPECT_EQ(markers().size(), 3);
}

TEST_F(EndOfDayTest, AFailedMarkerRunKeepsEachPairWholeAndTheRerunAddsOnlyTheMissingOnes)
{
    const int count = BalancePosting::kMembersPerWrite + 10;
    for (int n = 1; n <= count; ++n)
        addMemberWithBalances(1000 + n, n, n);
    // The ledger refuses the subscription marker of a member in the second write.
    raw->refuseWrites(QStringLiteral("refuse"), QStringLiteral("INSERT"), QStringLiteral("SubsAccount"),
                      QStringLiteral("disk full"), QStringLiteral("NEW.\"Mem_No\" = 1055"));
    BalancePosting &posting = a->office->balancePosting();
    EXPECT_ANY_THROW(posting.PostBalances(BalancePosting::Weekly, today()));
    EXPECT_FALSE(a->state().PostingBalances);
    // The first write stands; of the second, neither marker of any member.
    EXPECT_EQ(markers().size(), BalancePosting::kMembersPerWrite);
    EXPECT_EQ(subsMarkers().size(), BalancePosting::kMembersPerWrite);

    raw->allowWrites(QStringLiteral("refuse"), QStringLiteral("SubsAccount"));
    EXPECT_EQ(posting.PostBalances(BalancePosting::Weekly, today()), 10);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(DISTINCT \"Mem_No\") FROM \"LightsAccount\" WHERE \"Type\" = 41"))
                  .toInt(),
              count);
    EXPECT_EQ(markers().size(), count);
    EXPECT_EQ(subsMarkers().size(), count);
}

TEST_F(EndOfDayTest, ThePostBalancesMenuItemAsksAndChecksTheLevelAndTheSetting)
{
    addMemberWithBalances(1001, 5.0, 6.0);
    BalancePosting &posting = a->office->balancePosting();
    std::vector<bool> locks;
    posting.hooks().LockUserInterface = [&](bool lock) {
        locks.push_back(lock);
        a->station.UserInterfaceLocked = lock;
    };
    struct Case {
        int endOfMonthDay;
        int level;
        bool master;
        Dialogs::Answer answer;
        bool asked;
        bool posted;
    };
    const Case cases[] = {
        {0, 0, true, Dialogs::Answer::Yes, false, false},  // not a club with monthly postings
        {-1, 0, true, Dialogs::Answer::Yes, false, false},  {-8, 0, true, Dialogs::Answer::Yes, false, false},
        {25, 2, true, Dialogs::Answer::Yes, false, false},   // a Supervisor has no Maintenance menu
        {25, 1, false, Dialogs::Answer::Yes, false, false},  // nor a slave
        {25, 1, true, Dialogs::Answer::No, true, false},    {25, 1, true, Dialogs::Answer::Yes, true, true},
    };
    for (const Case &c : cases) {
        raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Month Day\" = ?"), {c.endOfMonthDay});
        a->station.CurrentUser.Level = c.level;
        a->station.isMaster = c.master;
        a->dialogs.answers = {c.answer};
        a->dialogs.shown.clear();
        locks.clear();
        posting.PostBalances1Click();
        EXPECT_EQ(a->dialogs.texts().contains(BalancePosting::kQuestion), c.asked) << c.endOfMonthDay << " " << c.level;
        EXPECT_EQ(markers().size(), c.posted ? 1 : 0) << c.endOfMonthDay << " " << c.level;
        const std::vector<bool> expectedLocks = c.posted ? std::vector<bool>{true, false} : std::vector<bool>();
        EXPECT_EQ(locks, expectedLocks);
    }
    EXPECT_EQ(markers(), QStringList{QStringLiteral("1001:0.00/5.00/43/System/0/0")});
    EXPECT_EQ(subsMarkers(), QStringList{QStringLiteral("1001:6.00/43/POST BALANCE/System")});
    EXPECT_EQ(logged(QStringLiteral("Start: Post balances for 09/07/2024")), 1);
    EXPECT_EQ(logged(QStringLiteral("End: Post balances for 09/07/2024")), 1);
}

}  // namespace
