// Real key presses for a window of its own, for the Qt Quick tests.
#include "window_keys.h"

// The program is a QGuiApplication: QTest's widget paths must stay out.
#undef QT_WIDGETS_LIB
#include <QTest>
#include <QGuiApplication>
#include <QWindow>
#include <QtQml/qqml.h>

bool WindowKeys::click(QObject *window, int key, int modifiers)
{
    auto *target = qobject_cast<QWindow *>(window);
    if (!target)
        return false;
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    return true;
}

bool WindowKeys::activate(QObject *window)
{
    auto *target = qobject_cast<QWindow *>(window);
    if (!target)
        return false;
    // A window shown a moment ago may lose the activation again to the
    // window it was opened from: ask until it still holds it a moment later.
    return QTest::qWaitFor([target] {
        if (QGuiApplication::focusWindow() != target) {
            target->requestActivate();
            return false;
        }
        QTest::qWait(100);
        return QGuiApplication::focusWindow() == target;
    }, 5000);
}

static void registerWindowKeys()
{
    qmlRegisterSingletonType<WindowKeys>("TolmTest", 1, 0, "WindowKeys",
                                         [](QQmlEngine *, QJSEngine *) -> QObject * { return new WindowKeys; });
}
Q_COREAPP_STARTUP_FUNCTION(registerWindowKeys)
