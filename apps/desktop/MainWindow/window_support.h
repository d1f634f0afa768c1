// WindowSupport: what the main window's QML needs of the platform: the
// system's beep, a keyboard shortcut as the desktop writes it in menus, and
// Quit asked for from a dialog (over which the window's own shortcuts do
// not reach their commands).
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
    Q_PROPERTY(QString quitShortcut READ quitShortcut CONSTANT)

public:
    using QObject::QObject;

    // The key of Quit, on the menu's command and in every dialog.
    static QString quitShortcut() { return QStringLiteral("Ctrl+Q"); }
    // Quit pressed while a dialog shows: the main window quits as its
    // command does.
    Q_INVOKABLE void requestQuit() { emit quitRequested(); }

    Q_INVOKABLE void beep() const;
    // A shortcut (a key sequence's text such as "Ctrl+Shift+G", or a
    // StandardKey) in the desktop's own words and the interface language
    // ("Ctrl+Mayús+G"); "" for none.
    Q_INVOKABLE static QString shortcutText(const QVariant &shortcut);

signals:
    void quitRequested();
};

} // namespace tolm
