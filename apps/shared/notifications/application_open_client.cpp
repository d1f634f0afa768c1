// Asking the running application to open links.
#include "notifications/application_open_client.h"

#include "services/app_info.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace tolm {

ApplicationOpenClient::ApplicationOpenClient(const QDBusConnection &bus) : m_bus(bus) {}

QString ApplicationOpenClient::serviceName()
{
    return QString::fromStdString(AppInfo::compiled().bundleIdentifier().value_or("com.dunmarrow.tolm"));
}

QString ApplicationOpenClient::objectPath()
{
    QString path = "/" + serviceName();
    path.replace('.', '/').replace('-', '_');
    return path;
}

bool ApplicationOpenClient::open(const QStringList &uris, const QString &activationToken) const
{
    QVariantMap platformData;
    if (!activationToken.isEmpty()) {
        platformData.insert("activation-token", activationToken);
        platformData.insert("desktop-startup-id", activationToken);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName, "Open");
    call << uris << platformData;
    // Without an owner the bus answers at once (no auto-start: the program
    // is started by the caller, with the link, when this fails).
    call.setAutoStartService(false);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace tolm
