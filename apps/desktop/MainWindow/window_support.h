// WindowSupport: what the main window's QML needs of the platform: the
// system's beep, and a keyboard shortcut as the desktop writes it in menus.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>

namespace tolm {

class WindowSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void beep() const;
    // A shortcut (a key sequence's text such as "Ctrl+Shift+G", or a
    // StandardKey) in the desktop's own words and the interface language
    // ("Ctrl+Mayús+G"); "" for none.
    Q_INVOKABLE static QString shortcutText(const QVariant &shortcut);
};

} // namespace tolm
