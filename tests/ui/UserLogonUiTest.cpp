/*
 * Drives the operator password dialog, the Users page and the activity filter against a station
 * opened on a test club. Results are checked in the station's current user, the log book and the
 * stored OPERATOR rows. Dialog tests wrap a PasswordDlg in a DialogScript, whose queued steps type
 * or cancel each time the dialog shows, while OperatorLogin::CheckPassword shows the dialog as
 * many times as its rules allow. Each dialog gets a ManualIntervalTimer that writes its starts,
 * interval and state into the fixture's Record, so the 30 s timeout can be checked and fired
 * without waiting.
 */
#include "station/ConfigTestRig.h"

#include "app/ui/PasswordDlg.h"
#include "app/ui/UsersPage.h"
#include "database/DatasetModel.h"
#include "station/OperatorLogin.h"
#include "station/OperatorRules.h"
#include "database/PasswordHash.h"
#include "station/UserLevels.h"
#include "platform/DesktopLock.h"
#include "platform/MousePointer.h"
#include "platform/ScreenSaver.h"
#include "support/ManualIntervalTimer.h"
#include "terminal/Kiosk.h"
#include "terminal/ui/OperatorActivityFilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <deque>

namespace {

// Acts in the dialog each time it is shown modally: the next step of the script, once the
// dialog's own event loop runs.
class DialogScript : public QObject {
public:
    // Filtering the dialog's own events means every showing passes through eventFilter, including
    // each repeat made by CheckPassword.
    explicit DialogScript(QDialog &dialog) : m_dialog(dialog) { dialog.installEventFilter(this); }
    // Steps in the order the showings should meet them; one is used up per showing, and any left
    // over were never reached.
    std::deque<std::function<void()>> steps;
    // Count of Show events seen, so a test can tell how many attempts the dialog was shown for.
    int shows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Show) {
            ++shows;
            // With no step left the dialog is rejected, so a login that shows it more often than
            // scripted ends instead of waiting for input.
            std::function<void()> step = steps.empty() ? [this] { m_dialog.reject(); } : steps.front();
            if (!steps.empty())
                steps.pop_front();
            // Queued with a zero delay so the step runs only once exec() has entered the dialog's
            // own loop, where its click or reject can end that loop.
            QTimer::singleShot(0, &m_dialog, step);
        }
        // Returning false lets the Show event reach the dialog as usual.
        return false;
    }

private:
    QDialog &m_dialog;
};

class UserLogonUiTest : public ConfigTestBase {
protected:
    void SetUp() override
    {
        ConfigTestBase::SetUp();
        openStation();
        rules = std::make_unique<OperatorRules>(*data);
        // Every test starts with this user, named Logon at level 4, so a failed or cancelled login
        // can be seen to leave it unchanged.
        station.CurrentUser = TUser{4, QStringLiteral("Logon"), true, 0, DateTime()};
    }
    // Builds one attempt; the closure keeps a reference to the dialog, so the dialog must outlive
    // the script that runs it.
    std::function<void()> type(PasswordDlg &dlg, const QString &text)
    {
        return [&dlg, text] {
            EXPECT_TRUE(dlg.Password()->text().isEmpty());  // every attempt starts empty
            dlg.Password()->setText(text);
            dlg.OKBtn()->click();
        };
    }
    QString storedPassword(const QString &name)
    {
        // Reads the raw PASSWORD column of the named operator, with the name bound as a parameter,
        // to see exactly what was written.
        return club->value(QStringLiteral("SELECT \"PASSWORD\" FROM \"OPERATOR\" WHERE \"NAME\" = ?"), {name})
            .toString();
    }

    std::unique_ptr<OperatorRules> rules;
    // Record the ManualIntervalTimer writes into; tests read starts, interval and active from it.
    ManualIntervalTimer::Record timer;
};

// --- the password dialog ---

