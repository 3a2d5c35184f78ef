/*
 * Tests the station's operator levels: which menus and pages each level shows on master and slave
 * stations, the password log-in against hashed OPERATOR rows, applying a level to the view and the
 * desktop lock, the idle time-out, and the counted user-interface lock. A fixture opens a station,
 * wires a UserLevels to a DesktopLock and a RecordingView, and starts each test as a level-4
 * WinLocked user. Scripted prompts stand in for the password dialog, so a test can check each
 * attempt's answer and the level the station had while the dialog was up. Helpers insert operators
 * with a cheap hash work factor and switch the WinLock setup value, rereading the setup table so
 * the change is seen.
 */
#include "ConfigTestRig.h"

#include "station/AppException.h"
#include "station/LevelVisibility.h"
#include "station/OperatorLogin.h"
#include "station/OperatorRules.h"
#include "database/PasswordHash.h"
#include "station/PasswordPrompt.h"
#include "station/UserLevelView.h"
#include "station/UserLevels.h"
#include "platform/DesktopLock.h"

#include <deque>
#include <optional>

namespace {

// Answers the password dialog from a script (closed without OK once the script runs out) and
// notes the station's level while the dialog is up.
class ScriptedPrompt final : public PasswordPrompt {
public:
    // The station is held by reference, so it must outlive the prompt.
    explicit ScriptedPrompt(Station &station) : m_station(station) {}
    std::optional<QString> ask() override
    {
        // The level is recorded before any answer is given, so the list's length is the number of
        // times the dialog was shown. The log-in tests expect it to read -1 here.
        levelsWhileShown.push_back(m_station.CurrentUser.Level);
        // An empty script answers like Cancel. An entry may itself be nullopt to cancel at a
        // chosen attempt.
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<std::optional<QString>> answers;
    std::vector<int> levelsWhileShown;

private:
    Station &m_station;
};

// Logs every view call as a short word, in order, and keeps each applied LevelVisibility, so a
// test can check both the order of the view steps and what was shown.
class RecordingView final : public UserLevelView {
public:
    void applyLevelVisibility(const LevelVisibility &v) override
    {
        applied.push_back(v);
        calls << "apply";
    }
    void showCourtsPage() override { calls << "courts"; }
    void focusMainPageControl() override { calls << "focus"; }
    void PositionMouse() override { calls << "park"; }
    void clearHeartbeatPanel() override { calls << "heartbeat"; }
    void setUserInterfaceEnabled(bool enabled) override { calls << (enabled ? "enable" : "disable"); }
    std::vector<LevelVisibility> applied;
    QStringList calls;
};

class UserLevelsTest : public ConfigTestBase {
protected:
    void SetUp() override
    {
        ConfigTestBase::SetUp();
        // OperatorRules and UserLevels are built only after the station is opened, from its data
        // and the fixture's lock.
        openStation();
        rules = std::make_unique<OperatorRules>(*data);
        levels = std::make_unique<UserLevels>(station, lock);
        // The view is a fixture member, so the pointer stays valid for the whole test.
        levels->setView(&view);
        // Every test starts from this level-4 WinLocked user with a zero time-out. Tests that need
        // another previous user overwrite it.
        station.CurrentUser = TUser{4, QStringLiteral("Logon"), true, 0, DateTime()};
    }
    // A new OPERATOR row (a cheap work factor keeps the tests quick).
    void addOperator(const QString &name, const QString &password, int level, int timeout = 90, bool winLocked = true)
    {
        // The password is stored only as PasswordHash::make's output with work factor 1000, and
        // WinLocked is stored as 1 or 0.
        club->exec(QStringLiteral("INSERT INTO \"OPERATOR\" (\"PASSWORD\", \"NAME\", \"LEVEL\", \"TIMEOUT\", "
                                  "\"WinLocked\") VALUES (?, ?, ?, ?, ?)"),
                   {PasswordHash::make(password, 1000), name, level, timeout, winLocked ? 1 : 0});
    }
    // Each call builds a fresh OperatorLogin and replaces the prompt's script, but
    // levelsWhileShown keeps growing across calls within one test.
    bool login(std::deque<std::optional<QString>> answers)
    {
        prompt.answers = std::move(answers);
        OperatorLogin loginDialog(station);
        return loginDialog.CheckPassword(prompt);
    }
    void setWinLockActive(bool on)
    {
        club->setSetup(QStringLiteral("WinLock Active"), on ? 1 : 0);
        // Without the reread, code reading the setup table would still see the old value.
        reread(data->SetupTable());
    }

