#include "database/Station.h"
#include "devices/KeyRouter.h"
#include "devices/WinKeys.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Records the key events that reach the widgets it watches, as "<object name>:<key>".
class KeyRecorder : public QObject {
public:
    // Each press in arrival order, with the key in hexadecimal, in the same form that
    // KeyRouterTest::k builds for comparison.
    QStringList presses;
    // Only counted. The log-on test expects one release for each of its two presses.
    int releases = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            presses << watched->objectName() + QLatin1Char(':')
                           + QString::number(static_cast<QKeyEvent *>(event)->key(), 16);
        else if (event->type() == QEvent::KeyRelease)
            ++releases;
        // Returning false lets the event go on to the widget, so a QLineEdit still inserts the
        // character; the log-on test checks the member number text for this.
        return false;
    }
};

// The terminal's windows as plain widgets, with the focus of each set by the test.
class WidgetTargets final : public KeyTargets {
public:
    // The widgets are children of the three window widgets, which own them. The log-on focus
    // starts on the member number field and the booking window starts with no focused widget.
    WidgetTargets()
    {
        name(logon, "logon");
        name(booking, "booking");
        name(account, "account");
        memberNumber = make<QLineEdit>(logon, "MemberNumberEdit");
        pin = make<QLineEdit>(logon, "MemberPINEdit");
        options = make<QListWidget>(logon, "MemberOptionsList");
        grid = make<QTableWidget>(booking, "BookingGrid");
        dates = make<QListWidget>(booking, "DateList");
        statement = make<QListWidget>(account, "Statement");
        logonFocus = memberNumber;
        bookingFocus = nullptr;
        // The three window widgets themselves are not watched, so a key sent to a window with no
        // focused child is never recorded; the booking test's last ENT relies on this.
        const QList<QWidget *> watched{memberNumber, pin, options, grid, dates, statement};
        for (QWidget *w : watched)
            w->installEventFilter(&recorder);
    }

    Window activeWindow() const override { return active; }
    // Falls back to the window widget itself when no child has the focus. The account window
    // always receives on its statement list, and Window::None gets no receiver.
    QObject *keyReceiver(Window window) const override
    {
        switch (window) {
        case Window::Logon:
            // const_cast is needed because a const method hands out a non-const pointer to a
            // member widget.
            return logonFocus ? logonFocus : const_cast<QWidget *>(&logon);
        case Window::CourtBooking:
            return bookingFocus ? bookingFocus : const_cast<QWidget *>(&booking);
        case Window::PlayerAccount:
            return statement;
        default:
            return nullptr;
        }
    }
    // Focus queries compare the focus pointer with the widget, so a null focus makes both booking
    // queries false.
    bool bookingGridFocused() const override { return bookingFocus == grid; }
    bool bookingDateListFocused() const override { return bookingFocus == dates; }
    bool logonFormShown() const override { return shown; }
    // QString::arg formats the bool as a number, which gives "DisplayLogonForm(0)" for false.
    // Showing the form moves the focus back to the member number field, as the next typed key
    // expects.
    void DisplayLogonForm(bool fromOffice) override
    {
        calls << QStringLiteral("DisplayLogonForm(%1)").arg(fromOffice);
        shown = true;
        logonFocus = memberNumber;
    }
    // Counted so tests can check that a key was noted even when nothing was typed or called.
    void noteTerminalInput() override { ++inputs; }
    void setLogonMethod(const QString &method) override { calls << "method " + method; }
    int optionMode() const override { return optionModeValue; }
    int menuLevel() const override { return menuLevelValue; }
    void hideErrorPanel() override { calls << "hideErrorPanel"; }
    void CheckFocus() override { calls << "CheckFocus"; }
    bool closeAfterError() const override { return closeAfterErrorFlag; }
    // The router clears the flag after acting on it; AKeyAfterAnErrorClosesTheLogonWindow checks
    // that it is false afterwards.
    void clearCloseAfterError() override { closeAfterErrorFlag = false; }
    void hideLogonForm() override
    {
        calls << "hideLogonForm";
        // Clearing `shown` means the next CLR opens the window again, as the last step of the CLR
        // test shows.
        shown = false;
    }
    void cancelLogon() override { calls << "cancelLogon"; }
    void RefreshMainMenu(bool clearPanels) override { calls << QStringLiteral("RefreshMainMenu(%1)").arg(clearPanels); }
    bool memberOptionListFocused() const override { return logonFocus == options; }
    bool memberNumberFieldFocused() const override { return logonFocus == memberNumber; }

