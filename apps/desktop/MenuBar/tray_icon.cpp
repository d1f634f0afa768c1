// The tray icon: a QSystemTrayIcon whose picture carries the overall
// status's dot, and the controller's menu.
#include "tray_icon.h"

#include "app_model_follow.h"
#include "app_model.h"
#include "date_words.h"
#include "tray_image.h"
#include "tray_menu.h"
#include "tray_menu_controller.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace tolm {

namespace {

// Takes the names that overallSymbol produces. "shield" has no branch of its own, so it and
// unknown names share the last return; a new symbol needs a branch here to get its own picture.
QString themeIconName(const QString &symbol)
{
    if (symbol == QLatin1String("arrow.triangle.2.circlepath"))
        return QStringLiteral("view-refresh-symbolic");
    if (symbol == QLatin1String("exclamationmark.shield.fill"))
        return QStringLiteral("dialog-warning-symbolic");
    if (symbol == QLatin1String("checkmark.shield.fill"))
        return QStringLiteral("emblem-ok-symbolic");
    if (symbol == QLatin1String("archivebox"))
        return QStringLiteral("mail-read-symbolic");
    return QStringLiteral("security-high-symbolic");
}

// The symbol from the icon theme in one colour; empty when the theme has none.
QIcon tinted(const QString &symbol, const QColor &color)
{
    const QIcon base = QIcon::fromTheme(themeIconName(symbol));
    if (base.isNull())
        return {};
    // The premultiplied format carries an alpha channel, which the compositing below relies on to
    // know the symbol's shape.
    QImage image = base.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the fill only where the image is already opaque, scaled by its alpha. The
    // symbol's outline and soft edges survive while its own colour is replaced; the default mode
    // would paint a solid square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

// Joins the controller, which owns the actions and the status, to the Qt menu and icon that show
// them. Data flows one way, from the controller's two signals into fill and paint; clicks go back
// through the controller.
class TrayIcon : public QObject {
public:
    TrayIcon(AppModel *model, QObject *navigation)
        : QObject(model)
        , m_controller(model, navigation, this)
    {
        m_icon.setContextMenu(&m_menu);
        connect(&m_controller, &TrayMenuController::statusChanged, this, &TrayIcon::paint);
        connect(&m_controller, &TrayMenuController::actionsChanged, this, &TrayIcon::fill);
        // Time alone changes the relative date without any model signal, so the items are worked
        // out again just before the menu opens.
        connect(&m_menu, &QMenu::aboutToShow, &m_controller, &TrayMenuController::rebuild);
        // The controller's constructor has already built its first items, before the connections
        // above existed. Its signals went unheard, so fill here and paint below fetch that first
        // state by hand.
        fill();
        connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_controller.open(QStringLiteral("overview"), 0);
        });
        paint();
        m_icon.show();
    }

private:
    // The actions have the controller as parent, so clear only takes them out of the menu and
    // doesn't delete them. Their deletion is left to rebuild.
    void fill()
    {
        m_menu.clear();
        m_menu.addActions(m_controller.actions());
    }

    void paint()
    {
        m_icon.setIcon(QIcon(QPixmap::fromImage(TrayImage::mark(64, TrayImage::color(m_controller.statusColor())))));
        m_icon.setToolTip(m_controller.statusText());
    }

    // Declared first and so destroyed last, after the icon and the menu that use its actions. It
    // also has this object as QObject parent, but as a member it is destroyed before the base
    // class deletes its children, and so has left that list by then.
    TrayMenuController m_controller;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

} // namespace

TrayMenuController::TrayMenuController(AppModel *model, QObject *navigation, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_navigation(navigation)
    , m_items(std::make_unique<std::vector<TrayMenuItem>>())
{
    // Gathers a burst of model signals into one rebuild: the first sets m_pending and queues a
    // zero timer, and the rest return until the event loop runs it. Five signals in one pass thus
    // cost one rebuild.
    auto later = [this] {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before rebuild, so that a signal raised during the rebuild can queue another
            // one instead of being lost.
            m_pending = false;
            rebuild();
        });
    };
    for (auto signal : {&AppModel::dashboardChanged, &AppModel::engineBusyChanged, &AppModel::engineUploadingChanged,
                        &AppModel::engineBackingUpChanged, &AppModel::scheduledWaitingChanged,
                        &AppModel::onboardingDoneChanged, &AppModel::agentStatusChanged})
        connect(model, signal, this, later);
    connect(model, &AppModel::startFinished, this, later);
    followLanguage(this, [this] { rebuild(); }, true);
    // m_items starts empty while TrayMenu::items returns at least the status line and the fixed
    // commands, so this first call always differs and creates the actions.
    rebuild();
}

// Defined here because destroying the vector behind m_items needs the complete TrayMenuItem type,
// which tray_menu.h supplies.
TrayMenuController::~TrayMenuController() = default;

