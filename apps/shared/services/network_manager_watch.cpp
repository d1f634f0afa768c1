// NetworkManager's Metered and Connectivity, cached and followed through its
// signals.
#include "services/network_manager_watch.h"

#include "services/dbus_properties_watch.h"

namespace tolm {

namespace {
// Turns two numeric NetworkManager properties into yes, no or unknown. Both readings go through
// number(), which takes the value held by the DBusPropertiesWatch.
constexpr const char *meteredName = "Metered";
constexpr const char *connectivityName = "Connectivity";
} // namespace

NetworkManagerWatch::NetworkManagerWatch(const QDBusConnection &systemBus)
    : m_properties(std::make_unique<DBusPropertiesWatch>(systemBus, service, path,
                                                         QStringList{meteredName, connectivityName}))
{
}

NetworkManagerWatch::~NetworkManagerWatch() = default;

std::optional<uint> NetworkManagerWatch::number(const char *name) const
{
    const std::optional<QVariant> value = m_properties->value(name);
    // A value of another type is treated like a missing one, so toUInt() never converts something
    // unexpected into a plausible number.
    if (!value || value->typeId() != QMetaType::UInt)
        return std::nullopt;
    return value->toUInt();
}

std::optional<bool> NetworkManagerWatch::metered() const
{
    // A missing value becomes 0, NetworkManager's own "unknown", so both end in the default case.
    switch (number(meteredName).value_or(0)) {
    case 1:
    case 3: return true;
    case 2:
    case 4: return false;
    default: return std::nullopt;
    }
}

std::optional<bool> NetworkManagerWatch::online() const
{
    const uint connectivity = number(connectivityName).value_or(0);
    // Numbers above 4 have no known meaning here and count as unknown, not as offline.
    if (connectivity == 0 || connectivity > 4)
        return std::nullopt;
    return connectivity == 4;
}

} // namespace tolm
