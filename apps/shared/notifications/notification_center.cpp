// The desktop notification server, reached over D-Bus.
#include "notifications/notification_center.h"

#include "services/app_info.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tolm {

namespace {

// Notification servers answer at once; a hung one must not hold a post for
// the bus's default of 25 seconds.
constexpr int callTimeoutMs = 5000;

// Notices are signed with the name the windows carry.
QString applicationName()
{
    // Without a display name the notice is sent with an empty application name.
    return QString::fromStdString(AppInfo::compiled().displayName().value_or(std::string()));
}

QString desktopEntry()
{
    return QString::fromStdString(AppInfo::compiled().bundleIdentifier().value_or("com.dunmarrow.tolm"));
}

} // namespace

NotificationCenter::NotificationCenter(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // These SLOT strings are matched at run time, so a changed slot signature still compiles but
    // no longer connects. Keep them in step with the header.
    m_bus.connect(serviceName, objectPath, interfaceName, "ActionInvoked", this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(serviceName, objectPath, interfaceName, "ActivationToken", this,
                  SLOT(onActivationToken(uint, QString)));
    m_bus.connect(serviceName, objectPath, interfaceName, "NotificationClosed", this,
                  SLOT(onNotificationClosed(uint, uint)));
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::current()
{
    // Held by pointer and not deleted, so the reference stays valid even while other statics are
    // destroyed at exit. The static's initialiser runs once, even when two threads ask first at
    // the same time.
    static NotificationCenter *const center = [] {
        auto *made = new NotificationCenter(QDBusConnection::sessionBus());
        // Clicks arrive through the event loop of the object's thread.
        if (QCoreApplication *application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return *center;
}

NotificationCenter::Settings NotificationCenter::notificationSettings() const
{
    Settings settings;
    // Serves as a probe: that a reply comes is what counts, its contents are not read.
    const QDBusMessage information = m_bus.call(
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "GetServerInformation"), QDBus::Block,
        callTimeoutMs);
    // Leaving here with notDetermined also spares a second call, so a hung server costs one
    // timeout of 5 seconds, not two.
    if (information.type() != QDBusMessage::ReplyMessage)
        return settings;
    settings.authorizationStatus = AuthorizationStatus::authorized;
    const QDBusMessage capabilities = m_bus.call(
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "GetCapabilities"), QDBus::Block,
        callTimeoutMs);
    // When this second call fails the server still counts as authorized, and bodies are treated as
    // plain text.
    if (capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty())
        settings.bodyMarkup = capabilities.arguments().first().toStringList().contains("body-markup");
    return settings;
}

bool NotificationCenter::add(const QString &identifier, const Content &content)
{
    // To the server, 0 means a new notification that replaces none.
    uint replaces = 0;
    {
        // The lock covers the lookup only. Held across the blocking call below, it could stall the
        // slots, which take the same mutex on the main thread, for up to 5 seconds.
        std::lock_guard lock(m_mutex);
        if (const auto found = m_delivered.idByIdentifier.find(identifier); found != m_delivered.idByIdentifier.end())
            replaces = found->second;
    }
    QVariantMap hints;
    hints.insert("desktop-entry", desktopEntry());
    // The desktop's usual sound for a new message; servers without sounds
    // ignore the hint.
    hints.insert("sound-name", QStringLiteral("message-new-instant"));
    // The payload travels with the notification too, for servers and tools
    // that show it; clicks are answered from what this process remembers.
    for (const auto &[key, id] : content.userInfo)
        hints.insert("x-tolm-" + QString::fromStdString(key), QVariant::fromValue<qlonglong>(id));

    QDBusMessage notify = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "Notify");
    // The order is fixed by the Notify method: name, replaced id, icon, title, body, actions as
    // key and label pairs, hints, and the timeout, where -1 leaves the duration to the server.
    notify << applicationName() << replaces << QString() << content.title << content.body
           << QStringList{defaultActionIdentifier, QCoreApplication::translate("Notifier", "Open")} << hints
           << qint32(-1);
    const QDBusMessage reply = m_bus.call(notify, QDBus::Block, callTimeoutMs);
    // Returning here leaves the maps alone, so an older notification of this identifier keeps its
    // payload and can still be clicked.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const uint id = reply.arguments().first().toUInt();
    std::lock_guard lock(m_mutex);
    // The server may answer with a new id instead of reusing the old one: with 7 replaced and 9
    // returned, the payload of 7 goes, and a click on 7 is no longer answered.
    if (replaces != 0 && replaces != id)
        m_delivered.userInfoById.erase(replaces);
    m_delivered.idByIdentifier[identifier] = id;
    m_delivered.userInfoById[id] = content.userInfo;
    return true;
}

void NotificationCenter::setResponseHandler(ResponseHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_delivered.handler = std::move(handler);
}

void NotificationCenter::onActionInvoked(uint id, const QString &actionKey)
{
    Response response;
    ResponseHandler handler;
    {
        // The handler is copied under the lock and called after it is released, because the mutex
        // is not recursive: a handler that calls add() or setResponseHandler() would otherwise
        // deadlock.
        std::lock_guard lock(m_mutex);
        const auto found = m_delivered.userInfoById.find(id);
        // The server tells every listener about every click; only clicks on
        // this program's own notifications are answered.
        if (found == m_delivered.userInfoById.end())
            return;
        response.actionIdentifier = actionKey;
        response.userInfo = found->second;
        // The token comes in a signal of its own ahead of the click, so it is already waiting here
        // if the server sent one.
        if (const auto token = m_delivered.activationTokenById.find(id);
            token != m_delivered.activationTokenById.end()) {
            response.activationToken = token->second;
            m_delivered.activationTokenById.erase(token);
        }
        // A notification is answered once; a further signal for the same id finds no payload and
        // returns above.
        m_delivered.userInfoById.erase(found);
        handler = m_delivered.handler;
    }
    if (handler)
        handler(response);
}

void NotificationCenter::onActivationToken(uint id, const QString &token)
{
    std::lock_guard lock(m_mutex);
    // Tokens for other programs' notifications are dropped, so they do not pile up in the map.
    if (m_delivered.userInfoById.contains(id))
        m_delivered.activationTokenById[id] = token;
}

void NotificationCenter::onNotificationClosed(uint id, uint)
{
    std::lock_guard lock(m_mutex);
    // The id stays in idByIdentifier, so the next add() of that identifier still names the closed
    // notification as the one to replace.
    m_delivered.userInfoById.erase(id);
    m_delivered.activationTokenById.erase(id);
}

} // namespace tolm