    // Members are destroyed in reverse order, so levels goes before the view and lock it points
    // to.
    DesktopLock lock;
    RecordingView view;
    ScriptedPrompt prompt{station};
    std::unique_ptr<OperatorRules> rules;
    std::unique_ptr<UserLevels> levels;
};

// --- what each level sees ---

struct VisibilityRow {
    int level;
    // masterOnly counts only on a master station; expected() ANDs it with the station role.
    bool userMenu, officeMenus, masterOnly, courtsAndMembers, configAndData, clubNameEditable, pinAndBookings;
};

// Builds a whole LevelVisibility from a row, setting each group of flags that move together at
// once. The read-only flags are the inverse of clubNameEditable. For example, level 1 on a slave
// gives UtilitiesMenu false and ClubNameReadOnly true.
LevelVisibility expected(const VisibilityRow &r, bool master)
{
    LevelVisibility v;
    v.UserMenu = r.userMenu;
    v.ReportsMenu = v.ExportDataMenu = v.BulkEMailMenu = v.AboutMenu = v.ExitMenu = r.officeMenus;
    v.UtilitiesMenu = v.MaintenanceMenu = v.TestExceptPanel = master && r.masterOnly;
    v.CourtsPage = v.MembersPage = r.courtsAndMembers;
    v.ConfigurationPage = v.DataFilesPage = r.configAndData;
    v.ClubNameReadOnly = v.NoOfCourtsReadOnly = !r.clubNameEditable;
    v.PinColumn = v.BookingsPage = r.pinAndBookings;
    return v;
}

// Every row is checked on both a master and a slave. A few fields are compared one by one so a
// failure names the field, then the whole struct is compared with ==.
TEST(LevelVisibilityTest, EachLevelOnMasterAndSlave)
{
    // level  user  office master courts config club  pin+bookings
    const VisibilityRow rows[] = {
        {0, true, true, true, true, true, true, true},
        {1, true, true, true, true, true, false, true},
        {2, true, true, false, true, false, false, false},
        {3, true, false, false, true, false, false, false},
        {4, false, false, false, false, false, false, false},
        // closing without questions: every Tag is reached, but no operator's rights are given
        {-10, true, true, false, true, true, true, false},
    };
    for (const VisibilityRow &r : rows)
        for (bool master : {true, false}) {
            // Labels every failure with the level and the station role.
            SCOPED_TRACE(testing::Message() << "level " << r.level << (master ? " master" : " slave"));
            const LevelVisibility v = LevelVisibility::forLevel(r.level, master);
            const LevelVisibility want = expected(r, master);
            EXPECT_EQ(v.UserMenu, want.UserMenu);
            EXPECT_EQ(v.ReportsMenu, want.ReportsMenu);
            EXPECT_EQ(v.UtilitiesMenu, want.UtilitiesMenu);
            EXPECT_EQ(v.ConfigurationPage, want.ConfigurationPage);
            EXPECT_EQ(v.PinColumn, want.PinColumn);
            EXPECT_EQ(v.ClubNameReadOnly, want.ClubNameReadOnly);
            EXPECT_TRUE(v == want);
        }
    // The PIN rule the member form and the exports use is the grid's.
    for (int level = -10; level <= 4; ++level)
        EXPECT_EQ(LevelVisibility::PinVisible(level), level == 0 || level == 1) << level;
}

// --- the log-in ---

TEST_F(UserLevelsTest, PasswordMatchesWithoutRegardToCaseAndLogsTheOperatorIn)
{
    // ANNA has level 2, a 120 s time-out and no desktop lock.
    addOperator(QStringLiteral("ANNA"), QStringLiteral("Court7"), 2, 120, false);
    // Moving the clock first shows that the log-in stamps LastActivity with the current time, not
    // the start time.
    clock.advanceSeconds(30);
    EXPECT_TRUE(login({QStringLiteral("cOURT7")}));
    const TUser &u = station.CurrentUser;
    EXPECT_EQ(u.Level, 2);
    EXPECT_EQ(u.Name, QStringLiteral("ANNA"));
    EXPECT_FALSE(u.WinLocked);
    // The time-out is kept as a fraction of a day: 120 / 86400 ≈ 0.001389.
    EXPECT_DOUBLE_EQ(u.Timeout, 120.0 / 86400.0);
    EXPECT_EQ(u.LastActivity, clock.now());
    // The dialog was shown exactly once.
    EXPECT_EQ(prompt.levelsWhileShown, std::vector<int>{-1});
    // The stored text is a hash, never the password.
    EXPECT_FALSE(club->value(QStringLiteral("SELECT \"PASSWORD\" FROM \"OPERATOR\" WHERE \"NAME\" = 'ANNA'"))
                     .toString()
                     .contains(QStringLiteral("COURT7"), Qt::CaseInsensitive));
}

TEST_F(UserLevelsTest, TwoOperatorsWithOnePasswordTheFirstInTableOrderWins)
{
    // Passwords match without regard to case, so both "same" and "SAME" match "Same". FIRST wins
    // only because it was inserted first.
    addOperator(QStringLiteral("FIRST"), QStringLiteral("same"), 3);
    addOperator(QStringLiteral("SECOND"), QStringLiteral("SAME"), 1);
    EXPECT_TRUE(login({QStringLiteral("Same")}));
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("FIRST"));
    EXPECT_EQ(station.CurrentUser.Level, 3);
}

TEST_F(UserLevelsTest, ThreeMissesLogOneLineAndKeepThePreviousUser)
{
    addOperator(QStringLiteral("ANNA"), QStringLiteral("right"), 2);
    // This previous user must survive the failed log-in unchanged.
    station.CurrentUser = TUser{3, QStringLiteral("BOB"), false, 0, DateTime(45000)};
    EXPECT_FALSE(
        login({QStringLiteral("wrong1"), QStringLiteral("wrong2"), QStringLiteral("wrong3"), QStringLiteral("right")}));
    // The fourth scripted answer, the right password, is never asked for.
    EXPECT_EQ(prompt.levelsWhileShown, (std::vector<int>{-1, -1, -1}));  // no fourth attempt
    EXPECT_EQ(station.CurrentUser.Level, 3);
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("BOB"));
    // Exactly one log line is written and no message dialog is shown.
    EXPECT_EQ(logbook, QStringList{OperatorLogin::kAttemptsExceeded});
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UserLevelsTest, AMissThenTheRightPasswordLogsIn)
{
    addOperator(QStringLiteral("ANNA"), QStringLiteral("right"), 2);
    EXPECT_TRUE(login({QStringLiteral("wrong"), QStringLiteral("RIGHT")}));
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ANNA"));
    EXPECT_TRUE(logbook.isEmpty());
}

