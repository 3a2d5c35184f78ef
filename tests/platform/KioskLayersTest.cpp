/*
 * Covers the two kiosk layers. ScreenSaver chooses an activate and a deactivate command from the
 * window system's name and the tools it finds, then starts them through an Environment.
 * DesktopLock holds attached windows full screen and on top while locked, then gives their earlier
 * state back. It also swallows system key combinations and right clicks while their switches are
 * on. The screen saver cases replace finding and starting programs with fakes that record each
 * start, so no real program runs. The lock cases send events straight to real QWindows and compare
 * how many reach the window before and after a switch.
 */
#include "platform/DesktopLock.h"
#include "platform/ScreenSaver.h"
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// --- the screen saver ---

struct Started {
    // The program path and the arguments exactly as the fake startDetached received them.
    QString program;
    QStringList arguments;
};

// findExecutable knows only the names in tools, each found as /usr/bin/<name>. startDetached
// records every start in started and reports success.
ScreenSaver::Environment environment(const QString &platform, const QStringList &tools, std::vector<Started> *started)
{
    ScreenSaver::Environment env;
    env.platformName = platform;
    env.findExecutable = [tools](const QString &name) {
        return tools.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    };
    // Because a start always succeeds, activate and deactivate return true exactly when a command
    // exists.
    env.startDetached = [started](const QString &program, const QStringList &arguments) {
        started->push_back({program, arguments});
        return true;
    };
    return env;
}

TEST(ScreenSaverTest, ToolChosenByWindowSystemAndWhatIsInstalled)
{
    using C = ScreenSaver::Command;
    const QString xdg = QStringLiteral("xdg-screensaver");
    const QString xset = QStringLiteral("xset");
    struct Case {
        const char *platform;
        QStringList tools;
        // std::nullopt means no command is chosen for that window system and set of tools.
        std::optional<C> on, off;
    } cases[] = {
        {"xcb", {xdg, xset}, C{"/usr/bin/xdg-screensaver", {"activate"}}, C{"/usr/bin/xdg-screensaver", {"reset"}}},
        {"xcb", {xset}, C{"/usr/bin/xset", {"s", "activate"}}, C{"/usr/bin/xset", {"s", "reset"}}},
        {"wayland", {xdg, xset}, C{"/usr/bin/xdg-screensaver", {"activate"}}, C{"/usr/bin/xdg-screensaver", {"reset"}}},
        {"wayland", {xset}, std::nullopt, std::nullopt},  // xset speaks to an X server only
        {"xcb", {}, std::nullopt, std::nullopt},
        {"offscreen", {xdg, xset}, std::nullopt, std::nullopt},
        {"linuxfb", {xdg, xset}, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.platform << " " << c.tools.join(u',').toStdString());
        std::vector<Started> started;
        ScreenSaver saver(environment(QString::fromLatin1(c.platform), c.tools, &started));
        EXPECT_EQ(saver.activateCommand(), c.on);
        EXPECT_EQ(saver.deactivateCommand(), c.off);
        // activate runs before deactivate, so started[0] is the activate command and started[1]
        // the deactivate one.
        EXPECT_EQ(saver.activate(), c.on.has_value());
        EXPECT_EQ(saver.deactivate(), c.off.has_value());
        // There are two starts when commands exist, one from each call, and none otherwise. In
        // every case on and off are either both present or both empty.
        ASSERT_EQ(started.size(), c.on ? 2u : 0u);
        if (c.on) {
            // The program itself with its arguments; no shell in between.
            EXPECT_EQ(started[0].program, c.on->program);
            EXPECT_EQ(started[0].arguments, c.on->arguments);
            EXPECT_EQ(started[1].arguments, c.off->arguments);
        }
    }
}

TEST(ScreenSaverTest, TheTestPlatformStartsNothing)
{
    // The tests run offscreen: the real layer must not start a tool here.
    ScreenSaver saver;
    EXPECT_FALSE(saver.activate());
    EXPECT_FALSE(saver.deactivate());
}

// --- the desktop lock ---

TEST(DesktopLockTest, InstallAndUninstallSayThereIsNoLogonComponent)
{
    DesktopLock lock;
    ScriptedDialogs dialogs;
    EXPECT_TRUE(lock.available());
    EXPECT_FALSE(lock.logonComponentInstalled());
    // install and uninstall each show kNoLogonComponent once through the scripted dialogs and
    // return false.
    EXPECT_FALSE(lock.install(dialogs));
    EXPECT_FALSE(lock.uninstall(dialogs));
    EXPECT_EQ(dialogs.texts(), (QStringList{DesktopLock::kNoLogonComponent, DesktopLock::kNoLogonComponent}));
    EXPECT_FALSE(lock.logonComponentInstalled());
}

