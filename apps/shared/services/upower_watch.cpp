// UPower's OnBattery, cached and followed through its signals.
#include "services/upower_watch.h"

#include "services/dbus_properties_watch.h"

namespace tolm {

namespace {
// Passes one property name to a DBusPropertiesWatch and turns its cached value into yes, no or
// unknown, without a bus call of its own here.
constexpr const char *onBatteryName = "OnBattery";
} // namespace

UPowerWatch::UPowerWatch(const QDBusConnection &systemBus)
    : m_properties(std::make_unique<DBusPropertiesWatch>(systemBus, service, path, QStringList{onBatteryName}))
{
}

UPowerWatch::~UPowerWatch() = default;

std::optional<bool> UPowerWatch::onBattery() const
{
    const std::optional<QVariant> value = m_properties->value(onBatteryName);
    // Another type counts as unknown: toBool() would make the text "no" true.
    if (!value || value->typeId() != QMetaType::Bool)
        return std::nullopt;
    return value->toBool();
}

} // namespace tolm