    // Public, so each test sets the state the router reads and inspects what it changed.
    QWidget logon, booking, account;
    QLineEdit *memberNumber;
    QLineEdit *pin;
    QListWidget *options;
    QTableWidget *grid;
    QListWidget *dates;
    QListWidget *statement;
    QWidget *logonFocus;
    QWidget *bookingFocus;
    // Window::None has no key receiver, so a test that leaves this unset exercises the log-on
    // path.
    Window active = Window::None;
    bool shown = false;
    // AnOpenOptionMenuKeepsTheErrorPanel sets this to 0, under which the router does not call
    // hideErrorPanel when it opens the log-on window.
    int optionModeValue = -1;
    int menuLevelValue = 0;
    bool closeAfterErrorFlag = false;
    int inputs = 0;
    QStringList calls;
    KeyRecorder recorder;

private:
    static void name(QWidget &w, const char *n) { w.setObjectName(QString::fromLatin1(n)); }
    template <typename W>
    static W *make(QWidget &parent, const char *n)
    {
        W *w = new W(&parent);
        w->setObjectName(QString::fromLatin1(n));
        return w;
    }
};

// Pad 0 and the "[P] key" name make this a player-keypad key, unlike the door keypad key (pad 2)
// in the first test.
TKeysFound playerKey(int keyNumber)
{
    return {keyNumber, 0, QStringLiteral("[P] key"), QString(), DateTime()};
}

class KeyRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keypad entry is on by default; WithoutKeypadEntryTheMemberNumberTakesNoDigits turns it
        // off.
        station.parameters.KeyEntry = true;
        station.logbookSink = [this](const QString &text, int category) {
            // Only the router's own logbook category is kept, so `trace` holds nothing from other
            // sources.
            if (category == KeyRouter::kCategory)
                trace << text;
        };
        // Fills the WIN key tables before any key is routed.
        winKeys.SetupWINKeys();
        router.hooks().KeyPadAccess = [this](const TKeysFound &key) {
            hooks << QStringLiteral("KeyPadAccess(%1,%2)").arg(key.KeyNumber).arg(key.Pad);
        };
        router.hooks().AccessControl = [this](int output, const QString &source) {
            hooks << QStringLiteral("AccessControl(%1,%2)").arg(output).arg(source);
        };
        router.hooks().CheckNightLight = [this](bool trigger) {
            hooks << QStringLiteral("CheckNightLight(%1)").arg(trigger);
        };
    }
    // Routes a key and lets the posted keystrokes arrive.
    void key(int keyNumber)
    {
        router.DealWithKey(playerKey(keyNumber));
        // The router posts its keystrokes, so they reach the widgets only once events are
        // processed.
        QCoreApplication::processEvents();
    }
    QStringList &typed() { return targets.recorder.presses; }
    static QString k(const char *widget, int qtKey)
    {
        return QString::fromLatin1(widget) + QLatin1Char(':') + QString::number(qtKey, 16);
    }

    ManualClock clock;
    ScriptedDialogs dialogs;
    // Members are constructed in declaration order: the station needs the clock and dialogs above
    // it, and the router needs the station, winKeys and targets, so these lines must keep their
    // order.
    Station station{clock, dialogs};
    WinKeys winKeys;
    WidgetTargets targets;
    KeyRouter router{station, winKeys, &targets};
    QStringList hooks;
    QStringList trace;
};