TEST_F(UserLevelsTest, CancelPutsThePreviousLevelBackAndAnEmptyPasswordIsTheDefaultUser)
{
    station.CurrentUser = TUser{2, QStringLiteral("BOB"), false, 60.0 / 86400, DateTime(45000)};
    // Cancel returns false and restores the level that was lowered while the dialog was up.
    EXPECT_FALSE(login({std::nullopt}));
    EXPECT_EQ(station.CurrentUser.Level, 2);
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("BOB"));

    // OK with an empty password logs in the built-in Default user. This user has level 4, is
    // WinLocked, has a zero time-out and leaves LastActivity untouched.
    EXPECT_TRUE(login({QString()}));
    const TUser &u = station.CurrentUser;
    EXPECT_EQ(u.Level, 4);
    EXPECT_EQ(u.Name, QStringLiteral("Default"));
    EXPECT_TRUE(u.WinLocked);
    EXPECT_EQ(u.Timeout, 0);
    EXPECT_EQ(u.LastActivity, DateTime(45000));  // left as it was
    EXPECT_TRUE(logbook.isEmpty());
}

TEST_F(UserLevelsTest, RowsWithoutAHashNeverMatch)
{
    // One row holds plain text and one holds a null password; neither is a hash.
    club->exec(QStringLiteral("INSERT INTO \"OPERATOR\" (\"PASSWORD\", \"NAME\", \"LEVEL\") VALUES (?, ?, ?)"),
               {QStringLiteral("PLAIN"), QStringLiteral("OLD"), 0});
    club->exec(QStringLiteral("INSERT INTO \"OPERATOR\" (\"PASSWORD\", \"NAME\", \"LEVEL\") VALUES (?, ?, ?)"),
               {QString(), QStringLiteral("EMPTY"), 0});
    OperatorLogin loginDialog(station);
    // findOperator finds neither row, whether given the stored text, another case of it or an
    // empty string.
    EXPECT_FALSE(loginDialog.findOperator(QStringLiteral("plain")));
    EXPECT_FALSE(loginDialog.findOperator(QStringLiteral("PLAIN")));
    EXPECT_FALSE(loginDialog.findOperator(QString()));
}

