// Screenshots and look switching for the Qt Quick tests.
#include "test_support.h"

#include "app_model.h"
#include "qml_warnings.h"
#include "services/translations.h"
#include "setup_problem_text.h"
#include "tests/app_model_test_options.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>
#include <QImage>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tolm {

// Lets QML tests drive and inspect the views: it switches language and palette, photographs items,
// reads the accessibility tree and builds started application models. A set of pictures begins
// with the check for unnamed controls, and goes on to set each look and take its picture only when
// that check finds nothing. The two accessibility readers share one path: turn accessibility on,
// handle events, wait for delegates, then walk down from the window and keep what lies under the
// given item. Both model builders set the private home before they build the options, then start
// the model and wait for it.
TestSupport::TestSupport(QQmlEngine *engine)
    : QObject(engine)
    , m_engine(engine)
{
}

// Any language but "es" gets the en_US locale, while installTranslations receives the name
// unchanged; its result is passed on to the caller.
int TestSupport::setLanguage(const QString &language)
{
    // The locale first: the language change that the catalogues announce
    // makes views re-read numbers and dates in it.
    QLocale::setDefault(QLocale(language == QLatin1String("es") ? QStringLiteral("es_ES") : QStringLiteral("en_US")));
    const int loaded = installTranslations(language, {QStringLiteral("qtbase")});
    // Installed catalogues alone do not refresh QML: this makes the engine evaluate bindings with
    // translated strings again. The events handled next let the views react before the caller
    // looks at them.
    m_engine->retranslate();
    QCoreApplication::processEvents();
    return loaded;
}

void TestSupport::setDark(bool dark)
{
    // Through QML, so that the engine's own Theme instance is the one set.
    QQmlComponent setter(m_engine);
    setter.setData("import QtQml\nimport Tolm\nQtObject { function apply(on) { Theme.dark = on } }", QUrl());
    // The helper object lives only for this call, while the Theme singleton keeps the value in the
    // engine. If the inline component cannot be created, the palette stays as it was.
    std::unique_ptr<QObject> object(setter.create());
    if (object)
        QMetaObject::invokeMethod(object.get(), "apply", Q_ARG(QVariant, dark));
    QCoreApplication::processEvents();
}

void TestSupport::expectQmlWarning(const QString &pattern)
{
    QmlWarnings::expect(pattern);
}

QString TestSupport::shot(QQuickItem *item, const QString &name)
{
    // An item outside a window has nothing to grab, so the caller gets an empty path.
    if (!item || !item->window())
        return {};
    QCoreApplication::processEvents();
    const QImage window = item->window()->grabWindow();
    const qreal ratio = window.devicePixelRatio();
    // The grabbed image is in device pixels, the item's geometry in logical ones. With a ratio of
    // 2, an item at x 10 and 100 wide is cut out from pixel 20 with a width of 200.
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect pixels(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                       qRound(area.height() * ratio));
    QString folder = qEnvironmentVariable("TOLM_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("tolm-screenshots"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    window.copy(pixels).save(path);
    return path;
}

QStringList TestSupport::shots(QQuickItem *item, const QString &name)
{
    // A page is photographed when it is done: every control has its names.
    if (const QStringList unnamed = unnamedControls(item); !unnamed.isEmpty()) {
        // Raises a JavaScript exception in the QML code that called, with the picture's name and
        // every finding joined into one message.
        m_engine->throwError(QStringLiteral("%1: %2").arg(name, unnamed.join(QStringLiteral("; "))));
        return {};
    }
    // The language outside: a change of language makes every view read its
    // texts again, a change of look only repaints.
    QStringList paths;
    // Paths come back as light then dark for English, then the same for Spanish: "page" gives
    // page-light-en, page-dark-en, page-light-es, page-dark-es. An item without a window passes
    // the name check with no findings and yields four empty paths.
    for (const auto *language : {"en", "es"}) {
        setLanguage(QString::fromLatin1(language));
        for (const bool dark : {false, true}) {
            setDark(dark);
            paths << shot(item, QStringLiteral("%1-%2-%3").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                            QString::fromLatin1(language)));
        }
    }
    setDark(false);
    setLanguage(QStringLiteral("en"));
    return paths;
}

