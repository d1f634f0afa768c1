// The entry of every Qt Quick test program of the views: the module Tolm
// linked in statically, the Fusion style, the program's icon theme and
// network refusal, `testSupport` for screenshots, and a heartbeat on the GUI
// thread whose stalls (over 100 ms, with the test function they happened in)
// are reported at the end of the run.
#include "gui_heartbeat.h"
#include "icon_theme.h"
#include "no_network_access.h"
#include "secret_field_accessibility.h"
#include "test_support.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <QTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(TolmPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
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
        // As in the program: the views' engine reaches no network.
        tolm::refuseNetworkAccess(*engine);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("testSupport"), new tolm::TestSupport(engine));
    }

private:
    std::unique_ptr<tolm::test::GuiHeartbeat> m_heartbeat;
};

QUICK_TEST_MAIN_WITH_SETUP(tolm_views, Setup)

#include "quick_test_main.moc"