TEST_F(UserLevelsTest, AFailureWhileTheDialogIsUpLeavesThePreviousLevel)
{
    station.CurrentUser.Level = 3;
    // With the data connections closed, the operator lookup throws. The test checks that the
    // previous level comes back even on that exception path.
    data->CloseDataConnections(true);
    EXPECT_ANY_THROW(login({QStringLiteral("anything")}));
    EXPECT_EQ(station.CurrentUser.Level, 3);
}

TEST_F(UserLevelsTest, UserLogonAppliesTheNewLevelAndTheLock)
{
    addOperator(QStringLiteral("ANNA"), QStringLiteral("pw"), 3, 90, true);
    setWinLockActive(true);
    // UserMenuClick gets its dialog from this hook; the prompt answers "PW", matching the password
    // "pw" without regard to case.
    levels->hooks().passwordDialog = [this] {
        auto p = std::make_unique<ScriptedPrompt>(station);
        p->answers = {QStringLiteral("PW")};
        return p;
    };
    // The menu runs the log-in and then applies the level. The lock turns on because the level is
    // 3 (at least 1), WinLock is active and ANNA is WinLocked.
    levels->UserMenuClick();
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ANNA"));
    EXPECT_EQ(view.calls.first(), QStringLiteral("focus"));
    ASSERT_EQ(view.applied.size(), 1u);
    EXPECT_EQ(view.applied.back(), LevelVisibility::forLevel(3, true));
    EXPECT_TRUE(lock.isOn(DesktopLock::Switch::TaskBar));
    EXPECT_TRUE(logbook.contains(QStringLiteral("User logon - Name: ANNA  Level: 3  Locked: True")));
}

// --- applying a level ---

TEST_F(UserLevelsTest, SetPasswordLevelsLogsAppliesAndParks)
{
    // Level 1 on a slave gets the Configuration page, but not the Utilities menu, which also needs
    // a master.
    station.isMaster = false;
    station.CurrentUser = TUser{1, QStringLiteral("ANNA"), false, 0, DateTime()};
    levels->SetPasswordLevels();
    EXPECT_EQ(logbook, QStringList{QStringLiteral("User logon - Name: ANNA  Level: 1  Locked: False")});
    // The order in which SetPasswordLevels drives the view.
    EXPECT_EQ(view.calls, (QStringList{"apply", "courts", "focus", "park", "heartbeat"}));
    ASSERT_EQ(view.applied.size(), 1u);
    EXPECT_FALSE(view.applied[0].UtilitiesMenu);  // a Superuser on a slave
    EXPECT_TRUE(view.applied[0].ConfigurationPage);
}

TEST_F(UserLevelsTest, ALogInEndsConfigurationModeOnceAndPutsTheHandlerBack)
{
    AppException handler(station);
    // The handler is removed first, so the test can see that ending configuration mode installs it
    // again.
    handler.remove();
    levels->setAppException(&handler);
    station.configurationMode = true;
    levels->SetPasswordLevels();
    // The second call finds configuration mode already off, so the cancellation is logged only
    // once.
    levels->SetPasswordLevels();
    EXPECT_FALSE(station.configurationMode);
    EXPECT_TRUE(handler.isInstalled());
    EXPECT_EQ(logbook.count(UserLevels::kConfigurationModeCancelled), 1);
}

// --- the desktop lock ---

TEST(WinLockDecisionTest, LockedOnlyAtLevelOneOrMoreWithBothFlags)
{
    // The full truth table: levels -10, -1 and 0 never lock, whatever the flags are.
    for (int level : {-10, -1, 0, 1, 2, 3, 4})
        for (bool active : {false, true})
            for (bool locked : {false, true})
                EXPECT_EQ(UserLevels::WinLockDecision(level, active, locked), level >= 1 && active && locked)
                    << level << active << locked;
}