namespace {

// Calls visit(element, item) for every element that is not hidden of the
// item `under` and its descendants, depth first. A web page's own elements
// are the page's, not the view's (and come and go while it loads): the walk
// stays out of them.
void walkAccessible(QAccessibleInterface *node, const QQuickItem *under,
                    const std::function<void(QAccessibleInterface *, const QQuickItem *)> &visit, int depth = 0)
{
    // The depth limit ends the recursion even if the tree should lead back into itself.
    if (!node || depth > 64)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        // Skipping an invisible element also skips everything below it.
        if (!child || !child->isValid() || child->state().invisible)
            continue;
        const auto *item = qobject_cast<const QQuickItem *>(child->object());
        // The walk starts at the window, so it passes through elements outside `under`, and
        // through ones that are no QQuickItem, without visiting them; their children may still
        // belong to the item.
        if (item && (item == under || under->isAncestorOf(item)))
            visit(child, item);
        // The web view's own element has been visited by now; only its children are left out.
        if (!item || !QByteArray(item->metaObject()->className()).contains("WebEngine"))
            walkAccessible(child, under, visit, depth + 1);
    }
}

// Item views make their delegates asynchronously: a delegate already in the
// window but still being made has not had its bindings (objectName, names)
// applied. Waits until the engine makes nothing more, at most five seconds.
void waitForIncubation(const QQuickItem *item)
{
    // An item that no QML engine made, or an engine without an incubation controller, leaves
    // nothing to wait for.
    QQmlEngine *engine = qmlEngine(item);
    QQmlIncubationController *controller = engine ? engine->incubationController() : nullptr;
    if (!controller)
        return;
    QDeadlineTimer deadline(5000);
    // Incubation advances through the event loop, so events are handled in slices of up to 20 ms.
    // Running out of time is not reported: the caller goes on with what exists.
    while (controller->incubatingObjectCount() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString roleName(QAccessible::Role role)
{
    // valueToKey gives null for a number that is no named role, hence the "?".
    const char *name = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return QString::fromLatin1(name ? name : "?");
}

} // namespace

QVariantList TestSupport::accessibleTree(QQuickItem *item)
{
    QVariantList out;
    if (!item || !item->window())
        return out;
    // Qt Quick Controls fill in their accessible roles and names once accessibility is active,
    // which without a client it may not be. This has to come before the walk.
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    waitForIncubation(item);
    walkAccessible(QAccessible::queryAccessibleInterface(item->window()), item,
                   [&out](QAccessibleInterface *element, const QQuickItem *) {
                       // Elements without a text interface report an empty "text".
                       QAccessibleTextInterface *text = element->textInterface();
                       out << QVariantMap{
                           {QStringLiteral("role"), roleName(element->role())},
                           {QStringLiteral("name"), element->text(QAccessible::Name)},
                           {QStringLiteral("value"), element->text(QAccessible::Value)},
                           {QStringLiteral("text"), text ? text->text(0, text->characterCount()) : QString()},
                           {QStringLiteral("password"), bool(element->state().passwordEdit)},
                           {QStringLiteral("checked"), bool(element->state().checked)}};
                   });
    return out;
}

int TestSupport::setupProblem(const QString &name)
{
    return QMetaEnum::fromType<SetupProblem::Case>().keyToValue(name.toLatin1().constData());
}

QQuickItem *TestSupport::findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (const char *list : {"children", "contentChildren"}) {
        // The reference is invalid when the item has no list property of that name, as with
        // contentChildren on a plain Item.
        const QQmlListReference items(item, list);
        if (!items.isValid())
            continue;
        // Entries that are no QQuickItem become null in the cast, and the recursive call answers
        // null for them.
        for (qsizetype i = 0; i < items.count(); ++i)
            if (QQuickItem *found = findItem(qobject_cast<QQuickItem *>(items.at(i)), name))
                return found;
    }
    return nullptr;
}

