// WidgetFileDialog: the program's open, save and folder dialogs for QML.
// Where the desktop's file chooser answers (file_chooser_portal.h) it shows
// that; elsewhere Qt's own widget dialog (QFileDialog, not native), which
// keeps a typed name when the folder changes, saves a new file into the
// folder shown, creates folders and lists the home folder and the mounted
// drives beside its files. Qt Quick's own fallback dialog does none of
// that well.
//
// The dialog draws with the QApplication's palette, which it sets from
// `palette` (the Theme's Palette) when it opens and while it is open. It
// opens in `currentFolder` (the home folder unless set), then in the folder
// last chosen, above the window of the item it is declared in.
//
// Threads: GUI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqml.h>

class QFileDialog;
class QWindow;

namespace tolm {

class WidgetFileDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FileMode fileMode READ fileMode WRITE setFileMode NOTIFY fileModeChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // The accepting button's text ("" keeps Qt's own).
    Q_PROPERTY(QString acceptLabel READ acceptLabel WRITE setAcceptLabel NOTIFY acceptLabelChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    // Added to a saved name that has none ("txt").
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix WRITE setDefaultSuffix NOTIFY defaultSuffixChanged)
    Q_PROPERTY(QUrl currentFolder READ currentFolder WRITE setCurrentFolder NOTIFY currentFolderChanged)
    // The chosen file or folder once accepted (the first of several).
    Q_PROPERTY(QUrl selectedFile READ selectedFile NOTIFY selectedChanged)
    Q_PROPERTY(QUrl selectedFolder READ selectedFile NOTIFY selectedChanged)
    Q_PROPERTY(QList<QUrl> selectedFiles READ selectedFiles NOTIFY selectedChanged)
    // The Theme's Palette (a QML Palette).
    Q_PROPERTY(QObject *palette READ palette WRITE setPalette NOTIFY paletteChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    // The first three as Qt Quick's FileDialog numbers them.
    enum FileMode { OpenFile, OpenFiles, SaveFile, Folder };
    Q_ENUM(FileMode)

    explicit WidgetFileDialog(QObject *parent = nullptr);
    ~WidgetFileDialog() override;

    FileMode fileMode() const { return m_fileMode; }
    void setFileMode(FileMode mode);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString acceptLabel() const { return m_acceptLabel; }
    void setAcceptLabel(const QString &label);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    QString defaultSuffix() const { return m_defaultSuffix; }
    void setDefaultSuffix(const QString &suffix);
    QUrl currentFolder() const;
    void setCurrentFolder(const QUrl &folder);
    QUrl selectedFile() const { return m_selected.value(0); }
    QList<QUrl> selectedFiles() const { return m_selected; }
    QObject *palette() const { return m_palette; }
    void setPalette(QObject *palette);
    bool isVisible() const;

    // Opens the dialog; a Save dialog offers `name` ("" offers none).
    Q_INVOKABLE void open(const QString &name = {});
    Q_INVOKABLE void close();

    // The widget dialog while it is shown (tests drive it); null otherwise
    // or where the desktop's chooser shows instead.
    QFileDialog *shownWidget() const;

    // The QApplication's palette from a QML Palette: its active colours for
    // the active and inactive groups, its disabled ones for the disabled.
    static void applyToApplication(const QObject *palette);

signals:
    void fileModeChanged();
    void titleChanged();
    void acceptLabelChanged();
    void nameFiltersChanged();
    void defaultSuffixChanged();
    void currentFolderChanged();
    void selectedChanged();
    void paletteChanged();
    void visibleChanged();
    void accepted();
    void rejected();

private:
    void configure(QFileDialog &dialog, const QString &name) const;
    void finish(int result);

    FileMode m_fileMode = OpenFile;
    QString m_title;
    QString m_acceptLabel;
    QStringList m_nameFilters;
    QString m_defaultSuffix;
    QUrl m_currentFolder;
    QList<QUrl> m_selected;
    QPointer<QObject> m_palette;
    QMetaObject::Connection m_paletteConnection;
    QPointer<QFileDialog> m_dialog;
    QPointer<QWindow> m_above;
};

} // namespace tolm