TEST_F(UserLevelsTest, SetWinLockLevelFollowsSetupAndTheUser)
{
    station.CurrentUser = TUser{3, QStringLiteral("ANNA"), true, 0, DateTime()};
    // Setting this first shows that turning the lock off also clears start-instead-of-desktop.
    lock.setStartInsteadOfDesktop(true);
    setWinLockActive(false);
    levels->SetWinLockLevel();
    EXPECT_FALSE(lock.anyOn());
    EXPECT_FALSE(lock.startInsteadOfDesktop());

    setWinLockActive(true);
    levels->SetWinLockLevel();
    // With WinLock active and a WinLocked user at level 3, every switch is turned on.
    for (int s = 0; s < DesktopLock::kSwitchCount; ++s)
        EXPECT_TRUE(lock.isOn(DesktopLock::Switch(s))) << s;

    // Level 0 is below 1, so every switch goes off.
    station.CurrentUser.Level = 0;
    levels->SetWinLockLevel();
    EXPECT_FALSE(lock.anyOn());

    // A station where the lock cannot act keeps its switches as they are.
    station.CurrentUser.Level = 4;
    // Level 4 with both flags set would turn the lock on here, but an unavailable lock leaves
    // every switch off.
    lock.setAvailable(false);
    levels->SetWinLockLevel();
    EXPECT_FALSE(lock.anyOn());
}

// --- the idle time-out ---

TEST_F(UserLevelsTest, AnOperatorIdleForLongerThanHisTimeoutBecomesTimeout)
{
    addOperator(QStringLiteral("ANNA"), QStringLiteral("pw"), 2, 90);
    ASSERT_TRUE(login({QStringLiteral("pw")}));
    setWinLockActive(true);
    // Starting with every switch off lets the last check show that the time-out does not turn the
    // lock on.
    lock.setAllSwitches(false);

    // Exactly 90 s idle is not more than the 90 s time-out, so ANNA stays. One more second
    // replaces her.
    clock.advanceSeconds(90);
    levels->CheckUserTimeout();
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ANNA"));  // not yet: more than 90 s

    clock.advanceSeconds(1);
    levels->CheckUserTimeout();
    const TUser &u = station.CurrentUser;
    EXPECT_EQ(u.Level, 4);
    EXPECT_EQ(u.Name, UserLevels::kTimeoutUserName);
    EXPECT_TRUE(u.WinLocked);
    EXPECT_EQ(u.Timeout, 0);
    EXPECT_EQ(view.applied.back(), LevelVisibility::forLevel(4, true));
    EXPECT_TRUE(logbook.contains(QStringLiteral("User logon - Name: Timeout  Level: 4  Locked: True")));
    EXPECT_FALSE(lock.anyOn());  // the lock waits for the next log-in

    // Timeout has no time-out of its own.
    view.applied.clear();
    // The Timeout user has a zero time-out, so even 100000 s idle applies nothing.
    clock.advanceSeconds(100000);
    levels->CheckUserTimeout();
    EXPECT_TRUE(view.applied.empty());
}

TEST_F(UserLevelsTest, RecentActivityAndATimeoutOfZeroKeepTheOperator)
{
    addOperator(QStringLiteral("ANNA"), QStringLiteral("pw"), 2, 90);
    // An operator whose TIMEOUT is 0.
    addOperator(QStringLiteral("ZERO"), QStringLiteral("nought"), 2, 0);
    ASSERT_TRUE(login({QStringLiteral("pw")}));
    clock.advanceSeconds(80);
    // Recording activity restarts the idle time, so only 80 s of the 160 s count against the 90 s
    // limit.
    station.CurrentUser.LastActivity = clock.now();  // the mouse moved
    clock.advanceSeconds(80);
    levels->CheckUserTimeout();
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ANNA"));

    ASSERT_TRUE(login({QStringLiteral("nought")}));
    // A zero time-out never expires, not even after a full day.
    clock.advanceSeconds(86400);
    levels->CheckUserTimeout();
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ZERO"));
}

TEST_F(UserLevelsTest, NoTimeoutWhileThePasswordDialogIsOpen)
{
    // Level -1 is the level the log-in sets while its dialog is up. Here 600 s idle against a 90 s
    // time-out is ignored.
    station.CurrentUser = TUser{-1, QStringLiteral("ANNA"), false, 90.0 / 86400, clock.now()};
    clock.advanceSeconds(600);
    levels->CheckUserTimeout();
    EXPECT_EQ(station.CurrentUser.Level, -1);
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ANNA"));
}

