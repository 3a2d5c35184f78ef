#include "database/Abort.h"
#include "station/AppException.h"
#include "database/DatabaseError.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Whatever handler is attached, an exception that ended the monitoring loop enters it again;
// attached or removed changes only how the error is shown.
TEST(AppExceptionReentryTest, AnEndedLoopIsEnteredAgainWhetherTheHandlerIsAttachedOrNot)
{
    for (bool installed : {true, false})
        for (bool ended : {true, false}) {
            SCOPED_TRACE(testing::Message() << (installed ? "attached" : "removed") << (ended ? " ended" : " running"));
            ManualClock clock;
            ScriptedDialogs dialogs;
            Station station(clock, dialogs);
            QStringList logbook;
            station.logbookSink = [&](const QString &text, int) { logbook << text; };
            AppException handler(station);
            int sleeps = 0, reentries = 0;
            handler.sleep = [&](int) { ++sleeps; };
            handler.hooks().loopEnded = [&] { return ended; };
            handler.hooks().reenterLoop = [&] { ++reentries; };
            if (!installed)
                handler.remove();

            handler.handle(std::make_exception_ptr(DatabaseError(QStringLiteral("Value refused"))),
                           QStringLiteral("MemberDetailsForm"));
            EXPECT_EQ(reentries, ended ? 1 : 0);
            EXPECT_EQ(logbook.size(), installed ? 3 : 0);
            EXPECT_EQ(dialogs.texts(), installed ? QStringList{} : QStringList{"Value refused"});
            EXPECT_EQ(sleeps, installed ? 1 : 0);

            // A silent abort is neither shown nor logged, and ends no loop.
            handler.handle(std::make_exception_ptr(Abort()), QStringLiteral("MemberDetailsForm"));
            EXPECT_EQ(reentries, ended ? 1 : 0);
        }
}

}  // namespace