TEST_F(UserLogonUiTest, DialogTextsAndItsThirtySecondTimer)
{
    PasswordDlg dlg(nullptr, std::make_unique<ManualIntervalTimer>(&timer));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Password Verification"));
    EXPECT_EQ(dlg.PromptLabel()->text(), QStringLiteral("Please enter your password"));
    EXPECT_EQ(dlg.Password()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.OKBtn()->text(), QStringLiteral("OK"));
    EXPECT_EQ(dlg.CancelBtn()->text(), QStringLiteral("Cancel"));
    // Started when the dialog is made, repeating every 30 s.
    EXPECT_EQ(timer.starts, 1);
    EXPECT_EQ(timer.interval, 30000);
    EXPECT_TRUE(timer.active);
}

TEST_F(UserLogonUiTest, TypedInLowerCaseTheSeededOperatorLogsIn)
{
    PasswordDlg dlg(nullptr, std::make_unique<ManualIntervalTimer>(&timer));
    DialogScript script(dlg);
    // Typed in mixed case, yet the seeded ADMIN operator is expected to log in at level 0.
    script.steps = {type(dlg, QStringLiteral("SeCrEt"))};
    OperatorLogin login(station);
    EXPECT_TRUE(login.CheckPassword(dlg));
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("ADMIN"));
    EXPECT_EQ(station.CurrentUser.Level, 0);
}

TEST_F(UserLogonUiTest, TheTimerConfirmsAnUnattendedDialogAcrossTheAttempts)
{
    auto owned = std::make_unique<ManualIntervalTimer>(&timer);
    // Kept as a raw pointer before ownership moves into the dialog, so the test can still fire the
    // timer the dialog holds.
    ManualIntervalTimer *fire = owned.get();
    PasswordDlg dlg(nullptr, std::move(owned));
    DialogScript script(dlg);
    station.CurrentUser = TUser{2, QStringLiteral("ANNA"), false, 0, DateTime()};
    // The first showing fails with a wrong password, so CheckPassword shows the dialog again;
    // there the field holds half-typed text when the timer fires with no OK pressed.
    script.steps = {type(dlg, QStringLiteral("wrong")), [&] {
                        dlg.Password()->setText(QStringLiteral("half-typed"));
                        fire->fire();  // 30 s without OK
                    }};
    OperatorLogin login(station);
    EXPECT_TRUE(login.CheckPassword(dlg));
    EXPECT_EQ(script.shows, 2);
    EXPECT_EQ(timer.starts, 1);  // the second attempt did not start it again
    // The fired timer is expected to end the login with true and make Default, level 4, the
    // current user instead of ANNA.
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("Default"));
    EXPECT_EQ(station.CurrentUser.Level, 4);
}

TEST_F(UserLogonUiTest, ThreeWrongPasswordsInTheDialog)
{
    PasswordDlg dlg(nullptr, std::make_unique<ManualIntervalTimer>(&timer));
    DialogScript script(dlg);
    // Four steps but only three showings: the fourth, right password is never reached because the
    // login gives up after the third wrong one.
    script.steps = {type(dlg, QStringLiteral("a")), type(dlg, QStringLiteral("b")), type(dlg, QStringLiteral("c")),
                    type(dlg, QStringLiteral("secret"))};
    OperatorLogin login(station);
    EXPECT_FALSE(login.CheckPassword(dlg));
    EXPECT_EQ(script.shows, 3);
    EXPECT_EQ(station.CurrentUser.Name, QStringLiteral("Logon"));
    EXPECT_EQ(station.CurrentUser.Level, 4);
    // The only log entry is the attempts-exceeded message.
    EXPECT_EQ(logbook, QStringList{OperatorLogin::kAttemptsExceeded});
}

TEST_F(UserLogonUiTest, CancelKeepsThePreviousUser)
{
    PasswordDlg dlg(nullptr, std::make_unique<ManualIntervalTimer>(&timer));
    DialogScript script(dlg);
    script.steps = {[&] { dlg.CancelBtn()->click(); }};
    // Level 3 is set before the login, so the check below shows whether Cancel changed it.
    station.CurrentUser.Level = 3;
    OperatorLogin login(station);
    EXPECT_FALSE(login.CheckPassword(dlg));
    EXPECT_EQ(station.CurrentUser.Level, 3);
}

