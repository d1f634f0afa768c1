// Screenshots and look switching for the Qt Quick tests.
#include "test_support.h"

#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml>

#include <memory>

namespace tolm {

TestSupport::TestSupport(QQmlEngine *engine)
    : QObject(engine)
    , m_engine(engine)
{
}

int TestSupport::setLanguage(const QString &language)
{
    const int loaded = installTranslations(language);
    QLocale::setDefault(QLocale(language == QLatin1String("es") ? QStringLiteral("es_ES") : QStringLiteral("en_US")));
    m_engine->retranslate();
    QCoreApplication::processEvents();
    return loaded;
}

void TestSupport::setDark(bool dark)
{
    // Through QML, so that the engine's own Theme instance is the one set.
    QQmlComponent setter(m_engine);
    setter.setData("import QtQml\nimport Tolm\nQtObject { function apply(on) { Theme.dark = on } }", QUrl());
    std::unique_ptr<QObject> object(setter.create());
    if (object)
        QMetaObject::invokeMethod(object.get(), "apply", Q_ARG(QVariant, dark));
    QCoreApplication::processEvents();
}

QString TestSupport::shot(QQuickItem *item, const QString &name)
{
    if (!item || !item->window())
        return {};
    QCoreApplication::processEvents();
    const QImage window = item->window()->grabWindow();
    const qreal ratio = window.devicePixelRatio();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect pixels(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                       qRound(area.height() * ratio));
    QString folder = qEnvironmentVariable("TOLM_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("tolm-screenshots"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    window.copy(pixels).save(path);
    return path;
}

QStringList TestSupport::shots(QQuickItem *item, const QString &name)
{
    QStringList paths;
    for (const bool dark : {false, true}) {
        for (const auto *language : {"en", "es"}) {
            setDark(dark);
            setLanguage(QString::fromLatin1(language));
            paths << shot(item, QStringLiteral("%1-%2-%3").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                            QString::fromLatin1(language)));
        }
    }
    setDark(false);
    setLanguage(QStringLiteral("en"));
    return paths;
}

} // namespace tolm
