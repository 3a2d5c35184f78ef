#include "support/EngineFaults.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test program runs inside a QApplication on the offscreen platform, so logic tests and
// window tests share one entry point.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    installSqliteTestFaults();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
