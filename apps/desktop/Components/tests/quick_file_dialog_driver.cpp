// The widget dialog driven with real key presses and clicks.
#include "quick_file_dialog_driver.h"

#include "widget_file_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QTreeView>
#include <QApplication>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QtQml/qqml.h>

namespace {

// Gives Qt's file dialog behind a QML object, or null when the object is no WidgetFileDialog, when
// none is open, or when the desktop's own chooser is in use, whose widgets can't be reached from
// here. The methods below take that null as "nothing to do", so a test may call them before the
// dialog is up.
QFileDialog *widgetOf(QObject *dialog)
{
    auto *chooser = qobject_cast<tolm::WidgetFileDialog *>(dialog);
    return chooser ? chooser->shownWidget() : nullptr;
}

// Finds the field by the object name Qt gives it inside QFileDialog. That name is not public API,
// so a change of it in Qt would show here as a null field.
QLineEdit *nameField(QFileDialog *widget)
{
    return widget ? widget->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
}

// The list of files shown: the list or the detail view, as chosen.
QAbstractItemView *shownFiles(QFileDialog *widget)
{
    if (!widget)
        return nullptr;
    // QFileDialog holds both views at once and shows one of them, so being found is not enough:
    // the visible one is the one a person sees.
    for (const char *name : {"listView", "treeView"})
        if (auto *view = widget->findChild<QAbstractItemView *>(QLatin1String(name)); view && view->isVisible())
            return view;
    return nullptr;
}

// Drops each ampersand that no other follows: "&Save" becomes "Save", and "A && B", Qt's way to
// write a real ampersand, becomes "A & B".
QString withoutMnemonic(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

} // namespace

bool FileDialogDriver::shown(QObject *dialog)
{
    return widgetOf(dialog) != nullptr;
}

QString FileDialogDriver::name(QObject *dialog)
{
    const QLineEdit *field = nameField(widgetOf(dialog));
    return field ? field->text() : QString();
}

QString FileDialogDriver::folder(QObject *dialog)
{
    const QFileDialog *widget = widgetOf(dialog);
    return widget ? widget->directory().absolutePath() : QString();
}

void FileDialogDriver::typeName(QObject *dialog, const QString &text)
{
    QLineEdit *field = nameField(widgetOf(dialog));
    if (!field)
        return;
    // The click gives the field the focus. Select all and Backspace then empty it, which matters
    // when the text is empty, as no typed key would replace the old name.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

QStringList FileDialogDriver::places(QObject *dialog)
{
    QStringList found;
    if (const QFileDialog *widget = widgetOf(dialog))
        for (const QUrl &url : widget->sidebarUrls())
            found << url.toLocalFile();
    return found;
}

bool FileDialogDriver::clickPlace(QObject *dialog, const QString &path)
{
    QFileDialog *widget = widgetOf(dialog);
    auto *sidebar = widget ? widget->findChild<QListView *>(QStringLiteral("sidebar")) : nullptr;
    if (!sidebar)
        return false;
    const QAbstractItemModel *model = sidebar->model();
    const QUrl wanted = QUrl::fromLocalFile(path);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // The sidebar keeps each place's address in the role after UserRole.
        if (model->data(index, Qt::UserRole + 1).toUrl() != wanted)
            continue;
        // A place out of view has its rectangle outside the viewport, so the list scrolls first.
        // The click goes to the viewport, the widget that takes an item view's mouse events and
        // whose coordinates visualRect uses.
        sidebar->scrollTo(index);
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualRect(index).center());
        return true;
    }
    return false;
}

// Made to be called again until it returns true. Qt's file system model fills its rows in the
// background, so the entry may be missing at first, and even the call that opens the folder
// returns false: the next one sees the new folder.
bool FileDialogDriver::enterListed(QObject *dialog, const QString &name)
{
    QFileDialog *widget = widgetOf(dialog);
    if (!widget)
        return false;
    // Compares the last part of the path only: in /media/ana/usb the name "usb" matches. A listed
    // folder with the same name as the one shown is therefore not entered.
    if (widget->directory().dirName() == name)
        return true;
    QAbstractItemView *list = shownFiles(widget);
    if (!list)
        return false;
    const QAbstractItemModel *model = list->model();
    const QModelIndex root = list->rootIndex();
    // Rows are counted under the view's root index, the folder shown; the model itself is a tree
    // that starts higher up.
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        if (index.data().toString() != name)
            continue;
        list->scrollTo(index);
        const QPoint centre = list->visualRect(index).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        // The double click can change the folder and with it the view's root, so the indexes taken
        // before it are not used again.
        break;
    }
    return false;
}

void FileDialogDriver::pressReturn(QObject *dialog)
{
    if (QLineEdit *field = nameField(widgetOf(dialog)))
        QTest::keyClick(field, Qt::Key_Return);
}

void FileDialogDriver::clickAccept(QObject *dialog)
{
    QFileDialog *widget = widgetOf(dialog);
    auto *box = widget ? widget->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
    if (!box)
        return;
    // The button is found by its role, not its text, since the text changes with the language and
    // the accept label.
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
}