TEST_F(KeyRouterTest, DoorKeypadsAndThePlayerKeysABCOpenDoorsAndTypeNothing)
{
    router.DealWithKey({7, 2, QStringLiteral("[Door B] 6"), QStringLiteral("6"), DateTime()});
    // A door keypad first checks the night light and then grants keypad access with its key number
    // and pad.
    EXPECT_EQ(hooks, QStringList({"CheckNightLight(1)", "KeyPadAccess(7,2)"}));
    EXPECT_EQ(trace, QStringList({"Access keypad"}));

    hooks.clear();
    trace.clear();
    targets.shown = true;  // B while the log-on window is shown still opens door B
    // Keys 4, 8 and 12 give outputs 25, 26 and 27, which the trace names as doors A, B and C. Key
    // 16 adds neither a hook nor a trace line, and none of the four types anything or touches a
    // window.
    for (int keyNumber : {4, 8, 12, 16})
        key(keyNumber);
    EXPECT_EQ(hooks, QStringList({"AccessControl(25,Player Keypad)", "AccessControl(26,Player Keypad)",
                                  "AccessControl(27,Player Keypad)"}));
    EXPECT_EQ(trace, QStringList({"Player keypad - access door A", "Player keypad - access door B",
                                  "Player keypad - access door C"}));
    EXPECT_TRUE(typed().isEmpty());
    EXPECT_TRUE(targets.calls.isEmpty());
    EXPECT_EQ(targets.inputs, 0);

    // A code no keypad has (key number 0) does nothing at all.
    key(0);
    EXPECT_TRUE(targets.calls.isEmpty());
    EXPECT_EQ(targets.inputs, 0);
}

TEST_F(KeyRouterTest, TheFirstKeyOpensTheLogonWindowAndTheNextIsTyped)
{
    // The first key only opens the log-on window, selects the keypad as the log-on method, hides
    // the error panel and checks the focus. The key itself is not typed, though it is noted as
    // input.
    key(6);  // "5"
    EXPECT_EQ(targets.calls,
              QStringList({"DisplayLogonForm(0)", "method using keypad", "hideErrorPanel", "CheckFocus"}));
    EXPECT_TRUE(router.KeyOpenedLogon);
    EXPECT_TRUE(typed().isEmpty());
    EXPECT_EQ(targets.inputs, 1);

    targets.calls.clear();
    // After the window is open, the same key is typed and KeyOpenedLogon is cleared.
    key(6);
    key(15);  // ENT: Tab in the log-on fields
    EXPECT_FALSE(router.KeyOpenedLogon);
    EXPECT_EQ(targets.memberNumber->text(), "5");
    EXPECT_EQ(typed(), QStringList({k("MemberNumberEdit", Qt::Key_5), k("MemberNumberEdit", Qt::Key_Tab)}));
    EXPECT_EQ(targets.recorder.releases, 2);
    // Each typed key leaves two lines: the table it came from, then the WIN key that was added.
    EXPECT_EQ(trace.mid(0, 4), QStringList({"Player keypad - add WIN key [1]", "WIN Key - add key: +**",
                                            "Player keypad - add WIN key [1]", "WIN Key - add key: +9"}));
}

TEST_F(KeyRouterTest, AnOpenOptionMenuKeepsTheErrorPanel)
{
    targets.optionModeValue = 0;
    key(1);
    EXPECT_FALSE(targets.calls.contains("hideErrorPanel"));
}

TEST_F(KeyRouterTest, WithoutKeypadEntryTheMemberNumberTakesNoDigits)
{
    station.parameters.KeyEntry = false;
    targets.shown = true;
    // With keypad entry off, digits are refused while the member number field has the focus, but
    // the PIN field still takes them.
    key(1);
    EXPECT_TRUE(typed().isEmpty());
    EXPECT_TRUE(trace.contains("Player keypad - no Keypad Entry and Member Number edit"));

    targets.logonFocus = targets.pin;
    key(1);
    EXPECT_EQ(targets.pin->text(), "7");
}

TEST_F(KeyRouterTest, ClearGoesBackToTheMainMenuOrHidesTheLogonWindow)
{
    targets.shown = true;
    targets.menuLevelValue = 2;
    targets.logonFocus = targets.options;
    // CLR with the option list focused and menu level 2 cancels the log-on and refreshes the main
    // menu with its panels cleared. The window stays shown, and Key_Clear is still typed into the
    // list.
    key(13);
    EXPECT_EQ(targets.calls, QStringList({"CheckFocus", "cancelLogon", "RefreshMainMenu(1)"}));
    EXPECT_TRUE(targets.shown);
    EXPECT_EQ(typed(), QStringList({k("MemberOptionsList", Qt::Key_Clear)}));

    targets.calls.clear();
    targets.menuLevelValue = 0;
    targets.logonFocus = targets.memberNumber;
    // At menu level 0 with the member number field focused, the same CLR hides the window instead.
    key(13);
    EXPECT_EQ(targets.calls, QStringList({"CheckFocus", "cancelLogon", "hideLogonForm"}));
    EXPECT_TRUE(trace.contains("Player keypad - hide logon form"));

    // CLR that opens the window only opens it.
    targets.calls.clear();
    // hideLogonForm left `shown` false, so this CLR counts as the key that opens the window, and
    // it is not also treated as a cancel.
    key(13);
    EXPECT_FALSE(targets.calls.contains("cancelLogon"));
    EXPECT_TRUE(targets.shown);
}

