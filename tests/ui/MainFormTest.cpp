#include "app/StationApp.h"
#include "app/ui/CourtDisplay.h"
#include "app/ui/MainForm.h"
#include "courts/MonitoringLoop.h"
#include "station/AppException.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The main window over a station without a data module; waits move the manual clock.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.station().waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        app.appException().sleep = [this](int ms) { clock.advanceMs(ms); };
    }

    ManualClock clock;
    ScriptedDialogs dialogs;
    StationApp app{clock, dialogs};
};

TEST_F(MainFormTest, OpensWithTheProgramTitleAndTheStationName)
{
    MainForm form(app);
    form.show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tessoran System"));
    EXPECT_EQ(app.station().stationName, StationApp::ComputerName());
    form.DateTimerTimer();
    EXPECT_FALSE(form.DateTimePanel()->text().isEmpty());
}

TEST_F(MainFormTest, TheWindowClosesOnlyWhenTheCloseRulesAllowIt)
{
    MainForm form(app);
    int quits = 0;
    form.onQuit = [&] { ++quits; };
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
    Q_EMIT app.loop().sessionLoopRan();
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::green));
    Q_EMIT app.loop().sessionLoopRan();
    EXPECT_EQ(panel->palette().color(QPalette::Window), start);
}

TEST_F(MainFormTest, TheLogonButtonTakesTheFocusFromLevelThreeOn)
{
    MainForm form(app);
    form.show();
    QPushButton *button = form.courtDisplay()->logonButton();
    for (const auto &[level, focused] : {std::pair{2, false}, std::pair{3, true}, std::pair{4, true}}) {
        SCOPED_TRACE(level);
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
    form.raiseWindow();
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
}

} // namespace
