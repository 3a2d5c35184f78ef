/*
 * Tests for the Kiosk, built over a Station, a ScreenSaver with a faked process environment, a
 * DesktopLock and a pointer that only records moves. The Kiosk reads window state from the
 * FakeView it is given through setView, so each test sets that view's fields before it calls the
 * Kiosk. The fixture catches the screen saver's started command lines in `started` and the
 * station's logbook lines in `logbook` as "category text". The tests cover starting and ending the
 * screen saver, the lock's install button, operator activity and where the pointer is parked.
 */
#include "database/Station.h"
#include "platform/DesktopLock.h"
#include "platform/MousePointer.h"
#include "platform/ScreenSaver.h"
#include "support/ScriptedDialogs.h"
#include "terminal/Kiosk.h"
#include "terminal/KioskView.h"

#include <gtest/gtest.h>

namespace {

using Form = KioskView::Form;

// Answers each view query from a plain field that the tests set directly; the defaults describe an
// active main window whose log-on window exists.
class FakeView final : public KioskView {
public:
    Form activeForm() const override { return form; }
    bool logonFormExists() const override { return logonExists; }
    bool mainWindowActive() const override { return mainActive; }
    QRect mainPageControlRect() const override { return page; }
    // Local points are shifted by `origin`, so the local point (1009, 6) maps to the global point
    // (1109, 56).
    QPoint mapToGlobal(const QPoint &p) const override { return p + origin; }

    Form form = Form::Main;
    bool logonExists = true;
    bool mainActive = true;
    QRect page{0, 24, 1024, 700};  // below a menu bar of 24 pixels
    QPoint origin{100, 50};
};

// Keeps every requested position in order instead of moving a real pointer, so a test can count
// the moves and check where they went.
class RecordingPointer final : public MousePointer {
public:
    void setPos(const QPoint &global) override { moves.push_back(global); }
    std::vector<QPoint> moves;
};

class KioskTest : public ::testing::Test {
protected:
    KioskTest()
    {
        // findExecutable finds any name under /usr/bin, and startDetached only records its
        // arguments joined by spaces and reports success, so a started screen saver shows up in
        // `started` as, for example, "activate".
        ScreenSaver::Environment env;
        env.platformName = QStringLiteral("xcb");
        env.findExecutable = [](const QString &name) { return QStringLiteral("/usr/bin/") + name; };
        env.startDetached = [this](const QString &, const QStringList &arguments) {
            started << arguments.join(u' ');
            return true;
        };
        saver = std::make_unique<ScreenSaver>(env);
        // The Kiosk holds the saver, lock and pointer it is given, so saver is built first; kiosk
        // and saver are declared last and are therefore destroyed before the members they refer
        // to.
        kiosk = std::make_unique<Kiosk>(station, *saver, lock, pointer);
        kiosk->setView(&view);
        // Each logbook line is stored as its category number, a space and the text, for example
        // "99 Activate screen saver".
        station.logbookSink = [this](const QString &text, int category) {
            logbook << QString::number(category) + QLatin1Char(' ') + text;
        };
    }

