// main() of the web-engine preview tests: the preview's schemes are
// registered before the application object (the web engine takes no
// registrations afterwards), and one application runs every test, since each
// start of the web engine costs seconds.
#include "preview/webengine/preview_schemes.h"

#include <QApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char **argv)
{
    // The web engine refuses to start as root with its sandbox on, and CI
    // containers run the tests as root: only this test program turns the
    // sandbox off, the desktop program keeps it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Software rendering under Xvfb; without this the GPU process logs
    // passing failures.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // A real display (Xvfb in CI): the pages must lay out and take clicks
    // as on screen, whatever platform the caller's environment names.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    tolm::PreviewSchemes::registerSchemes();
    // The QML WebEngineView needs this before the application object too.
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
