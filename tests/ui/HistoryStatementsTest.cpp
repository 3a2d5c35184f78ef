#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "app/ui/MemberFormWiring.h"
#include "courts/MonitoringLoop.h"
#include "database/SData.h"
#include "database/Station.h"
#include "devices/SerialCardReaders.h"
#include "office/EndOfDay.h"
#include "office/ui/MemberDetailsForm.h"
#include "platform/Clock.h"
#include "station/AppException.h"
#include "station/StandingWarnings.h"
#include "support/ProgramOnClock.h"
#include "support/ScriptedDialogs.h"
#include "support/HistoryGrowth.h"
#include "support/StatementTrace.h"
#include "support/TestClub.h"
#include "terminal/LogonController.h"
#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/PlayerAccountForm.h"
#include "terminal/ui/TerminalWindows.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

constexpr int kAdams = 10001;  // demo members, PIN 4711 and 5823
constexpr int kBrown = 20001;
constexpr int kEnter = 15;  // keys of the player keypad
constexpr int kCourts = 4;

// A master of the demo club with two weeks of play, started and joined as the program joins it:
// every job, the member form and the terminal's three windows. Time moves only when the test
// moves it. The club's last close was two days ago, with booked slots on both days since.
//
// What a test runs is traced, and its statements must keep their cost as the history grows
// (HistoryGrowth), whatever figures the planner holds: those the nightly close leaves, those of
// an analysis of every index, or stale ones taken while the club was small.
class HistoryStatementsTest : public ::testing::TestWithParam<HistoryGrowth::Figures> {
protected:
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
                    raw->exec(QStringLiteral(
                                  "INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", "
                                  "\"Mem_No\", \"Minutes\", \"Charge\", \"Period\", \"Name\") "
                                  "VALUES (?, ?, ?, 2, ?, 40, 4, 1, 'A Member')"),
                              {start, start + 40.0 / 1440, court, member});
                    raw->exec(QStringLiteral(
                                  "INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", "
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
                    raw->exec(QStringLiteral(
                                  "INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"PlayerNo_1\", "
                                  "\"BookCode1\", \"AutoCode1\", \"PlayerNo_2\", \"BookCode2\", \"AutoCode2\") "
                                  "VALUES (?, ?, ?, 1, 0, ?, 2, 0)"),
                              {today - day, start, members[slot % 8], members[(slot + 3) % 8]});
                }
        }
        ASSERT_TRUE(raw->db().commit());

        ASSERT_NO_FATAL_FAILURE(startProgramOnClock(app, jobs, clock, dialogs, officeStationOptions(club.path())));
        Station &station = app->station();
        station.CurrentUser.Name = QStringLiteral("CLERK");
        station.CurrentUser.Level = 1;

