// main() of the Qt-side test programs: GoogleTest inside a QCoreApplication,
// so QFuture continuations and queued calls have an event loop to run on.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Test discovery runs the programs at build time, where there may be no
    // display; a test that needs another platform sets it itself.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