// An operator waiting for a routine he started (the menus locked) does not time out; his idle
// time starts when it ends.
TEST_F(UserLevelsTest, NoTimeoutWhileALongRoutineRunsAndTheIdleTimeStartsAtItsEnd)
{
    station.CurrentUser = TUser{1, QStringLiteral("ANNA"), false, 90.0 / 86400, clock.now()};
    // While the interface is locked, idle time is not held against the operator.
    levels->LockUserInterface(true);
    clock.advanceSeconds(600);
    levels->CheckUserTimeout();
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ANNA"));
    // After the unlock, idle time counts from the unlock: 90 s later ANNA stays, and at 91 s she
    // times out.
    levels->LockUserInterface(false);
    clock.advanceSeconds(90);
    levels->CheckUserTimeout();
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ANNA"));
    clock.advanceSeconds(1);
    levels->CheckUserTimeout();
    EXPECT_EQ(station.CurrentUser.Name, UserLevels::kTimeoutUserName);
}

// --- long routines ---

// The locks count: a routine that runs while another holds the menus (inside its question) locks
// and unlocks them too, and they stay locked until the routine below unlocks as well.
TEST_F(UserLevelsTest, LockUserInterfaceCountsItsLocks)
{
    // Three members, so that after last() the record number can be checked as 3.
    for (int memNo : {101, 102, 103})
        club->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\") VALUES (?, ?)"),
                   {memNo, QStringLiteral("Member %1").arg(memNo)});
    Dataset &members = data->ClublistTable();
    reread(members);
    ASSERT_EQ(members.recordCount(), 3);
    levels->LockUserInterface(true);
    // The second lock only adds to the count; the view is disabled once.
    levels->LockUserInterface(true);
    EXPECT_TRUE(station.UserInterfaceLocked);
    EXPECT_EQ(view.calls, QStringList{"disable"});

    // With one lock still held, the interface stays locked and the view is not called.
    levels->LockUserInterface(false);  // the inner routine's end
    EXPECT_TRUE(station.UserInterfaceLocked);
    EXPECT_EQ(view.calls, QStringList{"disable"});

    // Moving the register before the last unlock shows that unlocking does not move it.
    members.last();
    levels->LockUserInterface(false);  // the outer routine's end
    EXPECT_FALSE(station.UserInterfaceLocked);
    // The last unlock re-enables the view and then shows the Courts page.
    EXPECT_EQ(view.calls, (QStringList{"disable", "enable", "courts"}));
    EXPECT_EQ(members.recNo(), 3);  // the register stays where the routine left it

    // An unlock without a lock changes nothing, and the next lock acts.
    levels->LockUserInterface(false);
    // An unlock with no lock held adds no view call.
    EXPECT_EQ(view.calls.size(), 3);
    levels->LockUserInterface(true);
    // After the stray unlock the count is still zero, so the next lock disables the view again.
    EXPECT_EQ(view.calls.size(), 4);
}

TEST_F(UserLevelsTest, LockUserInterfaceLeavesTheControlsWhileMonitoringIsSuspended)
{
    // While monitoring is suspended, the lock flag is still set but the view is neither disabled
    // nor enabled. The unlock still shows the Courts page.
    station.monitoringSuspended = true;
    levels->LockUserInterface(true);
    EXPECT_TRUE(station.UserInterfaceLocked);
    EXPECT_TRUE(view.calls.isEmpty());
    levels->LockUserInterface(false);
    EXPECT_EQ(view.calls, QStringList{"courts"});
}

// --- OPERATOR rows ---

TEST_F(UserLevelsTest, NewOperatorRowDefaultsAndLevelRange)
{
    Dataset &ops = data->OperatorTable();
    ops.insert();
    // A new row starts with TIMEOUT 90, WinLocked on and LEVEL 1.
    EXPECT_EQ(ops.fieldByName(QStringLiteral("TIMEOUT")).asInt(), 90);
    EXPECT_TRUE(ops.fieldByName(QStringLiteral("WinLocked")).asBool());
    EXPECT_EQ(ops.fieldByName(QStringLiteral("LEVEL")).asInt(), 1);
    for (int level : {-1, 4})
        EXPECT_THROW(ops.fieldByName(QStringLiteral("LEVEL")).setAsInt(level), DatabaseError) << level;
    ops.fieldByName(QStringLiteral("LEVEL")).setAsInt(0);
    EXPECT_EQ(ops.fieldByName(QStringLiteral("LEVEL")).asInt(), 0);
    // Cancel discards the unsaved row.
    ops.cancel();
}

}  // namespace
