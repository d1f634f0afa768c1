// WindowSupport: what the main window's QML needs of the platform: the
// system's beep, and whether a view file is part of the module (the window
// hosts pages by URL and shows a placeholder for one that is not there).
#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace tolm {

class WindowSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void beep() const;
    // True for a "qrc:" URL of a file compiled into the program, or a local
    // file that exists.
    Q_INVOKABLE static bool exists(const QUrl &url);
    // An object of the (ready) component under `parent` (its visual parent
    // too, for an item), with those of `properties` that it declares set
    // before it completes; the others are left out, as the page contract
    // asks. Null when the creation fails. destroy() removes it.
    Q_INVOKABLE static QObject *create(QObject *component, QObject *parent, const QVariantMap &properties);
};

} // namespace tolm