        // The windows, joined as the program joins them.
        memberForm = std::make_unique<MemberDetailsForm>();
        bindMemberForm(*memberForm, {*app, *jobs, nullptr, nullptr, {}, {}});
        logonForm = std::make_unique<CourtLogonForm>();
        bookingForm = std::make_unique<CourtBookingForm>();
        accountForm = std::make_unique<PlayerAccountForm>();
        windows =
            std::make_unique<TerminalWindows>(TerminalWindows::Parts{station, jobs->logon(), jobs->memberOptions(),
                                                                     jobs->courtBooking(), jobs->playerAccount(),
                                                                     *logonForm, *bookingForm, *accountForm},
                                              false);
        jobs->usb().router().setTargets(&windows->keyTargets());
        EndOfDay::Hooks &close = jobs->endOfDay().hooks();
        close.BackupDataBase = [](int, const QString &, bool) { return true; };
        close.CloseSubForms = [this] { windows->CloseSubForms(); };
    }
    void TearDown() override
    {
        stopProgram();
        raw.reset();
    }
    void stopProgram()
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
        static const std::map<QChar, int> keyOf = {{u'7', 1}, {u'8', 2}, {u'9', 3},  {u'4', 5},  {u'5', 6},
                                                   {u'6', 7}, {u'1', 9}, {u'2', 10}, {u'3', 11}, {u'0', 14}};
        for (QChar digit : digits)
            press(keyOf.at(digit), QString(digit));
        press(kEnter);
    }
    void card(int memberNo)
    {
        jobs->serialReaders().ScannedCards().push_back(
            TCardDetails{1, QString::number(memberNo), QString(), QString(), 1});
        app->loop().MainLoop();
        QCoreApplication::processEvents();
    }

    // The statements the trace saw whose work grows with the history (years before the test's days).
    QStringList statementsGrowingWithHistory(const StatementTrace &trace, int atLeast = 5)
    {
        return HistoryGrowth::statementsGrowingWithHistory(*raw, {&trace}, clock.now().date().days() - 2000, atLeast,
                                                           GetParam());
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

TEST_P(HistoryStatementsTest, TheEndOfDayReadsTheHistoryThroughIndexesThatServeIt)
{
    // The close, then the loop's passes with the planner's figures the close left.
    StatementTrace courts(app->data().ADOConnection());
    ASSERT_TRUE(courts.attached());
    passes(7);
    courts.stop();
    // The two days were closed and their unused bookings charged.
    ASSERT_EQ(app->station().parameters.EndOfDayDate, clock.now().date());
    ASSERT_GT(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 8")), 0);

    const QStringList grown = statementsGrowingWithHistory(courts);
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}

// At the start and at each operator's log-on the station looks for the warnings of the last
// days that nobody has seen yet: in those days' logbook lines alone.
TEST_P(HistoryStatementsTest, TheStandingWarningsAreLookedForInTheLastDaysLinesAlone)
{
    StatementTrace courts(app->data().ADOConnection());
    app->standingWarnings().Read();
    courts.stop();
    ASSERT_EQ(courts.statements().filter(QStringLiteral("FROM \"Logbook\"")).size(), 1);

    const QStringList grown = statementsGrowingWithHistory(courts, 0);
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}

// The program started again on the closed club, up to its running loop: every table opened, the
// day's sessions and slots, the warnings nobody has seen, the first passes.
TEST_P(HistoryStatementsTest, TheStartUpReadsTheClubThroughIndexesThatServeIt)
{
    passes(7);
    ASSERT_EQ(app->station().parameters.EndOfDayDate, clock.now().date());
    stopProgram();

    NewConnectionsTrace started;
    ASSERT_NO_FATAL_FAILURE(startProgramOnClock(app, jobs, clock, dialogs, officeStationOptions(club.path())));
    passes(2);
    started.stop();
    // The station's status file holds a table of its own, not the club's.
    const QRegularExpression status(QStringLiteral("(FROM|UPDATE|INTO) \"Status\""));
    QStringList club;
    for (const QString &sql : started.statements())
        if (!sql.contains(status))
            club << sql;
    ASSERT_FALSE(club.filter(QStringLiteral("FROM \"CourtUsage\"")).isEmpty());

    const QStringList grown =
        HistoryGrowth::statementsGrowingWithHistory(*raw, club, clock.now().date().days() - 2000, 5, GetParam());
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}

TEST_P(HistoryStatementsTest, TheMemberFormReadsOnlyItsMembersHistory)
{
    passes(2);
    Dataset &members = app->data().ClublistTable();
    StatementTrace courts(app->data().ADOConnection());
    // Opened on a member, every history page looked at, on to the next member, closed.
    members.refreshTable();
    ASSERT_TRUE(members.locate(QStringLiteral("Mem_No"), kAdams));
    memberForm->SetupMemberForm(0, true);
    ASSERT_TRUE(memberForm->isVisible());
    for (MemberDetailsForm::Page page :
         {MemberDetailsForm::Activity, MemberDetailsForm::Usage, MemberDetailsForm::LightsAccount,
          MemberDetailsForm::SubsAccount, MemberDetailsForm::EMails}) {
        memberForm->MemberDetailsPageControl()->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(members.locate(QStringLiteral("Mem_No"), kBrown));
    QCoreApplication::processEvents();
    memberForm->close();
    QCoreApplication::processEvents();
    courts.stop();
    ASSERT_FALSE(app->station().memberDetailsOpen);

    const QStringList grown = statementsGrowingWithHistory(courts);
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}

TEST_P(HistoryStatementsTest, AMembersCardLogsHimOnAndHisSessionIsWrittenThroughIndexes)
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
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Mem_No\" = 10001 AND \"Active\" = 0")),
              1);

    const QStringList grown = statementsGrowingWithHistory(courts);
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(PlannersFigures, HistoryStatementsTest,
                         ::testing::Values(HistoryGrowth::Figures::TheClose, HistoryGrowth::Figures::WholeAnalysis,
                                           HistoryGrowth::Figures::Stale),
                         [](const ::testing::TestParamInfo<HistoryGrowth::Figures> &info) {
                             return std::string(HistoryGrowth::nameOf(info.param));
                         });

}  // namespace
