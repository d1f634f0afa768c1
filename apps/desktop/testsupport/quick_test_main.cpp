// The entry of every Qt Quick test program of the views: the module Tolm
// linked in statically, the program's own Controls style, its icon theme
// and network refusal, `testSupport` for screenshots, and a heartbeat on the
// GUI thread whose stalls (over 100 ms, with the test function they happened
// in) are reported at the end of the run.
//
// Any QML warning (a ReferenceError, a TypeError, an assignment that fails,
// a binding loop, a component that does not load) fails the run: a warning
// the engine reports fails the test function that is running at once, and
// the program ends with a failure status and the list of warnings even when
// each test passed. The engine's own reports are watched; the warnings Qt
// writes otherwise reach the message handler, which puts itself back in
// front of QtTest's, since QtTest's (installed when the tests start) passes
// nothing on.
#include "bridge/tolm_core.h"
#include "gui_heartbeat.h"
#include "icon_theme.h"
#include "no_network_access.h"
#include "program_style.h"
#include "qml_warnings.h"
#include "secret_field_accessibility.h"
#include "test_support.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(TolmPlugin)

namespace {

void failTheRunningTest(const QString &warning)
{
    // Outside a test function (while a test file loads) the warning still
    // fails the program at its end.
    if (!QTest::currentTestFunction())
        return;
    const QByteArray message = "QML warning: " + warning.toUtf8();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
}

} // namespace

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        tolm::useProgramStyle();
        tolm::useProgramDisplayName();
        tolm::QmlWarnings::install(false);
        auto *front = new QTimer(this);
        front->setInterval(20);
        connect(front, &QTimer::timeout, this, [] { tolm::QmlWarnings::install(false); });
        front->start();
        tolm::setUpIconTheme();
        tolm::installSecretFieldAccessibility();
        m_heartbeat = std::make_unique<tolm::test::GuiHeartbeat>(std::chrono::milliseconds(100), [] {
            const char *function = QTest::currentTestFunction();
            return QString::fromUtf8(function ? function : "between tests");
        });
    }
    void cleanupTestCase()
    {
        if (m_heartbeat)
            m_heartbeat->print(QCoreApplication::applicationName());
        m_heartbeat.reset();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        tolm::QmlWarnings::watch(*engine, failTheRunningTest);
        // As in the program: the views' engine reaches no network.
        tolm::refuseNetworkAccess(*engine);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("testSupport"), new tolm::TestSupport(engine));
    }

private:
    std::unique_ptr<tolm::test::GuiHeartbeat> m_heartbeat;
};

int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    // A QApplication, as the program runs: its file dialogs are widgets.
    QApplication application(argc, argv);
    Setup setup;
    const int status = quick_test_main_with_setup(argc, argv, "tolm_views", nullptr, &setup);
    const QStringList warnings = tolm::QmlWarnings::seen();
    if (!warnings.isEmpty()) {
        std::fprintf(stderr, "FAIL: %lld QML warning(s) in this run:\n", static_cast<long long>(warnings.size()));
        for (const QString &warning : warnings)
            std::fprintf(stderr, "  %s\n", warning.toUtf8().constData());
    }
    return tolm::TolmCore::exitWhenCallsEnd(tolm::QmlWarnings::exitStatus(status), std::chrono::seconds(10));
}

#include "quick_test_main.moc"
