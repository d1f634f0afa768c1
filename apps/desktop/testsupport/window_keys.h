// Real key presses for a window of its own (the Settings and About
// windows), which a QML TestCase's keyClick cannot reach: they go through the window system
// interface, so the window's shortcuts see them as a person's keys.
#pragma once

#include <QObject>

class WindowKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Presses and releases `key` with `modifiers` (Qt::Key and
    // Qt::KeyboardModifiers values) in `window`, a QWindow.
    Q_INVOKABLE static bool click(QObject *window, int key, int modifiers);
    // Makes `window` the window that has the keyboard; false when it did
    // not become that within five seconds.
    Q_INVOKABLE static bool activate(QObject *window);
};
