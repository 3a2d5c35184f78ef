// One routine at a time on a station: which routine may begin inside which wait, what a question
// of the routine does to it, and what the program's close asks of the routines.

#include "database/Station.h"
#include "database/StationRoutines.h"
#include "platform/Clock.h"
#include "platform/EventWait.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

struct Rig {
    ManualClock clock;
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
};

}  // namespace

// A routine begun from an event inside the wait of a routine at work is refused and the person
// told; a step of the routine itself, an event inside a question the routine asked, and an event
// while no routine runs begin.
TEST(StationRoutinesTest, ARoutineBegunInsideTheWaitOfARoutineAtWorkIsRefused)
{
    const struct {
        const char *where;
        // Calls `begin` from the place named, inside the outer routine "Backup".
        std::function<void(Rig &, const std::function<void()> &begin)> from;
        bool outer;
        bool begun;
    } cases[] = {
        {"a step of the routine", [](Rig &, const std::function<void()> &begin) { begin(); }, true, true},
        {"its wait",
         [](Rig &, const std::function<void()> &begin) {
             const EventWait serving;
             begin();
         },
         true, false},
        {"a question it asked",
         [](Rig &rig, const std::function<void()> &begin) {
             rig.dialogs.whileShown = [&begin](const QString &) { begin(); };
             rig.station.dialogs().confirm(QStringLiteral("Go on?"));
         },
         true, true},
        {"a wait while no routine runs",
         [](Rig &, const std::function<void()> &begin) {
             const EventWait serving;
             begin();
         },
         false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        Rig rig;
        std::optional<bool> begun;
        const auto begin = [&] {
            const RoutineAtWork inner(rig.station, QStringLiteral("Report"));
            begun = inner.begun();
        };
        if (c.outer) {
            const RoutineAtWork outer(rig.station, QStringLiteral("Backup"));
            ASSERT_TRUE(outer.begun());
            c.from(rig, begin);
            EXPECT_EQ(rig.station.routines().inHand(), QStringLiteral("Backup"));
        } else {
            c.from(rig, begin);
        }
        ASSERT_TRUE(begun);
        EXPECT_EQ(*begun, c.begun);
        const QString told = StationRoutines::kBusyText.arg(QStringLiteral("Backup"));
        EXPECT_EQ(rig.dialogs.texts().contains(told), !c.begun) << rig.dialogs.texts().join(u'\n').toStdString();
        EXPECT_FALSE(rig.station.routines().running());
    }
}

// A question the routine asks sets it aside (not at work); one asked from an event inside its
// wait leaves it at work.
TEST(StationRoutinesTest, OnlyTheRoutinesOwnQuestionSetsItAside)
{
    Rig rig;
    StationRoutines &routines = rig.station.routines();
    std::optional<bool> atWorkWhileAsked;
    rig.dialogs.whileShown = [&](const QString &) { atWorkWhileAsked = routines.atWork(); };
    const RoutineAtWork backup(rig.station, QStringLiteral("Backup"));
    rig.station.dialogs().information(QStringLiteral("Backup of database copied"));
    ASSERT_TRUE(atWorkWhileAsked);
    EXPECT_FALSE(*atWorkWhileAsked);
    atWorkWhileAsked.reset();
    {
        const EventWait serving;
        rig.station.dialogs().information(QStringLiteral("A message of another window"));
    }
    ASSERT_TRUE(atWorkWhileAsked);
    EXPECT_TRUE(*atWorkWhileAsked);
    EXPECT_TRUE(routines.atWork());
}

// The program's close cancels every routine begun, and each begun after it at once; no question
// waits for a person from then on.
TEST(StationRoutinesTest, TheCloseCancelsTheRoutinesAndAsksNoQuestion)
{
    Rig rig;
    StationRoutines &routines = rig.station.routines();
    int outerCancelled = 0;
    int innerCancelled = 0;
    const RoutineAtWork outer(rig.station, QStringLiteral("End of Day routine"), [&] { ++outerCancelled; });
    routines.requestCancel();
    routines.requestCancel();
    EXPECT_EQ(outerCancelled, 1);
    EXPECT_TRUE(routines.cancelFlag().load());
    {
        const RoutineAtWork inner(rig.station, QStringLiteral("Backup"), [&] { ++innerCancelled; });
        EXPECT_TRUE(inner.begun());
        EXPECT_EQ(innerCancelled, 1);
    }
    rig.dialogs.answers = {Dialogs::Answer::Yes};
    rig.station.dialogs().warning(QStringLiteral("Unable to backup the data !!!!"));
    EXPECT_FALSE(rig.station.dialogs().confirm(QStringLiteral("Go on?")));
    EXPECT_TRUE(rig.dialogs.shown.empty());
}
