// The entry of every Qt Quick test program of the views: the module Tolm
// linked in statically, the Fusion style, and `testSupport` for screenshots.
#include "test_support.h"

#include <QApplication>
#include <QIcon>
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
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("testSupport"), new tolm::TestSupport(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tolm_views, Setup)

#include "quick_test_main.moc"