    ManualClock clock{DateTime(46000.5)};
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    DesktopLock lock;
    RecordingPointer pointer;
    FakeView view;
    QStringList started;
    QStringList logbook;
    std::unique_ptr<ScreenSaver> saver;
    std::unique_ptr<Kiosk> kiosk;
};

// --- the screen saver ---

TEST_F(KioskTest, StartingLogsAndStartsTheScreenSaver)
{
    // Starting writes one logbook line of category 99 and launches the saver once with the single
    // argument "activate".
    kiosk->ScreenSaveBtnClick();
    EXPECT_EQ(logbook, QStringList{"99 Activate screen saver"});
    EXPECT_EQ(started, QStringList{"activate"});
}

TEST_F(KioskTest, PlayerInputEndsTheScreenSaverUnlessATerminalWindowIsActive)
{
    // `ends` says whether player input is expected to end the screen saver with the given active
    // form and log-on window state.
    struct Case {
        Form form;
        bool logonExists;
        bool ends;
    } cases[] = {
        {Form::Main, true, true},   {Form::Other, false, true},        {Form::None, true, true},
        {Form::None, false, false},  // no active window and no log-on window yet: both are none
        {Form::Logon, true, false}, {Form::CourtBooking, true, false}, {Form::PlayerAccount, false, false},
    };
    // Both records are cleared on each pass, so every case is judged only by what its own call
    // logged and started.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.form) << " " << c.logonExists);
        logbook.clear();
        started.clear();
        view.form = c.form;
        view.logonExists = c.logonExists;
        // Passing false stands for player input; ending shows as a category 98 logbook line and a
        // "reset" command.
        kiosk->ScreenSaver(false);
        EXPECT_EQ(logbook, c.ends ? QStringList{"98 De-activate screen saver"} : QStringList{});
        EXPECT_EQ(started, c.ends ? QStringList{"reset"} : QStringList{});
    }
}

// --- the desktop lock's log-on component ---

// Where the platform has no log-on component, the button says once what the lock does here and
// asks nothing.
TEST_F(KioskTest, InstallWinLockSaysOnceThatThisPlatformNeedsNothingInstalled)
{
    // A Yes answer is queued, yet exactly one Information dialog must be shown, so the button asks
    // no question on this platform.
    dialogs.answers = {Dialogs::Answer::Yes};
    kiosk->InstallWinLockBtnClick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Information);
    EXPECT_EQ(dialogs.shown[0].text, DesktopLock::kNoLogonComponent);
}

// --- operator activity ---

TEST_F(KioskTest, MouseMovementCountsOnlyWhileTheOperatorHasATimeout)
{
    // The user is built with a timeout of zero, so the first MouseMover call must leave
    // LastActivity at the log-in time.
    const DateTime login(46000.25);
    station.CurrentUser = TUser{2, QStringLiteral("ANNA"), false, 0, login};
    kiosk->MouseMover();
    EXPECT_EQ(station.CurrentUser.LastActivity, login);

    // With a nonzero timeout the same call stamps LastActivity with the clock's current time.
    station.CurrentUser.Timeout = 90.0 / 86400;
    kiosk->MouseMover();
    EXPECT_EQ(station.CurrentUser.LastActivity, clock.now());
}

// --- parking the mouse pointer ---

TEST_F(KioskTest, PointerParkedOnlyAtTheTerminalLevelsWithTheMainWindowActive)
{
    // Levels 0 to 4 are tried in turn, with the main form active and the main window focused, as
    // the view's defaults give.
    for (int level = 0; level <= 4; ++level) {
        pointer.moves.clear();
        station.CurrentUser.Level = level;
        kiosk->PositionMouse();
        if (level >= 3) {
            // 15 pixels left of the page control's right edge, 18 above its top: on the menu bar.
            ASSERT_EQ(pointer.moves.size(), 1u) << level;
            // Worked example: the right edge is 0 + 1024, less 15 gives 1009; the top is 24, less
            // 18 gives 6; adding the origin (100, 50) gives (1109, 56).
            EXPECT_EQ(pointer.moves[0], QPoint(100 + 1024 - 15, 50 + 24 - 18));
        } else {
            EXPECT_TRUE(pointer.moves.empty()) << level;
        }
    }

    station.CurrentUser.Level = 4;
    pointer.moves.clear();
    // At level 4, where parking would happen, none of these forms and no inactive main window may
    // cause a single move.
    for (Form other : {Form::None, Form::Logon, Form::Other}) {
        view.form = other;
        kiosk->PositionMouse();
    }
    view.form = Form::Main;
    view.mainActive = false;  // another program has the desktop's focus
    kiosk->PositionMouse();
    EXPECT_TRUE(pointer.moves.empty());
}

TEST_F(KioskTest, NoDevelopmentEnvironmentIsRecognised)
{
    // The Kiosk must report that no development environment is loaded.
    EXPECT_FALSE(kiosk->IDELoaded());
}

}  // namespace
