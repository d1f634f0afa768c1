// What the file dialogs' Qt Quick tests need to use Qt's widget dialog as a
// person does: type into its name field, click a place beside the files,
// press Return or its accepting button, make a folder, read its buttons and
// labels, and save a picture of it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class FileDialogDriver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the WidgetFileDialog `dialog` shows Qt's widget dialog now.
    Q_INVOKABLE static bool shown(QObject *dialog);
    Q_INVOKABLE static QString name(QObject *dialog);
    Q_INVOKABLE static QString folder(QObject *dialog);
    // Replaces the name with `text`, typed key by key.
    Q_INVOKABLE static void typeName(QObject *dialog, const QString &text);
    // The places beside the files, as local paths ("" for the computer).
    Q_INVOKABLE static QStringList places(QObject *dialog);
    // Clicks the place `path`; false when none is shown.
    Q_INVOKABLE static bool clickPlace(QObject *dialog, const QString &path);
    // True once the dialog shows the folder `name`; until then opens it
    // with a double click when the list shows it.
    Q_INVOKABLE static bool enterListed(QObject *dialog, const QString &name);
    Q_INVOKABLE static void pressReturn(QObject *dialog);
    Q_INVOKABLE static void clickAccept(QObject *dialog);
    // Clicks "Create New Folder" and types `name` over the name it offers.
    Q_INVOKABLE static void makeFolder(QObject *dialog, const QString &name);
    // The texts of the shown buttons (tool buttons by their tool tips) and
    // labels, without their mnemonics.
    Q_INVOKABLE static QStringList texts(QObject *dialog);
    // What the list of files says: the column titles of the detail view,
    // then for each entry of the folder shown its cells ("usb", "", "Folder",
    // a date), joined by " | "; and the entries of the file type list.
    Q_INVOKABLE static QStringList listed(QObject *dialog);
    // Shows the list of files as the detail view (its columns).
    Q_INVOKABLE static void showDetails(QObject *dialog);
    // The colours, as #rrggbb, the dialog's palette gives a role
    // ("window", "text", "highlight", "highlightedText", "base").
    Q_INVOKABLE static QString colour(QObject *dialog, const QString &role);
    // Saves a picture of the dialog as <name>.png among the screenshots.
    Q_INVOKABLE static QString shot(QObject *dialog, const QString &name);
    Q_INVOKABLE static bool makePath(const QString &path);
    // Writes a file of `size` bytes at `path`.
    Q_INVOKABLE static bool writeFile(const QString &path, qint64 size);
    Q_INVOKABLE static bool exists(const QString &path);
};