// Takes a snapshot of the model, turns it into items and replaces the actions only if some field
// of some item differs. An unchanged result keeps the existing QAction objects, and with them an
// open menu, untouched.
void TrayMenuController::rebuild()
{
    TrayMenuInput in;
    // Worded against the same minute as the windows.
    in.now = DateWords::shownNow(std::chrono::system_clock::now());
    for (const AccountRecord &record : m_model->dashboard().accounts)
        in.accounts.emplace_back(record, m_model->status(record, in.now));
    in.overall = m_model->overall(in.now);
    in.started = m_model->started();
    in.engineBusy = m_model->engineBusy();
    in.engineUploading = m_model->engineUploading();
    in.engineBackingUp = m_model->engineBackingUp();
    in.hasBackedUpAccounts = m_model->hasBackedUpAccounts();
    in.scheduledWaiting = m_model->scheduledWaiting();
    std::vector<TrayMenuItem> items = TrayMenu::items(in);
    if (items == *m_items)
        return;
    *m_items = std::move(items);
    // The old actions are set aside rather than deleted, since the menu still shows them until the
    // listeners of actionsChanged have taken the new list.
    const QList<QAction *> old = std::exchange(m_actions, {});
    using K = TrayMenuItem::Kind;
    for (const TrayMenuItem &item : *m_items) {
        auto *action = new QAction(this);
        m_actions << action;
        if (item.kind == K::separator) {
            action->setSeparator(true);
            continue;
        }
        action->setText(TrayMenu::actionText(item.text));
        // The name ends in the kind's position in the enum, so the status line is "tray.0" and
        // quit is "tray.8"; a kind inserted in the middle renumbers those after it. Account lines
        // all share "tray.3" and are told apart by their data.
        action->setObjectName(QStringLiteral("tray.") + QString::number(static_cast<int>(item.kind)));
        action->setEnabled(item.enabled);
        switch (item.kind) {
        case K::status:
            action->setIcon(tinted(item.symbol, TrayImage::color(item.color)));
            connect(action, &QAction::triggered, this, [this] { open(QStringLiteral("overview"), 0); });
            // Compares only colour and text, which are what the tray icon shows. The signal goes
            // out while m_actions is still being filled, so its listeners should read the status
            // and not the actions.
            if (m_statusColor != item.color || m_statusText != item.text) {
                m_statusColor = item.color;
                m_statusText = item.text;
                emit statusChanged();
            }
            break;
        case K::account: {
            // Scale 2 gives a picture 20 pixels square with a circle 16 across.
            action->setIcon(QIcon(QPixmap::fromImage(TrayImage::dot(TrayImage::color(item.color), 2))));
            action->setData(QVariant::fromValue(item.accountId));
            // Copied because item refers into m_items, whose contents the next rebuild replaces;
            // the click may come much later.
            const qint64 id = item.accountId;
            connect(action, &QAction::triggered, this, [this, id] { open(QStringLiteral("account"), id); });
            break;
        }
        case K::stopBackup:
            connect(action, &QAction::triggered, this, [this] { m_model->stopBackup(0); });
            break;
        case K::backUpAll:
            connect(action, &QAction::triggered, this, [this] { m_model->backUpNow(0); });
            break;
        case K::open:
            connect(action, &QAction::triggered, this, [this] { open({}, 0); });
            break;
        case K::settings:
            connect(action, &QAction::triggered, this, [this] {
                if (m_navigation)
                    QMetaObject::invokeMethod(m_navigation, "openSettings");
            });
            break;
        case K::quit:
            connect(action, &QAction::triggered, m_model, &AppModel::requestQuit);
            break;
        case K::detail:
        // Separators have already left the loop through continue; the label only keeps the switch
        // complete.
        case K::separator: break;
        }
    }
    emit actionsChanged();
    // Menus drop an action when it is deleted.
    qDeleteAll(old);
}

void TrayMenuController::open(const QString &kind, qint64 id)
{
    // Finds the window by object name, so renaming "mainWindow" where it is created would break
    // every menu entry that opens it. A hidden window must be shown before it can be raised and
    // activated.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() != QLatin1String("mainWindow"))
            continue;
        window->show();
        window->raise();
        window->requestActivate();
    }
    // An empty kind, as the open item passes, stops after bringing the window forward. Until
    // onboarding is done the other items do no more than that either.
    if (kind.isEmpty() || !m_model->onboardingDone() || !m_navigation)
        return;
    select(m_navigation, kind, id);
}

// Chooses the call by the signature the object's meta-object reports, because Q_ARG types must
// match the declared parameters. The last branch serves untyped QML functions, whose parameters
// are all QVariant.
void TrayMenuController::select(QObject *navigation, const QString &kind, qint64 id)
{
    const QMetaObject *meta = navigation->metaObject();
    if (meta->indexOfMethod("select(QString,qint64)") >= 0)
        QMetaObject::invokeMethod(navigation, "select", Q_ARG(QString, kind), Q_ARG(qint64, id));
    else if (meta->indexOfMethod("select(QString,int)") >= 0)
        QMetaObject::invokeMethod(navigation, "select", Q_ARG(QString, kind), Q_ARG(int, static_cast<int>(id)));
    else
        QMetaObject::invokeMethod(navigation, "select", Q_ARG(QVariant, kind), Q_ARG(QVariant, id));
}

bool installTrayIcon(QObject *appModel, QObject *navigation)
{
    auto *model = qobject_cast<AppModel *>(appModel);
    // The cast gives null for a null pointer as well as for an object of another type, and both
    // end in the windowed behaviour. Tray availability is tested only at this call.
    if (!model || !QSystemTrayIcon::isSystemTrayAvailable()) {
        QGuiApplication::setQuitOnLastWindowClosed(true);
        return false;
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The model becomes the QObject parent and deletes the icon with itself, so the pointer need
    // not be kept.
    new TrayIcon(model, navigation);
    return true;
}

} // namespace tolm

#include "moc_tray_menu_controller.cpp"
