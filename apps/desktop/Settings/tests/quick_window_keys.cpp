// Real key presses for a window of its own, for the Settings tests.
#include "quick_window_keys.h"

// The program is a QGuiApplication: QTest's widget paths must stay out.
#undef QT_WIDGETS_LIB
#include <QTest>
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

static void registerWindowKeys()
{
    qmlRegisterSingletonType<WindowKeys>("TolmTest", 1, 0, "WindowKeys",
                                         [](QQmlEngine *, QJSEngine *) -> QObject * { return new WindowKeys; });
}
Q_COREAPP_STARTUP_FUNCTION(registerWindowKeys)
