#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "app/ui/MemberFormWiring.h"
#include "courts/MonitoringLoop.h"
#include "database/PlannerStatistics.h"
#include "database/SData.h"
#include "database/Station.h"
#include "devices/SerialCardReaders.h"
#include "office/EndOfDay.h"
#include "office/ui/MemberDetailsForm.h"
#include "platform/Clock.h"
#include "station/AppException.h"
#include "support/ScriptedDialogs.h"
#include "support/StatementTrace.h"
#include "support/TestClub.h"
#include "terminal/LogonController.h"
#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/PlayerAccountForm.h"
#include "terminal/ui/TerminalWindows.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

constexpr int kAdams = 10001;   // demo members, PIN 4711 and 5823
constexpr int kBrown = 20001;
constexpr int kEnter = 15;      // keys of the player keypad
constexpr int kCourts = 4;

// The tables that grow with the club's life, each with rows that belong to no one the routines
// below look at: days years before theirs, member numbers no member has. Each row comes from
// "history": "i" its number, "d" its day. (The booking slots are not among them: the nightly
// archive keeps them to the days of booking data.)
const QStringList kHistoryRows = {
    QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Mem_No\", \"Court\", \"Charge\", "
                   "\"Minutes\", \"Active\", \"Name\", \"Period\") SELECT d + 0.4, d + 0.43, 900000 + i % 700, "
                   "1 + i % 4, 4, 40, 2, 'Old Member', 1 FROM history"),
    QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") SELECT d + 0.5, '[1][OFFICE1] old line' "
                   "FROM history"),
    QStringLiteral("INSERT INTO \"Events\" (\"Date\", \"Mem_No\", \"Name\", \"Description\") "
                   "SELECT d + 0.5, 900000 + i % 700, 'OM', '[OFFICE1] old event' FROM history"),
    QStringLiteral("INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                   "\"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") SELECT d + 0.5, 900000 + i % 700, "
                   "'Old Member', -4, 0, 1, 'System', 1, 1, 0 FROM history"),
    QStringLiteral("INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"PreAmount\", \"PostAmount\", "
                   "\"NettAmount\", \"Type\", \"FieldName\", \"Operator\") SELECT d + 0.5, 900000 + i % 700, "
                   "'Old Member', 0, 10, 10, 1, 'AMOUNT', 'System' FROM history"),
    QStringLiteral("INSERT INTO \"InternetLog\" (\"Date\", \"Process_Date\", \"Mem_No\", \"Court\", "
                   "\"Court_Date\", \"Activity\", \"Amount\", \"Description\", \"Process_Id\") SELECT d + 0.5, "
                   "d + 0.5, 900000 + i % 700, 1, d + 1, 1, 0, 'old booking', 1 FROM history"),
    QStringLiteral("INSERT INTO \"EMails\" (\"Mem_No\", \"Created\", \"Sent\", \"Progress\", \"Outgoing\", "
                   "\"Subject\") SELECT 900000 + i % 700, d + 0.5, d + 0.6, 'Sent', -1, 'old mail' FROM history"),
    QStringLiteral("INSERT INTO \"CARDERR\" (\"Date\", \"CardString\", \"Port\", \"Length\", \"Number\", "
                   "\"Reason\") SELECT d + 0.5, 'old', 1, 3, 0, 'End of Cycle' FROM history"),
    QStringLiteral("INSERT INTO \"DownTime\" (\"Start Time\", \"End Time\") SELECT d + 0.9, d + 0.95 FROM history"),
    QStringLiteral("INSERT INTO \"Deleted\" (\"Mem_No\", \"Surname\", \"First\") SELECT 900000 + i, 'Old', "
                   "'Member' FROM history"),
};

// A master of the demo club with two weeks of play, started and joined as the program joins it:
// every job, the member form and the terminal's three windows. Time moves only when the test
// moves it. The club's last close was two days ago, with booked slots on both days since.
//
// What a test runs is traced; afterwards the history grows by rows that none of it wants (days
// years back, members who are not the test's), the planner's figures are brought up to date as the
// next close does, and every statement it ran is run again on the same file: a statement that reads
// the history through an index that serves it does the same work as before, one that scans a
// growing table, or reaches it through an index most of its rows share, does more by at least a
// step for every row it passes.
class HistoryStatementsTest : public ::testing::Test {
protected:
    static constexpr int kGrowth = 4000;

