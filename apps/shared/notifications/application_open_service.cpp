// The application's end of opening links on request.
#include "notifications/application_open_service.h"

#include "notifications/application_open_client.h"

#include <QDBusConnectionInterface>

namespace tolm {

namespace {

// Answers activate and open requests arriving over D-Bus by passing the links and an activation
// token to one handler. registerOn() exports the object and then claims the bus name, and the
// destructor gives both up again. The token is taken from "activation-token", or from
// "desktop-startup-id" when that is absent or empty; with neither it is an empty string.
QString activationToken(const QVariantMap &platformData)
{
    const QString token = platformData.value("activation-token").toString();
    return token.isEmpty() ? platformData.value("desktop-startup-id").toString() : token;
}

} // namespace

ApplicationOpenService::ApplicationOpenService(OpenHandler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

ApplicationOpenService::~ApplicationOpenService()
{
    // Set only when both the object and the name were obtained, as a failed registerOn() has
    // already cleaned up after itself.
    if (!m_registered)
        return;
    m_bus.unregisterObject(ApplicationOpenClient::objectPath());
    m_bus.unregisterService(ApplicationOpenClient::serviceName());
}

bool ApplicationOpenService::registerOn(const QDBusConnection &bus)
{
    m_bus = bus;
    const QString path = ApplicationOpenClient::objectPath();
    // Exported before the name is claimed, so that a caller who sees the name finds the object
    // there.
    if (!m_bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        return false;
    const auto reply = m_bus.interface()->registerService(ApplicationOpenClient::serviceName(),
                                                          QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    // Without queueing, a name owned by another process is refused at once; the object is then
    // withdrawn, so failure leaves nothing registered.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(path);
        return false;
    }
    m_registered = true;
    return true;
}

void ApplicationOpenService::Activate(const QVariantMap &platformData)
{
    // An empty list of links tells the handler that this is a plain activation.
    if (m_handler)
        m_handler({}, activationToken(platformData));
}

void ApplicationOpenService::Open(const QStringList &uris, const QVariantMap &platformData)
{
    if (m_handler)
        m_handler(uris, activationToken(platformData));
}

void ApplicationOpenService::ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
{
    // The application offers no named actions.
}

} // namespace tolm
