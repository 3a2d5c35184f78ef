#include "SessionRig.h"

#include "courts/CourtOutputs.h"
#include "courts/CourtPanelsModel.h"

namespace {

// The session check driving the real court outputs: a session's start sets its court's relay bit
// in the master's station row, its end clears it after the switching delay.
class SessionLightsTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        startMaster();
        outputs =
            std::make_unique<CourtOutputs>(master->station, *master->data, *master->logbook, *master->status, panels);
        outputs->SetupDigitalIO();
        master->check->hooks().SwitchLights = [this](int court, bool state, bool flash) {
            outputs->SwitchLights(court, state, flash);
        };
        status = std::make_unique<RawConnection>(club.statusFile());
    }
    void TearDown() override
    {
        status.reset();
        outputs.reset();
        SessionTest::TearDown();
    }
    int masterOutputs()
    {
        return status->value("SELECT \"Digital Out 1\" FROM \"Status\" WHERE \"Master\" = 'Master'").toInt();
    }
    // A session pass and, every fifth second, the lights pass, as the monitoring loop runs them.
    void runFor(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1000);
            if (++tick % 5 == 0)
                outputs->SwitchLights(0, false, false);
            master->check->CheckSessions();
        }
    }

    CourtPanelsModel panels;
    std::unique_ptr<CourtOutputs> outputs;
    std::unique_ptr<RawConnection> status;
    int tick = 0;
};

TEST_F(SessionLightsTest, ASessionSwitchesItsCourtsRelay)
{
    const qint64 id = addUsage(1, 0, at(12, 0) + 30.0 / 86400, 2, kAnn, "A Archer");
    master->stamps->ResetUsageQuery();
    runFor(20);
    EXPECT_EQ(masterOutputs() & 1, 0);
    runFor(15);
    ASSERT_EQ(usage(id, "Active").toInt(), 1);
    EXPECT_EQ(masterOutputs() & 1, 1);

    // Two minutes on: ended and charged; the relay drops after the switching delay.
    runFor(120);
    ASSERT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-0.90:99.10", "2:-0.18:98.92"}));
    runFor(16);
    EXPECT_EQ(masterOutputs() & 1, 0);
    EXPECT_EQ(ledger(kAnn).size(), 2);
}

}  // namespace
