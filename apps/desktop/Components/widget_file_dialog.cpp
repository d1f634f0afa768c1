// The program's file dialogs: Qt's widget dialog where no desktop chooser
// answers.
#include "widget_file_dialog.h"

#include "date_words.h"
#include "file_chooser_portal.h"
#include "file_dialog_places.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QIdentityProxyModel>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSplitter>
#include <QWindow>

#include <array>
#include <utility>

namespace tolm {

namespace {

// The list of files as the program writes sizes and dates: Qt's own list
// writes them in the system's locale ("4.0 KiB", "12/28/26 1:05 AM" beside
// Spanish words), the program in the interface's, with its one formatter.
class InterfaceFormats : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Rewrites only the displayed text of two columns. Other roles, such as icons and alignment,
    // and a source that is no QFileSystemModel pass through unchanged.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files)
            return QIdentityProxyModel::data(index, role);
        // The index belongs to this proxy; the file system model understands only its own, so it
        // is mapped before size, isDir or lastModified is asked.
        const QModelIndex source = mapToSource(index);
        // A folder falls through to Qt's own text, as its size on disk says nothing about what it
        // holds.
        if (index.column() == sizeColumn && !files->isDir(source))
            return DateWords::bytes(files->size(source));
        if (index.column() == modifiedColumn) {
            const QDateTime modified = files->lastModified(source);
            // An entry without a valid date keeps what the source model says instead of showing a
            // made-up time.
            if (modified.isValid())
                return DateWords::dateTime(Instant(std::chrono::seconds(modified.toSecsSinceEpoch())));
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // QFileSystemModel's columns: name, size, type, date modified.
    static constexpr int sizeColumn = 1;
    static constexpr int modifiedColumn = 3;
};

// The colour roles of a QML Palette (its colour groups' properties).
constexpr std::array<std::pair<const char *, QPalette::ColorRole>, 20> colourRoles{{
    {"window", QPalette::Window},
    {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},
    {"alternateBase", QPalette::AlternateBase},
    {"text", QPalette::Text},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"brightText", QPalette::BrightText},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"placeholderText", QPalette::PlaceholderText},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
    {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},
    {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},
    {"shadow", QPalette::Shadow},
    {"link", QPalette::Link},
    {"linkVisited", QPalette::LinkVisited},
}};

// Copies the colours a QML palette object has into the given groups. A role that is missing, is no
// colour or is invalid is skipped, so the palette keeps what it had there.
void readGroup(const QObject &group, QPalette &palette, std::initializer_list<QPalette::ColorGroup> into)
{
    for (const auto &[name, role] : colourRoles) {
        const QVariant value = group.property(name);
        if (!value.canConvert<QColor>())
            continue;
        const QColor colour = value.value<QColor>();
        if (!colour.isValid())
            continue;
        for (const QPalette::ColorGroup target : into)
            palette.setColor(target, role, colour);
    }
}

// The window of the item this dialog is declared in, else the one that has
// the focus.
QWindow *windowAbove(const QObject *dialog)
{
    // Climbs the QObject parents, as the dialog object is no item and has no window itself. An
    // item not yet in a window is passed over and the climb goes on.
    for (const QObject *object = dialog->parent(); object; object = object->parent()) {
        if (const auto *item = qobject_cast<const QQuickItem *>(object); item && item->window())
            return item->window();
        if (const auto *window = qobject_cast<const QQuickWindow *>(object))
            return const_cast<QQuickWindow *>(window);
    }
    // May be null when no window of the program has the focus; open() and finish() check for that.
    return QGuiApplication::focusWindow();
}

QUrl homeFolder()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

} // namespace

WidgetFileDialog::WidgetFileDialog(QObject *parent) : QObject(parent) {}

WidgetFileDialog::~WidgetFileDialog()
{
    // The widget is made without a parent, so nothing else frees one that is still open here. With
    // none open this deletes null, which does nothing.
    delete m_dialog.data();
}