// --- the Users page ---

TEST_F(UserLogonUiTest, UsersPageNeverShowsAPassword)
{
    UsersPage page(data->OperatorTable(), dialogs);
    // The grid's fields by name; PASSWORD is not among them.
    EXPECT_EQ(UsersPage::gridColumns(), (QStringList{"NAME", "LEVEL", "TIMEOUT", "WinLocked"}));
    DatasetModel *model = page.OperatorModel();
    ASSERT_GT(model->rowCount(), 0);
    for (int c = 0; c < model->columnCount(); ++c) {
        // A column title equal to PASSWORD in any case fails, and so does any cell or line edit
        // holding the text pbkdf2, which the test treats as the mark of a stored hash.
        EXPECT_NE(model->headerData(c, Qt::Horizontal).toString().toUpper(), QStringLiteral("PASSWORD"));
        for (int r = 0; r < model->rowCount(); ++r)
            EXPECT_FALSE(model->data(model->index(r, c)).toString().contains(QStringLiteral("pbkdf2")));
    }
    for (QLineEdit *edit : page.findChildren<QLineEdit *>())
        EXPECT_FALSE(edit->text().contains(QStringLiteral("pbkdf2")));
    // The page opens on ADMIN, with an empty, masked password field.
    EXPECT_EQ(page.NameEdit()->text(), QStringLiteral("ADMIN"));
    EXPECT_EQ(page.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(page.PasswordEdit()->text().isEmpty());
}

TEST_F(UserLogonUiTest, UsersPageSetsThePasswordAsAHash)
{
    UsersPage page(data->OperatorTable(), dialogs);
    // The set-password button follows the field: off while it is empty, on once it holds text.
    EXPECT_FALSE(page.SetPasswordBtn()->isEnabled());
    page.PasswordEdit()->setText(QStringLiteral("NewPass"));
    EXPECT_TRUE(page.SetPasswordBtn()->isEnabled());
    // The click clears the field and posts the operator table at once.
    page.SetPasswordBtn()->click();
    EXPECT_TRUE(page.PasswordEdit()->text().isEmpty());
    EXPECT_EQ(data->OperatorTable().state(), Dataset::State::Browse);  // posted
    const QString stored = storedPassword(QStringLiteral("ADMIN"));
    EXPECT_TRUE(PasswordHash::isHash(stored));
    // The stored hash accepts the lower-case form of what was typed and no longer accepts secret;
    // no dialog was shown on the way.
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("newpass"), stored));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("secret"), stored));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UserLogonUiTest, UsersPageLevelsAndANewOperator)
{
    UsersPage page(data->OperatorTable(), dialogs);
    QComboBox *level = page.LevelCombo();
    ASSERT_EQ(level->count(), 4);
    // Each entry's text with its level kept as item data, running from level 3 down to level 0.
    const std::pair<QString, int> items[] = {{"Operator", 3},
                                             {"Supervisor", 2},
                                             {"Superuser", 1},
                                             {"Level 0 (club name and courts too)", 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(level->itemText(i), items[i].first);
        EXPECT_EQ(level->itemData(i).toInt(), items[i].second);
    }

    // A new operator starts with timeout 90, WinLocked ticked and Superuser chosen.
    page.InsertBtnClick();
    EXPECT_EQ(page.TimeoutEdit()->value(), 90);
    EXPECT_TRUE(page.WinLockedCheck()->isChecked());
    EXPECT_EQ(level->currentText(), QStringLiteral("Superuser"));
    page.NameEdit()->setText(QStringLiteral("CLARA"));
    // Setting the text or index in code emits neither textEdited nor activated, so the test emits
    // them to run the handlers a person's typing and choice would.
    Q_EMIT page.NameEdit()->textEdited(page.NameEdit()->text());
    level->setCurrentIndex(0);
    Q_EMIT level->activated(0);
    // Operator, the first entry, carries level 3, which the new row must hold after posting.
    page.PostBtnClick();
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"LEVEL\" FROM \"OPERATOR\" WHERE \"NAME\" = 'CLARA'")).toInt(), 3);

    // The grid's level column takes 0 to 3.
    DatasetModel *model = page.OperatorModel();
    const int levelColumn = int(UsersPage::gridColumns().indexOf(QStringLiteral("LEVEL")));
    const QModelIndex cell = model->index(model->currentRow(), levelColumn);
    // 4 lies outside 0 to 3, so setData refuses it and a message is shown; 0 is then accepted and
    // written through to the database.
    EXPECT_FALSE(model->setData(cell, 4));
    EXPECT_FALSE(dialogs.shown.empty());  // the refusal is shown
    EXPECT_TRUE(model->setData(cell, 0));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"LEVEL\" FROM \"OPERATOR\" WHERE \"NAME\" = 'CLARA'")).toInt(), 0);
    // The level box names a level-0 operator's level instead of going blank.
    QCoreApplication::processEvents();
    // Once pending events have run, the level box must show the level-0 entry rather than no
    // selection.
    EXPECT_EQ(level->currentData().toInt(), 0);
    EXPECT_FALSE(level->currentText().isEmpty());
}

