/*
 * These tests cover the main window over a StationApp that has no data module, with a manual clock
 * and scripted dialogs, so every wait and question returns at once. Each test builds a MainForm
 * over the fixture's app and drives it directly: timer ticks, close requests, loop signals, alert
 * texts, focus and raise requests. It then checks the panels' visibility, colours and texts, the
 * dialogs shown and the station's fields.
 */
#include "app/StationApp.h"
#include "app/ui/CourtDisplay.h"
#include "app/ui/MainForm.h"
#include "courts/MonitoringLoop.h"
#include "station/AppException.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

// The main window over a station without a data module; waits move the manual clock.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both the station's wait and the exception handler's sleep advance the manual clock
        // instead of sleeping. A wait of 500 ms therefore moves time by exactly 500 ms and returns
        // immediately.
        app.station().waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        app.appException().sleep = [this](int ms) { clock.advanceMs(ms); };
    }

    ManualClock clock;
    ScriptedDialogs dialogs;
    // The app is declared after the clock and the dialogs, so both exist when it is built from
    // them and outlive it when the fixture is destroyed.
    StationApp app{clock, dialogs};
};

TEST_F(MainFormTest, OpensWithTheProgramTitleAndTheStationName)
{
    MainForm form(app);
    form.show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tessoran System"));
    EXPECT_EQ(app.station().stationName, StationApp::ComputerName());
    // The timer's slot is called directly, so the panel text depends only on the manual clock.
    form.DateTimerTimer();
    EXPECT_FALSE(form.DateTimePanel()->text().isEmpty());
}

// The clock panel paints its text from the font's glyphs: the same ink as a plain label of the
// text would put down, centred, and a new second shows at once.
TEST_F(MainFormTest, TheClockPanelShowsTheClocksSecondCentred)
{
    MainForm form(app);
    form.show();
    QLabel *panel = form.DateTimePanel();
    // This counts pixels darker than grey 96 inside a 3-pixel margin and records the leftmost and
    // rightmost dark columns. It returns the count, the left gap and the right gap. In a 100-pixel
    // image inked from x 40 to 59, the gaps are 40 and 100-1-59 = 40.
    auto ink = [](QWidget *w) {
        const QImage image = w->grab().toImage();
        int dark = 0, left = image.width(), right = -1;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x)
                if (qGray(image.pixel(x, y)) < 96) {
                    ++dark;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::tuple{dark, left, image.width() - 1 - right};
    };
    form.DateTimerTimer();
    const QString first = panel->text();
    ASSERT_FALSE(first.isEmpty());
    const auto [dark, left, right] = ink(panel);
    // A plain centred label with the same text, font and size gives the reference ink. The
    // tolerance is a fifth of it plus one, so 500 dark pixels allow 399 to 601.
    QLabel plain(first);
    plain.setFont(panel->font());
    plain.setAlignment(Qt::AlignCenter);
    plain.resize(panel->size());
    const int plainDark = std::get<0>(ink(&plain));
    EXPECT_GT(dark, 0);
    EXPECT_NEAR(dark, plainDark, plainDark / 5 + 1);
    EXPECT_NEAR(left, right, 3) << "centred";

    // Advancing one second must change the text, which shows that the panel displays seconds.
    clock.advanceMs(1000);
    form.DateTimerTimer();
    EXPECT_NE(panel->text(), first);
}

TEST_F(MainFormTest, TheWindowClosesOnlyWhenTheCloseRulesAllowIt)
{
    MainForm form(app);
    int quits = 0;
    form.hooks().onQuit = [&] { ++quits; };
    form.show();

    // A refusal says why: the level, or a long routine.
    app.station().CurrentUser.Level = 4;
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(dialogs.texts(), QStringList{StationApp::kCloseNeedsSupervisor});
    dialogs.shown.clear();
    app.station().CurrentUser.Level = 2;
    app.station().UserInterfaceLocked = true;
    EXPECT_FALSE(form.close());
    EXPECT_EQ(dialogs.texts(), QStringList{StationApp::kCloseWhileBusy});
    app.station().UserInterfaceLocked = false;
    dialogs.shown.clear();

    // The unquestioned close hides the window without any dialog, calls onQuit exactly once and
    // marks the station as terminating.
    app.closeWithoutQuestions();  // a remote shutdown
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(app.station().terminating);
}

TEST_F(MainFormTest, TheHeartbeatPanelFlashesWithEverySessionPass)
{
    MainForm form(app);
    QLabel *panel = form.StatusTimeOutPanel();
    const QColor start = panel->palette().color(QPalette::Window);
    // Each session pass toggles the panel: the first turns it green, the second restores its
    // starting colour.
    Q_EMIT app.loop().sessionLoopRan();
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::green));
    Q_EMIT app.loop().sessionLoopRan();
    EXPECT_EQ(panel->palette().color(QPalette::Window), start);
}

// What the station says of its state (the club database lost, no master, failing writes) takes
// the computer panel's place: the clock keeps showing the present and the heartbeat its flashes.
TEST_F(MainFormTest, AStationAlertLeavesTheClockAndTheHeartbeatInView)
{
    MainForm form(app);
    form.show();
    auto *alert = form.findChild<QLabel *>(QStringLiteral("StationAlertPanel"));
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->isVisible());
    form.DateTimerTimer();
    const QString before = form.DateTimePanel()->text();

    form.showConnectionState(SData::kConnectionLostText);
    form.showMasterAlert(QStringLiteral("No master station is running"));
    EXPECT_TRUE(alert->isVisible());
    // When both alerts are set, the lost-connection text is shown. Clearing it reveals the master
    // alert, and clearing that too hides the alert and brings back the computer panel.
    EXPECT_EQ(alert->text(), SData::kConnectionLostText) << "the lost database first";
    clock.advanceMs(60000);
    form.DateTimerTimer();
    for (QLabel *panel : {form.DateTimePanel(), form.StatusTimeOutPanel()})
        EXPECT_TRUE(panel->isVisible()) << panel->objectName().toStdString();
    EXPECT_FALSE(form.ComputerPanel()->isVisible());
    EXPECT_NE(form.DateTimePanel()->text(), before);

    form.showConnectionState(QString());
    EXPECT_EQ(alert->text(), QStringLiteral("No master station is running"));
    form.showMasterAlert(QString());
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(form.ComputerPanel()->isVisible());
}

TEST_F(MainFormTest, TheLogonButtonTakesTheFocusFromLevelThreeOn)
{
    MainForm form(app);
    form.show();
    QPushButton *button = form.courtDisplay()->logonButton();
    for (const auto &[level, focused] : {std::pair{2, false}, std::pair{3, true}, std::pair{4, true}}) {
        SCOPED_TRACE(level);
        // Focus is cleared before each level so that focus left over from the previous level
        // cannot count. Only levels 3 and up move the focus to the log-on button.
        button->clearFocus();
        app.station().CurrentUser.Level = level;
        form.FocusLogonButton();
        EXPECT_EQ(form.focusWidget() == button, focused);
    }
}

TEST_F(MainFormTest, ARaiseRequestRestoresAMinimisedWindow)
{
    MainForm form(app);
    form.showMinimized();
    // A raise request on a minimised window must restore it and leave it visible.
    form.raiseWindow();
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
}

}  // namespace