void FileDialogDriver::makeFolder(QObject *dialog, const QString &name)
{
    QFileDialog *widget = widgetOf(dialog);
    auto *button = widget ? widget->findChild<QToolButton *>(QStringLiteral("newFolderButton")) : nullptr;
    if (!button)
        return;
    // The click makes the folder and opens its name for editing before it returns, so the editor
    // can be looked for right away.
    QTest::mouseClick(button, Qt::LeftButton);
    // The new folder's name is open for editing in the list.
    QAbstractItemView *list = shownFiles(widget);
    QLineEdit *editor = nullptr;
    // Searching below the list keeps the dialog's own name field out. Only a visible line edit
    // counts, and the last one found is used.
    if (list)
        for (QLineEdit *field : list->findChildren<QLineEdit *>())
            if (field->isVisible())
                editor = field;
    if (!editor)
        return;
    // Selecting all makes the typed name replace the offered one; Return then closes the editor,
    // which renames the folder.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
}

QStringList FileDialogDriver::texts(QObject *dialog)
{
    QStringList found;
    const QFileDialog *widget = widgetOf(dialog);
    if (!widget)
        return found;
    for (const QAbstractButton *button : widget->findChildren<QAbstractButton *>())
        if (button->isVisible())
            found << withoutMnemonic(button->text().isEmpty() ? button->toolTip() : button->text());
    for (const QLabel *label : widget->findChildren<QLabel *>())
        if (label->isVisible())
            found << withoutMnemonic(label->text());
    return found;
}

QStringList FileDialogDriver::listed(QObject *dialog)
{
    QStringList found;
    QFileDialog *widget = widgetOf(dialog);
    QAbstractItemView *view = shownFiles(widget);
    if (!view || !view->model())
        return found;
    const QAbstractItemModel *model = view->model();
    // Only the detail view is a QTreeView, so the line of titles is missing in the list view and
    // the entries come first there.
    if (const auto *tree = qobject_cast<QTreeView *>(view)) {
        QStringList titles;
        for (int column = 0; column < model->columnCount(view->rootIndex()); ++column)
            if (!tree->header()->isSectionHidden(column))
                titles << model->headerData(column, Qt::Horizontal).toString();
        found << titles.join(QStringLiteral(" | "));
    }
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        QStringList cells;
        // Cells are read through the view's own model, so they carry whatever a proxy model set on
        // the dialog makes of sizes and dates.
        for (int column = 0; column < model->columnCount(root); ++column)
            cells << model->index(row, column, root).data().toString();
        found << cells.join(QStringLiteral(" | "));
    }
    if (const auto *types = widget->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < types->count(); ++i)
            found << types->itemText(i);
    return found;
}

void FileDialogDriver::showDetails(QObject *dialog)
{
    if (QFileDialog *widget = widgetOf(dialog))
        widget->setViewMode(QFileDialog::Detail);
}

bool FileDialogDriver::writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    // A file that can't be opened and a write that comes up short both give false. A size of 0
    // leaves an empty file and gives true.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray(size, 'x')) == size;
}

QString FileDialogDriver::colour(QObject *dialog, const QString &role)
{
    const QFileDialog *widget = widgetOf(dialog);
    if (!widget)
        return {};
    static const QHash<QString, QPalette::ColorRole> roles{
        {QStringLiteral("window"), QPalette::Window},       {QStringLiteral("text"), QPalette::Text},
        {QStringLiteral("base"), QPalette::Base},           {QStringLiteral("highlight"), QPalette::Highlight},
        {QStringLiteral("highlightedText"), QPalette::HighlightedText},
        {QStringLiteral("buttonText"), QPalette::ButtonText}, {QStringLiteral("windowText"), QPalette::WindowText}};
    // The colour is that of the palette's current group. An unknown role name falls back to
    // NoRole, so a misspelt one still gives a string.
    return widget->palette().color(roles.value(role, QPalette::NoRole)).name();
}

QString FileDialogDriver::shot(QObject *dialog, const QString &name)
{
    QFileDialog *widget = widgetOf(dialog);
    if (!widget)
        return {};
    // Handles waiting events first, so that layout and changes still in the queue are in the
    // picture.
    QCoreApplication::processEvents();
    QString folder = qEnvironmentVariable("TOLM_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("tolm-screenshots"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // The widget draws itself into the picture, so no real screen is needed. An empty string means
    // that saving failed.
    return widget->grab().save(path) ? path : QString();
}

bool FileDialogDriver::makePath(const QString &path)
{
    return QDir().mkpath(path);
}

bool FileDialogDriver::exists(const QString &path)
{
    return QFileInfo::exists(path);
}

namespace {

void registerFileDialogDriver()
{
    // The QML engine owns the object the callback makes and deletes it, so nothing here keeps a
    // pointer to it.
    qmlRegisterSingletonType<FileDialogDriver>("TolmTest", 1, 0, "FileDialogDriver",
                                               [](QQmlEngine *, QJSEngine *) -> QObject * { return new FileDialogDriver; });
}

} // namespace

// Runs the registration while the application object is being constructed, before a test's QML can
// import TolmTest.
Q_COREAPP_STARTUP_FUNCTION(registerFileDialogDriver)