QStringList TestSupport::unnamedControls(QQuickItem *item)
{
    using R = QAccessible::Role;
    static const std::set<R> controls{R::Button,   R::CheckBox, R::RadioButton, R::ComboBox,   R::EditableText,
                                      R::ListItem, R::MenuItem, R::Link,        R::Slider,     R::SpinBox,
                                      R::ButtonMenu, R::ButtonDropDown, R::ButtonDropGrid};
    QStringList out;
    if (!item || !item->window())
        return out;
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    waitForIncubation(item);
    walkAccessible(QAccessible::queryAccessibleInterface(item->window()), item,
                   [&out](QAccessibleInterface *element, const QQuickItem *control) {
                       // The text a combo box shows is part of the combo box.
                       const QQuickItem *parent = control->parentItem();
                       if (!controls.contains(element->role()) || (parent && parent->inherits("QQuickComboBox")))
                           return;
                       const QString name = element->text(QAccessible::Name).trimmed();
                       // A button with objectName "save" and no accessible name reads: Button
                       // QQuickButton "save": no accessible name. The two checks below are
                       // independent, so one control can add two lines.
                       const QString what = QStringLiteral("%1 %2 \"%3\"")
                                                .arg(roleName(element->role()),
                                                     QString::fromLatin1(control->metaObject()->className()),
                                                     control->objectName().isEmpty() ? name : control->objectName());
                       if (name.isEmpty())
                           out << what + QStringLiteral(": no accessible name");
                       if (control->objectName().isEmpty())
                           out << what + QStringLiteral(": no objectName");
                   });
    return out;
}

int TestSupport::startBeacon()
{
    // Later calls return the same port, and the count runs on.
    if (!m_beacon) {
        m_beacon = new QTcpServer(this);
        connect(m_beacon, &QTcpServer::newConnection, this, [this] {
            // Connections are counted as they arrive and closed unanswered; what the client sends
            // is not read.
            while (QTcpSocket *socket = m_beacon->nextPendingConnection()) {
                ++m_beaconHits;
                socket->close();
                socket->deleteLater();
            }
        });
        // Port 0 lets the system pick a free one, which serverPort then reports.
        m_beacon->listen(QHostAddress::LocalHost, 0);
    }
    return m_beacon->serverPort();
}

QString TestSupport::makeTempDir()
{
    // Kept until the program ends: views may still read files from it.
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    // QTemporaryDir deletes its folder when destroyed, so the object itself must be kept, not just
    // its path.
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return {};
    folders.push_back(std::move(folder));
    return folders.back()->path();
}

QObject *TestSupport::makeAppModel(const QString &root)
{
    test::usePrivateHome(std::filesystem::path(root.toStdString()));
    return startedAppModel(viewAppModelOptions());
}

QObject *TestSupport::makeAppModelWithoutServiceManager(const QString &root)
{
    test::usePrivateHome(std::filesystem::path(root.toStdString()));
    AppModel::Options options = viewAppModelOptions();
    options.agentInstalled = true;
    return startedAppModel(std::move(options));
}

bool TestSupport::addFolderDestination(QObject *appModel, const QString &path)
{
    auto *app = qobject_cast<AppModel *>(appModel);
    if (!app || !QDir().mkpath(path)) {
        qWarning("no folder %s", qPrintable(path));
        return false;
    }
    // Taken before the request, so that the growth awaited below is measured from the old size.
    const std::size_t before = app->library().size();
    QFuture<FolderDestinationResult> added = app->addFolderDestination(path.toStdString(), false, std::nullopt);
    if (!QTest::qWaitFor([&] { return added.isFinished(); }, 30000))
        return false;
    if (!added.result()) {
        qWarning("folder destination not added");
        return false;
    }
    // A finished future does not yet mean the library lists the destination, so this is a second
    // wait; together they can take 50 seconds.
    if (QTest::qWaitFor([&] { return app->library().size() > before; }, 20000))
        return true;
    qWarning("the library still lists %d destinations", int(app->library().size()));
    return false;
}

AppModel::Options viewAppModelOptions()
{
    using namespace std::chrono_literals;
    AppModel::Options options = test::quietAppModelOptions();
    // The program's words for problems.
    options.problemText = problemtext::alertTextHere;
    options.problemTitle = [](SetupProblem problem) { return problemtext::title(problem); };
    AppModel::Timing &timing = options.timing;
    // The short intervals go in first; the assignments below then replace some of them.
    test::useShortTiming(timing);
    // The views' index is read a little less often.
    timing.observeEvery = 100ms;
    timing.observeFirstRetry = 100ms;
    timing.notificationPause = 50ms;
    timing.verifyPoll = 100ms;
    return options;
}

QObject *startedAppModel(AppModel::Options options)
{
    auto *model = new AppModel(std::move(options));
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    model->start();
    // The wait runs the event loop, so the model can finish starting on this thread. On a timeout
    // the model is deleted here, before QML has seen it.
    if (!QTest::qWaitFor([model] { return model->started(); }, 20000)) {
        delete model;
        return nullptr;
    }
    return model;
}

} // namespace tolm
