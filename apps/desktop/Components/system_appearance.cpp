// The desktop's light or dark preference through the settings portal.
#include "system_appearance.h"

#include "services/log_categories.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tolm {

namespace {

const char *const portalService = "org.freedesktop.portal.Desktop";
const char *const portalPath = "/org/freedesktop/portal/desktop";
const char *const settingsInterface = "org.freedesktop.portal.Settings";
const char *const appearanceGroup = "org.freedesktop.appearance";
const char *const schemeKey = "color-scheme";

// The portal's Read wraps the value in two variants, ReadOne and the
// signal in one.
bool darkScheme(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt() == 1;
}

} // namespace

SystemAppearance::SystemAppearance(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        qCInfo(appLog) << "no session bus: the system appearance is light";
        return;
    }
    // Named by the portal's well-known name, the match follows whichever
    // process owns it, also one that starts later. The slot takes the whole
    // message: a slot with a QDBusVariant parameter is refused (connect()
    // returns false) until that type's name is registered, which nothing
    // before this point does.
    m_following = m_bus.connect(portalService, portalPath, settingsInterface, "SettingChanged", this,
                                SLOT(settingChanged(QDBusMessage)));
    if (!m_following)
        qCWarning(appLog) << "the appearance portal's changes cannot be followed:" << m_bus.lastError().message();
    // Read after the match is in place: a change in between is not lost.
    read();
}

void SystemAppearance::read()
{
    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, "Read");
    message << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(schemeKey);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError())
            qCInfo(appLog) << "no appearance portal:" << reply.error().name();
        else if (!m_announced)
            apply(darkScheme(QVariant::fromValue(reply.value())));
        watcher->deleteLater();
    });
}

void SystemAppearance::settingChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (message.signature() != QLatin1String("ssv") || arguments.at(0).toString() != QLatin1String(appearanceGroup) ||
        arguments.at(1).toString() != QLatin1String(schemeKey))
        return;
    m_announced = true;
    apply(darkScheme(arguments.at(2)));
}

void SystemAppearance::apply(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit changed();
}

} // namespace tolm
