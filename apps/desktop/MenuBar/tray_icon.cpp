// The tray icon: a QSystemTrayIcon whose picture carries the overall
// status's dot, and a QMenu rebuilt from TrayMenu::items whenever the model
// changes (coalesced) and before it opens.
#include "tray_icon.h"

#include "app_model.h"
#include "tray_image.h"
#include "tray_menu.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace tolm {

namespace {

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
    QImage image = base.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

class TrayIcon : public QObject {
public:
    TrayIcon(AppModel *model, QObject *navigation)
        : QObject(model)
        , m_model(model)
        , m_navigation(navigation)
    {
        m_icon.setContextMenu(&m_menu);
        m_rebuild.setSingleShot(true);
        m_rebuild.setInterval(0);
        connect(&m_rebuild, &QTimer::timeout, this, &TrayIcon::rebuild);
        for (auto signal : {&AppModel::dashboardChanged, &AppModel::engineBusyChanged,
                            &AppModel::engineUploadingChanged, &AppModel::engineBackingUpChanged,
                            &AppModel::scheduledWaitingChanged, &AppModel::onboardingDoneChanged,
                            &AppModel::agentStatusChanged})
            connect(model, signal, &m_rebuild, qOverload<>(&QTimer::start));
        connect(model, &AppModel::startFinished, &m_rebuild, qOverload<>(&QTimer::start));
        connect(&m_menu, &QMenu::aboutToShow, this, &TrayIcon::rebuild);
        connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                open(QStringLiteral("overview"), 0);
        });
        qApp->installEventFilter(this);
        rebuild();
        m_icon.show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::LanguageChange)
            m_rebuild.start();
        return QObject::eventFilter(watched, event);
    }

private:
    TrayMenuInput input() const
    {
        TrayMenuInput in;
        in.now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        for (const AccountRecord &record : m_model->dashboard().accounts)
            in.accounts.emplace_back(record, m_model->status(record, in.now));
        in.overall = m_model->overall(in.now);
        in.started = m_model->started();
        in.engineBusy = m_model->engineBusy();
        in.engineUploading = m_model->engineUploading();
        in.engineBackingUp = m_model->engineBackingUp();
        in.hasBackedUpAccounts = m_model->hasBackedUpAccounts();
        in.scheduledWaiting = m_model->scheduledWaiting();
        return in;
    }

    void rebuild()
    {
        const std::vector<TrayMenuItem> items = TrayMenu::items(input());
        if (items == m_items)
            return;
        m_items = items;
        m_menu.clear();
        using K = TrayMenuItem::Kind;
        for (const TrayMenuItem &item : items) {
            if (item.kind == K::separator) {
                m_menu.addSeparator();
                continue;
            }
            QAction *action = m_menu.addAction(item.text);
            action->setEnabled(item.enabled);
            if (!item.shortcut.isEmpty())
                action->setShortcut(QKeySequence(item.shortcut));
            switch (item.kind) {
            case K::status:
                action->setIcon(tinted(item.symbol, TrayImage::color(item.color)));
                connect(action, &QAction::triggered, this, [this] { open(QStringLiteral("overview"), 0); });
                m_icon.setIcon(QIcon(QPixmap::fromImage(TrayImage::mark(64, TrayImage::color(item.color)))));
                m_icon.setToolTip(item.text);
                break;
            case K::account: {
                action->setIcon(QIcon(QPixmap::fromImage(TrayImage::dot(TrayImage::color(item.color), 2))));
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
                    if (m_navigation && m_navigation->metaObject()->indexOfMethod("openSettings()") >= 0)
                        QMetaObject::invokeMethod(m_navigation, "openSettings");
                });
                break;
            case K::quit:
                connect(action, &QAction::triggered, m_model, &AppModel::requestQuit);
                break;
            case K::detail:
            case K::separator: break;
            }
        }
    }

    // Brings the main window forward and, once setup is done, selects the page.
    void open(const QString &kind, qint64 id)
    {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->objectName() != QLatin1String("mainWindow"))
                continue;
            window->show();
            window->raise();
            window->requestActivate();
        }
        if (kind.isEmpty() || !m_model->onboardingDone() || !m_navigation)
            return;
        select(m_navigation, kind, id);
    }

    // navigation.select(kind, id), whether C++ (QString, qint64) or QML (two vars).
    static void select(QObject *navigation, const QString &kind, qint64 id)
    {
        const QMetaObject *meta = navigation->metaObject();
        if (meta->indexOfMethod("select(QString,qint64)") >= 0)
            QMetaObject::invokeMethod(navigation, "select", Q_ARG(QString, kind), Q_ARG(qint64, id));
        else if (meta->indexOfMethod("select(QString,int)") >= 0)
            QMetaObject::invokeMethod(navigation, "select", Q_ARG(QString, kind), Q_ARG(int, static_cast<int>(id)));
        else
            QMetaObject::invokeMethod(navigation, "select", Q_ARG(QVariant, kind), Q_ARG(QVariant, id));
    }

    AppModel *m_model;
    QPointer<QObject> m_navigation;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QTimer m_rebuild;
    std::vector<TrayMenuItem> m_items;
};

} // namespace

bool installTrayIcon(QObject *appModel, QObject *navigation)
{
    auto *model = qobject_cast<AppModel *>(appModel);
    if (!model || !QSystemTrayIcon::isSystemTrayAvailable()) {
        QGuiApplication::setQuitOnLastWindowClosed(true);
        return false;
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
    new TrayIcon(model, navigation);
    return true;
}

} // namespace tolm
