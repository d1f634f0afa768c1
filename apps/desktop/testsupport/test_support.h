// What the Qt Quick tests of the views need from C++: screenshots of an
// item in light and dark, English and Spanish, under the build folder.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QQmlEngine;
class QQuickItem;

namespace tolm {

class TestSupport : public QObject {
    Q_OBJECT
public:
    explicit TestSupport(QQmlEngine *engine);

    // Switches the interface language ("en", "es") and re-translates.
    Q_INVOKABLE int setLanguage(const QString &language);
    // Switches the theme's dark palette on or off.
    Q_INVOKABLE void setDark(bool dark);
    // Saves <dir>/<name>-<light|dark>-<en|es>.png of the item in all four
    // looks and returns the paths; the look is restored afterwards.
    Q_INVOKABLE QStringList shots(QQuickItem *item, const QString &name);
    // Saves one picture of the item as it is now.
    Q_INVOKABLE QString shot(QQuickItem *item, const QString &name);

private:
    QQmlEngine *m_engine;
};

} // namespace tolm
