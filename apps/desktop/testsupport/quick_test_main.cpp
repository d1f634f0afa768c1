// The entry of every Qt Quick test program of the views: the module Tolm
// linked in statically, the program's own Controls style, its icon theme
// and network refusal, and `testSupport` for screenshots.
#include "icon_theme.h"
#include "no_network_access.h"
#include "program_style.h"
#include "secret_field_accessibility.h"
#include "test_support.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(TolmPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        tolm::useProgramStyle();
        tolm::setUpIconTheme();
        tolm::installSecretFieldAccessibility();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // As in the program: the views' engine reaches no network.
        tolm::refuseNetworkAccess(*engine);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("testSupport"), new tolm::TestSupport(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tolm_views, Setup)

#include "quick_test_main.moc"