// Mode, filters, suffix and folder are read by configure() when a dialog is made, so a change
// waits for the next opening. Title, accept label and palette reach an open dialog at once.
void WidgetFileDialog::setFileMode(FileMode mode)
{
    if (m_fileMode == mode)
        return;
    m_fileMode = mode;
    emit fileModeChanged();
}

void WidgetFileDialog::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    if (m_dialog)
        m_dialog->setWindowTitle(title);
    emit titleChanged();
}

void WidgetFileDialog::setAcceptLabel(const QString &label)
{
    if (m_acceptLabel == label)
        return;
    m_acceptLabel = label;
    // An empty label leaves the open dialog's button as it is; the next dialog then gets Qt's own
    // word.
    if (m_dialog && !label.isEmpty())
        m_dialog->setLabelText(QFileDialog::Accept, label);
    emit acceptLabelChanged();
}

void WidgetFileDialog::setNameFilters(const QStringList &filters)
{
    if (m_nameFilters == filters)
        return;
    m_nameFilters = filters;
    emit nameFiltersChanged();
}

void WidgetFileDialog::setDefaultSuffix(const QString &suffix)
{
    if (m_defaultSuffix == suffix)
        return;
    m_defaultSuffix = suffix;
    emit defaultSuffixChanged();
}

QUrl WidgetFileDialog::currentFolder() const
{
    return m_currentFolder.isEmpty() ? homeFolder() : m_currentFolder;
}

void WidgetFileDialog::setCurrentFolder(const QUrl &folder)
{
    // Compares with the stored folder, not with the home folder that currentFolder() gives in
    // place of an empty one.
    if (m_currentFolder == folder)
        return;
    m_currentFolder = folder;
    emit currentFolderChanged();
}

void WidgetFileDialog::setPalette(QObject *palette)
{
    if (m_palette == palette)
        return;
    // The former palette must be let go first, or its later changes would still be announced as
    // this dialog's.
    disconnect(m_paletteConnection);
    m_palette = palette;
    // A Palette announces a change of any colour as changed().
    if (palette && palette->metaObject()->indexOfSignal("changed()") >= 0)
        m_paletteConnection = connect(palette, SIGNAL(changed()), this, SIGNAL(paletteChanged()));
    if (isVisible())
        applyToApplication(palette);
    emit paletteChanged();
}

bool WidgetFileDialog::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

QFileDialog *WidgetFileDialog::shownWidget() const
{
    // With the option off the desktop's chooser is in use, and the QFileDialog is only its front:
    // it has no widgets to hand out.
    if (!m_dialog || !m_dialog->testOption(QFileDialog::DontUseNativeDialog))
        return nullptr;
    return m_dialog->isVisible() ? m_dialog.data() : nullptr;
}