// --- the operator's activity ---

// A person's input in any of the program's windows keeps the operator logged in; the keys the
// program sends itself for a player's keypad do not.
TEST(OperatorActivityFilterTest, InputInAnyOfTheProgramsWindowsCountsButNotTheKeypadsKeys)
{
    // A fixed clock and stub platform parts are enough for the Kiosk the filter reports activity
    // to.
    ManualClock clock{DateTime(46000.5)};
    ScriptedDialogs dialogs;
    Station station(clock, dialogs);
    ScreenSaver saver;
    DesktopLock lock;
    MousePointer pointer;
    Kiosk kiosk(station, saver, lock, pointer);
    QWidget main;
    auto *label = new QLabel(QStringLiteral("Court 1"), &main);
    // A second top-level window, never shown, standing for another of the program's windows.
    QWidget memberForm;
    auto *surname = new QLineEdit(&memberForm);
    // Made after both windows exist; the checks below show it switched mouse tracking on in each,
    // so plain moves reach it too.
    OperatorActivityFilter filter(kiosk);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(label->hasMouseTracking());
    EXPECT_TRUE(surname->hasMouseTracking());

    const DateTime login = clock.now();
    // ANNA logs in now, so LastActivity starts at the login time.
    station.CurrentUser = TUser{2, QStringLiteral("ANNA"), false, 90.0 / 86400, login};
    struct Case {
        const char *what;
        std::function<void()> input;
        bool counts;
    };
    const Case cases[] = {
        {"a key typed in another window", [&] { QTest::keyClick(surname, Qt::Key_A); }, true},
        {"a click in another window", [&] { QTest::mouseClick(surname, Qt::LeftButton); }, true},
        {"a move over the main window", [&] { QTest::mouseMove(label, QPoint(2, 2)); }, true},
        {"a keypad key the program posts",
         [&] {
             // A key event the program posts itself, standing for a keypad key; processEvents
             // delivers it before the check.
             QCoreApplication::postEvent(surname, new QKeyEvent(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier,
                                                                QStringLiteral("5")));
             QCoreApplication::processEvents();
         },
         false},
    };
    // Each case first moves the clock on 30 s, so an input that counts sets LastActivity to the
    // new time and one that does not leaves the earlier value, e.g. after the first case
    // LastActivity is the login time plus 30 s.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DateTime before = station.CurrentUser.LastActivity;
        clock.advanceSeconds(30);
        c.input();
        EXPECT_EQ(station.CurrentUser.LastActivity, c.counts ? clock.now() : before);
    }
}

}  // namespace