TEST(DesktopLockTest, DesktopSwitchesHoldTheWindowAndGiveItsStateBack)
{
    QWindow window;
    window.resize(300, 200);
    window.show();
    // Unlocking must give back this maximized state, set before attaching.
    window.setWindowStates(Qt::WindowMaximized);
    DesktopLock lock;
    // Attaching while unlocked leaves the window as it is.
    lock.attachWindow(&window);
    EXPECT_FALSE(window.windowStates().testFlag(Qt::WindowFullScreen));

    lock.setAllSwitches(true);
    EXPECT_TRUE(lock.desktopLocked());
    EXPECT_TRUE(window.windowStates().testFlag(Qt::WindowFullScreen));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    // If the second lock saved the full-screen state over the first, unlocking would not give back
    // Maximized, and the check after the next call would fail.
    lock.setAllSwitches(true);  // a second lock changes nothing

    lock.setAllSwitches(false);
    EXPECT_EQ(window.windowStates(), Qt::WindowStates(Qt::WindowMaximized));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint));

    // A window attached while locked is held at once; detaching gives it back.
    QWindow later;
    later.show();
    // A single switch is enough for the lock to hold windows.
    lock.setSwitch(DesktopLock::Switch::TaskBar, true);
    // Attaching a new window releases the one attached before, which leaves full screen.
    lock.attachWindow(&later);
    EXPECT_TRUE(later.windowStates().testFlag(Qt::WindowFullScreen));
    EXPECT_FALSE(window.windowStates().testFlag(Qt::WindowFullScreen));
    // nullptr detaches later and gives its state back.
    lock.attachWindow(nullptr);
    EXPECT_FALSE(later.windowStates().testFlag(Qt::WindowFullScreen));
}

// Counts the keys and clicks that reach it.
class CountingWindow final : public QWindow {
public:
    int keys = 0;
    int clicks = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

int keysReaching(QWindow &window, int key, Qt::KeyboardModifiers modifiers)
{
    // Callers pass only CountingWindow objects; the cast gives access to the key counter.
    auto &counting = static_cast<CountingWindow &>(window);
    const int before = counting.keys;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    // sendEvent delivers the event synchronously, so the counter's difference is final when it
    // returns.
    QCoreApplication::sendEvent(&window, &press);
    return counting.keys - before;
}

TEST(DesktopLockTest, KeySwitchesSwallowTheirKeysOnly)
{
    CountingWindow window;
    DesktopLock lock;
    struct Case {
        DesktopLock::Switch s;
        int key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {DesktopLock::Switch::AltF4, Qt::Key_F4, Qt::AltModifier},
        {DesktopLock::Switch::AltTab, Qt::Key_Tab, Qt::AltModifier},
        {DesktopLock::Switch::AltEsc, Qt::Key_Escape, Qt::AltModifier},
        {DesktopLock::Switch::AltEnter, Qt::Key_Return, Qt::AltModifier},
        {DesktopLock::Switch::CtrlEsc, Qt::Key_Escape, Qt::ControlModifier},
        {DesktopLock::Switch::CtrlAltDel, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier},
        {DesktopLock::Switch::AppKey, Qt::Key_Menu, Qt::NoModifier},
        {DesktopLock::Switch::WindowsKeys, Qt::Key_Super_L, Qt::NoModifier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.s));
        // Each combination reaches the window before its switch is on, not while it is on, and
        // again after it is turned off.
        EXPECT_EQ(keysReaching(window, c.key, c.modifiers), 1);
        lock.setSwitch(c.s, true);
        EXPECT_EQ(keysReaching(window, c.key, c.modifiers), 0);
        lock.setSwitch(c.s, false);
        EXPECT_EQ(keysReaching(window, c.key, c.modifiers), 1);
    }
    // Locked, the keys a person types into the program still arrive.
    lock.setAllSwitches(true);
    // While locked, the same keys without a switched combination's modifiers still arrive, e.g. F4
    // without Alt.
    EXPECT_EQ(keysReaching(window, Qt::Key_A, Qt::NoModifier), 1);
    EXPECT_EQ(keysReaching(window, Qt::Key_F4, Qt::NoModifier), 1);
    EXPECT_EQ(keysReaching(window, Qt::Key_Escape, Qt::NoModifier), 1);
    EXPECT_EQ(keysReaching(window, Qt::Key_Return, Qt::NoModifier), 1);

    // The right mouse button, not the left.
    const QPointF at(5, 5);
    QMouseEvent right(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QMouseEvent left(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // While locked, only the left click reaches mousePressEvent, so clicks is 1.
    QCoreApplication::sendEvent(&window, &right);
    QCoreApplication::sendEvent(&window, &left);
    EXPECT_EQ(window.clicks, 1);
    lock.setAllSwitches(false);
    // A fresh event for the second send; with the lock off, the right click is counted too, so
    // clicks is 2.
    QMouseEvent right2(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &right2);
    EXPECT_EQ(window.clicks, 2);
}

}  // namespace