// Sets the palette of the whole application, so the dialog and the widgets inside it take the
// colours without being named one by one. Without a QApplication there are no widgets to colour.
void WidgetFileDialog::applyToApplication(const QObject *palette)
{
    if (!palette || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QPalette applied = QApplication::palette();
    // All three groups get the general colours first, then the disabled ones overwrite their own.
    // With black text and a grey disabled text, Active and Inactive end up black and Disabled
    // grey; the other way round the grey would be lost.
    readGroup(*palette, applied, {QPalette::Active, QPalette::Inactive, QPalette::Disabled});
    if (const QObject *disabled = palette->property("disabled").value<QObject *>())
        readGroup(*disabled, applied, {QPalette::Disabled});
    QApplication::setPalette(applied);
}

void WidgetFileDialog::configure(QFileDialog &dialog, const QString &name) const
{
    // Comes first because Qt wants this option set before other properties: it decides whether the
    // dialog builds its own widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog, !FileChooserPortal::desktopChooses());
    dialog.setWindowTitle(m_title);
    switch (m_fileMode) {
    case OpenFile:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case OpenFiles:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case SaveFile:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case Folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    // Name filters are for files, so they are left out when a folder is chosen.
    if (!m_nameFilters.isEmpty() && m_fileMode != Folder)
        dialog.setNameFilters(m_nameFilters);
    dialog.setDefaultSuffix(m_defaultSuffix);
    dialog.setSidebarUrls(FileDialogPlaces::places(FileDialogPlaces::ofThisSession()));
    dialog.setDirectoryUrl(currentFolder());
    // A suggested name makes sense only for saving; the other modes ignore the one given to
    // open().
    if (!name.isEmpty() && m_fileMode == SaveFile)
        dialog.selectFile(name);
    if (!m_acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, m_acceptLabel);
}

void WidgetFileDialog::open(const QString &name)
{
    // One dialog at a time: a second call brings the open one forward, and its name argument is
    // not used.
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    applyToApplication(m_palette);
    // No parent, so its life is managed here: finish() deletes it after use, the destructor if it
    // is still open.
    auto *dialog = new QFileDialog;
    m_dialog = dialog;
    configure(*dialog, name);
    // Needs configure() to have run, which sets the option tested here. The desktop's chooser
    // draws its own list and gets no proxy; otherwise the dialog is the proxy's parent and frees
    // it.
    if (dialog->testOption(QFileDialog::DontUseNativeDialog))
        dialog->setProxyModel(new InterfaceFormats(dialog));
    dialog->setWindowModality(Qt::ApplicationModal);
    // Above the program's window, centred on it.
    dialog->winId();
    m_above = windowAbove(this);
    // A widget has a window handle only once its native window exists, so the winId() call must
    // stay ahead of this.
    if (m_above && dialog->windowHandle())
        dialog->windowHandle()->setTransientParent(m_above);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableSize();
        // At most 760 by 480, and 40 less than the screen's free room: on 800 by 480 it becomes
        // 760 by 440.
        dialog->resize(qMin(760, room.width() - 40), qMin(480, room.height() - 40));
    }
    // Room for a drive's name among the places.
    if (auto *splitter = dialog->findChild<QSplitter *>(QStringLiteral("splitter")))
        splitter->setSizes({180, dialog->width() - 180});
    connect(dialog, &QFileDialog::finished, this, &WidgetFileDialog::finish);
    // The dialog is the connection's context, so the connection ends when the dialog is deleted.
    connect(this, &WidgetFileDialog::paletteChanged, dialog, [this] {
        if (isVisible())
            applyToApplication(m_palette);
    });
    // Returns at once; the outcome arrives later through finish().
    dialog->open();
    emit visibleChanged();
}

void WidgetFileDialog::close()
{
    // Takes the same way as Cancel: reject() leads to finish(), which emits rejected().
    if (m_dialog)
        m_dialog->reject();
}

void WidgetFileDialog::finish(int result)
{
    QFileDialog *dialog = m_dialog;
    if (!dialog)
        return;
    // Cleared before any signal goes out, so a handler sees the dialog as closed and may call
    // open() again for a new one.
    m_dialog = nullptr;
    // This runs inside the dialog's own finished signal, so deleting it outright would destroy the
    // sender. It also has to live on for selectedUrls() below.
    dialog->deleteLater();
    if (result == QDialog::Accepted) {
        m_selected = dialog->selectedUrls();
        emit selectedChanged();
        // The next opening starts where this one ended: in the chosen
        // file's folder, or beside the chosen folder.
        const QUrl chosen = m_selected.value(0).adjusted(QUrl::StripTrailingSlash);
        // /home/ana/Documents/key.txt gives /home/ana/Documents. A chosen folder /media/ana/KEY/
        // gives /media/ana, as its closing slash is gone already; with it, only the empty name
        // behind the slash would be removed.
        const QUrl folder = chosen.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        // With nothing selected the address is empty and the former folder stays.
        if (folder.isValid() && !folder.path().isEmpty())
            setCurrentFolder(folder);
    }
    // The keyboard goes back to the window the dialog was above (without
    // a window manager nothing else would give it back).
    if (m_above)
        m_above->requestActivate();
    emit visibleChanged();
    // The result comes last, so its handlers find the selection, the folder and the visibility up
    // to date. After a rejection the earlier selection is still there.
    if (result == QDialog::Accepted)
        emit accepted();
    else
        emit rejected();
}

} // namespace tolm

#include "moc_widget_file_dialog.cpp"
