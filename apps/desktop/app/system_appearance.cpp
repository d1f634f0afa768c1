// The desktop's light or dark preference through the settings portal.
#include "system_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tolm {

namespace {

// Asks the settings portal once over the session bus for the colour scheme and subscribes to its
// change signal, so a later switch arrives without polling. The reply and the signal both end in
// apply(), which stores the answer and emits changed() only when it differs from the last one.
// Without a session bus nothing is connected and the starting value, light, stays.
const char *const portalService = "org.freedesktop.portal.Desktop";
const char *const portalPath = "/org/freedesktop/portal/desktop";
const char *const settingsInterface = "org.freedesktop.portal.Settings";
const char *const appearanceGroup = "org.freedesktop.appearance";
const char *const schemeKey = "color-scheme";

// The portal wraps the value in one or two variants.
bool darkScheme(QVariant value)
{
    // Each pass takes off one wrapper, so a bare number, a variant and a variant in a variant end
    // at the same value. What does not convert to a number reads as 0, not dark.
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt() == 1;
}

} // namespace

SystemAppearance::SystemAppearance(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change between the two is not missed.
    bus.connect(portalService, portalPath, settingsInterface, "SettingChanged", this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, "Read");
    read << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(schemeKey);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError())
            apply(darkScheme(QVariant::fromValue(reply.value())));
        watcher->deleteLater();
    });
}

void SystemAppearance::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == QLatin1String(appearanceGroup) && key == QLatin1String(schemeKey))
        apply(darkScheme(value.variant()));
}

void SystemAppearance::apply(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit changed();
}

} // namespace tolm
