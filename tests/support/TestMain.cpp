#include "app/ui/TessoranApplication.h"
#include "platform/GuardedConnect.h"
#include "support/EngineFaults.h"

#include <gtest/gtest.h>

// Every test program runs inside the program's own application object on the offscreen platform,
// so logic tests and window tests share one entry point and events are dispatched as in the
// program. An exception that leaves a window's slot or event handler while no station has put its
// handler in place fails the test that caused it.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    installSqliteTestFaults();
    TessoranApplication app(argc, argv);
    SlotExceptions::setHandler([](std::exception_ptr error, const QString &sender) {
        std::string what = "an exception of another kind";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        ADD_FAILURE() << "An exception left a slot or event handler of " << sender.toStdString() << ": " << what;
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