    void SetUp() override
    {
        // The statements are traced and run again through SQLite's own interface.
        skipUnlessSqlite();
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        const double today = clock.now().date().days();
        raw->setSetup(QStringLiteral("KEYPAD"), 1);
        raw->setSetup(QStringLiteral("SCANPCODE"), 0);
        raw->setSetup(QStringLiteral("End of Day Date"), today - 2);
        raw->exec(QStringLiteral("UPDATE \"COURTS\" SET \"PENALTY1\" = 2, \"PENALTY2\" = 2, \"PENALTY3\" = 2, "
                                 "\"MINCHARGE1\" = 3, \"MINCHARGE2\" = 3, \"MINCHARGE3\" = 3"));
        ASSERT_TRUE(raw->db().transaction());
        const int members[] = {10001, 20001, 30001, 40001, 50001, 60001, 70001, 80001};
        int n = 0;
        for (int day = 14; day >= 1; --day) {
            for (int court = 1; court <= kCourts; ++court)
                for (int slot = 0; slot < 6; ++slot, ++n) {
                    const double start = today - day + 0.35 + slot * 0.05;
                    const int member = members[n % 8];
                    raw->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", "
                                             "\"Mem_No\", \"Minutes\", \"Charge\", \"Period\", \"Name\") "
                                             "VALUES (?, ?, ?, 2, ?, 40, 4, 1, 'A Member')"),
                              {start, start + 40.0 / 1440, court, member});
                    raw->exec(QStringLiteral("INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", "
                                             "\"Balance\", \"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") "
                                             "VALUES (?, ?, 'A Member', -4, 0, 1, 'System', ?, 1, 0)"),
                              {start + 40.0 / 1440, member, court});
                    raw->exec(QStringLiteral("INSERT INTO \"Events\" (\"Date\", \"Mem_No\", \"Name\", \"Description\") "
                                             "VALUES (?, ?, 'AM', '[OFFICE1] Logon - using reader')"),
                              {start, member});
                    raw->exec(QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") VALUES (?, 'line')"),
                              {start});
                }
            // The booked slots of the days not closed yet: some played, some not.
            if (day <= 2)
                for (int slot = 0; slot < 6; ++slot) {
                    const double start = today - day + 0.35 + slot * 0.05;
                    raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"PlayerNo_1\", "
                                             "\"BookCode1\", \"AutoCode1\", \"PlayerNo_2\", \"BookCode2\", \"AutoCode2\") "
                                             "VALUES (?, ?, ?, 1, 0, ?, 2, 0)"),
                              {today - day, start, members[slot % 8], members[(slot + 3) % 8]});
                }
        }
        ASSERT_TRUE(raw->db().commit());

        StationApp::Options options;
        options.data.dataFolder = club.path();
        options.data.isLocalFolder = [](const QString &) { return true; };
        options.loopTimer = false;
        options.computerName = QStringLiteral("office1");
        options.executablePath = QStringLiteral("/opt/tessoran/tessoran");
        app = std::make_unique<StationApp>(clock, dialogs, options);
        jobs = std::make_unique<ProgramJobs>(*app);
        app->setJobs(*jobs);
        Station &station = app->station();
        station.exitHook = [](int) {};
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        app->appException().sleep = [this](int ms) { clock.advanceMs(ms); };
        app->FormCreate();
        ASSERT_TRUE(app->createDataModule());
        app->FormActivate();
        ASSERT_TRUE(app->loop().isRunning());
        station.CurrentUser.Name = QStringLiteral("CLERK");
        station.CurrentUser.Level = 1;

        // The windows, joined as the program joins them.
        memberForm = std::make_unique<MemberDetailsForm>();
        bindMemberForm(*memberForm, {*app, *jobs, nullptr, nullptr, {}, {}});
        logonForm = std::make_unique<CourtLogonForm>();
        bookingForm = std::make_unique<CourtBookingForm>();
        accountForm = std::make_unique<PlayerAccountForm>();
        windows = std::make_unique<TerminalWindows>(
            TerminalWindows::Parts{station, jobs->logon(), jobs->memberOptions(), jobs->courtBooking(),
                                   jobs->playerAccount(), *logonForm, *bookingForm, *accountForm},
            false);
        jobs->usb().router().setTargets(&windows->keyTargets());
        EndOfDay::Hooks &close = jobs->endOfDay().hooks();
        close.BackupDataBase = [](int, const QString &, bool) { return true; };
        close.CloseSubForms = [this] { windows->CloseSubForms(); };
    }
    void TearDown() override
    {
        if (jobs)
            jobs->usb().router().setTargets(nullptr);
        windows.reset();
        accountForm.reset();
        bookingForm.reset();
        logonForm.reset();
        memberForm.reset();
        jobs.reset();
        app.reset();
        raw.reset();
    }

    void passes(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1001);
            app->loop().pass();
        }
    }
    // A key of the player keypad through the loop's key ring and the fast pass.
    void press(int keyNumber, const QString &keyChar = {})
    {
        KeysFoundRing &ring = app->loop().keysFound();
        ring.KeysFoundIndex = (ring.KeysFoundIndex + 1) % KeysFoundRing::kSlots;
        ring.KeysFound[std::size_t(ring.KeysFoundIndex)] =
            TKeysFound{keyNumber, 0, QStringLiteral("[OFFICE1-Player] key"), keyChar, clock.now()};
        app->loop().MainLoop();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void typeEnter(const QString &digits)
    {
        static const std::map<QChar, int> keyOf = {{u'7', 1}, {u'8', 2}, {u'9', 3}, {u'4', 5}, {u'5', 6},
                                                   {u'6', 7}, {u'1', 9}, {u'2', 10}, {u'3', 11}, {u'0', 14}};
        for (QChar digit : digits)
            press(keyOf.at(digit), QString(digit));
        press(kEnter);
    }
    void card(int memberNo)
    {
        jobs->serialReaders().ScannedCards().push_back(TCardDetails{1, QString::number(memberNo), QString(), QString(), 1});
        app->loop().MainLoop();
        QCoreApplication::processEvents();
    }

    // Every statement the traces saw that reads or changes rows, run before and after the history
    // grew; the ones whose work grew, with their work before and after.
    QStringList statementsGrowingWithHistory(const QList<const StatementTrace *> &traces)
    {
        QStringList seen;
        for (const StatementTrace *trace : traces)
            seen += trace->statements();
        seen.removeDuplicates();
        std::vector<std::pair<QString, qint64>> before;
        for (const QString &sql : seen) {
            const QString verb = sql.trimmed().section(u' ', 0, 0).toUpper();
            if (verb != QLatin1String("SELECT") && verb != QLatin1String("UPDATE") && verb != QLatin1String("DELETE")
                && verb != QLatin1String("WITH"))
                continue;
            before.emplace_back(sql, StatementTrace::steps(raw->db(), sql));
        }
        EXPECT_GT(before.size(), 5u);
        // The history grows, and the next close brings the planner's figures up to date.
        growHistory();
        PlannerStatistics::Update(raw->db());
        QStringList grown;
        for (const auto &[sql, steps] : before) {
            const qint64 after = StatementTrace::steps(raw->db(), sql);
            EXPECT_GE(steps, 0) << sql.toStdString();
            if (after - steps > kGrowth / 4)
                grown << QStringLiteral("%1 -> %2 steps: %3").arg(steps).arg(after).arg(sql);
        }
        return grown;
    }
    void growHistory()
    {
        const double yearsBack = clock.now().date().days() - 2000;
        for (const QString &insert : kHistoryRows)
            raw->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?), "
                                     "history(i, d) AS (SELECT i, ? + i / 20 FROM n) ")
                          + insert,
                      {kGrowth - 1, yearsBack});
    }
    int count(const QString &sql) { return raw->value(sql).toInt(); }

    ManualClock clock{DateTime::fromDateAndTime(QDate(2025, 3, 12), QTime(10, 0))};
    TestClub club{clock, true};
    ScriptedDialogs dialogs;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    std::unique_ptr<MemberDetailsForm> memberForm;
    std::unique_ptr<CourtLogonForm> logonForm;
    std::unique_ptr<CourtBookingForm> bookingForm;
    std::unique_ptr<PlayerAccountForm> accountForm;
    std::unique_ptr<TerminalWindows> windows;
};