TEST_F(KeyRouterTest, AKeyAfterAnErrorClosesTheLogonWindow)
{
    targets.shown = true;
    targets.closeAfterErrorFlag = true;
    // With closeAfterError set, a key clears the flag and hides the window, and nothing is typed.
    key(1);
    EXPECT_FALSE(targets.closeAfterErrorFlag);
    EXPECT_FALSE(targets.shown);
    EXPECT_TRUE(typed().isEmpty());
}

TEST_F(KeyRouterTest, TheOptionListTakesTheArrowsOfTable2)
{
    targets.shown = true;
    targets.logonFocus = targets.options;
    key(2);   // 8: up
    // Key 1 has no entry in table 2: it still leaves a table-2 trace line but adds no WIN key, so
    // three keys give three table lines and one "+38" line.
    key(1);   // 7: nothing in table 2
    key(15);  // ENT: Tab
    EXPECT_EQ(typed(), QStringList({k("MemberOptionsList", Qt::Key_Up), k("MemberOptionsList", Qt::Key_Tab)}));
    EXPECT_EQ(trace.count("Player keypad - add member options list WIN key [2]"), 3);
    EXPECT_EQ(trace.count(QStringLiteral("WIN Key - add key: +38")), 1);
}

TEST_F(KeyRouterTest, TheBookingAndAccountWindowsTakeTable3)
{
    targets.active = KeyTargets::Window::PlayerAccount;
    key(15);  // ENT confirms here
    EXPECT_EQ(typed(), QStringList({k("Statement", Qt::Key_Return)}));
    EXPECT_TRUE(trace.contains("Player keypad - add WIN key [3] for Player Account Form"));

    typed().clear();
    targets.active = KeyTargets::Window::CourtBooking;
    targets.bookingFocus = targets.grid;
    // Down goes to the grid, ENT becomes Return in the date list, and the last ENT goes to the
    // unwatched booking widget, so only two presses are recorded.
    key(10);  // 2: down
    targets.bookingFocus = targets.dates;
    key(15);
    targets.bookingFocus = nullptr;  // neither has the focus
    key(15);
    EXPECT_EQ(typed(), QStringList({k("BookingGrid", Qt::Key_Down), k("DateList", Qt::Key_Return)}));
    EXPECT_TRUE(trace.contains("Player keypad - add WIN key [3] for Court Booking Form"));
    EXPECT_TRUE(trace.contains("Player keypad - add WIN key [3] for Booking Date List"));
    EXPECT_TRUE(targets.calls.isEmpty());
    // One input is noted for each of the four keys, and none of them makes a window call.
    EXPECT_EQ(targets.inputs, 4);

    // The on-screen keys (table 4) go to the active window's focused widget.
    typed().clear();
    targets.bookingFocus = targets.grid;
    // AddWINKey bypasses DealWithKey, so the events are processed by hand before the check.
    router.AddWINKey(4, WinKeys::kOnScreenKeys);
    router.AddWINKey(13, WinKeys::kOnScreenKeys);
    QCoreApplication::processEvents();
    EXPECT_EQ(typed(), QStringList({k("BookingGrid", Qt::Key_Up), k("BookingGrid", Qt::Key_Escape)}));
}

TEST_F(KeyRouterTest, ConfigurationAndTheMemberFormLeaveTheLogonAlone)
{
    for (bool config : {true, false}) {
        station.configurationMode = config;
        station.memberDetailsOpen = !config;
        // The first pass is in configuration mode and the second has the member details open. Both
        // keys are ignored but still noted as input.
        key(1);
    }
    EXPECT_TRUE(targets.calls.isEmpty());
    EXPECT_EQ(trace.count("Player keypad - ignore config/details active"), 2);
    EXPECT_EQ(targets.inputs, 2);
}

}  // namespace
