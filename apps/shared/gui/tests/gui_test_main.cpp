// main() of the Gui tests: GoogleTest inside a QGuiApplication on a private
// X server (Xvfb), so the clipboard is a real X selection with an owner.
// Listing the tests needs no display and uses the offscreen platform.
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;

    QProcess xserver;
    if (!listing) {
        // The server writes the display number it chose to the given fd.
        xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (xserver.waitForStarted(5000) && xserver.waitForReadyRead(10000)) {
            const QByteArray display = xserver.readLine().trimmed();
            qputenv("DISPLAY", ":" + display);
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || listing)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int result = 0;
    {
        QGuiApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (xserver.state() != QProcess::NotRunning) {
        xserver.terminate();
        xserver.waitForFinished(5000);
    }
    return result;
}