TEST_F(HistoryStatementsTest, TheEndOfDayReadsTheHistoryThroughIndexesThatServeIt)
{
    // The close, then the loop's passes with the planner's figures the close left.
    StatementTrace courts(app->data().ADOConnection());
    ASSERT_TRUE(courts.attached());
    passes(7);
    courts.stop();
    // The two days were closed and their unused bookings charged.
    ASSERT_EQ(app->station().parameters.EndOfDayDate, clock.now().date());
    ASSERT_GT(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 8")), 0);

    const QStringList grown = statementsGrowingWithHistory({&courts});
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}

TEST_F(HistoryStatementsTest, TheMemberFormReadsOnlyItsMembersHistory)
{
    passes(2);
    Dataset &members = app->data().ClublistTable();
    StatementTrace courts(app->data().ADOConnection());
    // Opened on a member, every history page looked at, on to the next member, closed.
    members.refreshTable();
    ASSERT_TRUE(members.locate(QStringLiteral("Mem_No"), kAdams));
    memberForm->SetupMemberForm(0, true);
    ASSERT_TRUE(memberForm->isVisible());
    for (MemberDetailsForm::Page page : {MemberDetailsForm::Activity, MemberDetailsForm::Usage,
                                         MemberDetailsForm::LightsAccount, MemberDetailsForm::SubsAccount,
                                         MemberDetailsForm::EMails}) {
        memberForm->MemberDetailsPageControl()->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(members.locate(QStringLiteral("Mem_No"), kBrown));
    QCoreApplication::processEvents();
    memberForm->close();
    QCoreApplication::processEvents();
    courts.stop();
    ASSERT_FALSE(app->station().memberDetailsOpen);

    const QStringList grown = statementsGrowingWithHistory({&courts});
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}

TEST_F(HistoryStatementsTest, AMembersCardLogsHimOnAndHisSessionIsWrittenThroughIndexes)
{
    passes(2);
    StatementTrace courts(app->data().ADOConnection());
    // The card stands in for the PIN: the option menu follows at once.
    card(kAdams);
    ASSERT_EQ(jobs->logon().LogonFlags().MemberNo, kAdams);
    ASSERT_TRUE(logonForm->isVisible());
    // The first entry, lights on court 1: a start time and a length.
    press(kEnter);
    typeEnter(QStringLiteral("1030"));
    typeEnter(QStringLiteral("40"));
    courts.stop();
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Mem_No\" = 10001 AND \"Active\" = 0")), 1);

    const QStringList grown = statementsGrowingWithHistory({&courts});
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}

} // namespace
