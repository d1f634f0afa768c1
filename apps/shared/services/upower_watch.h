// UPowerWatch: whether the computer runs on battery, as UPower's OnBattery
// property says, kept up to date from UPower's PropertiesChanged signal
// rather than asked for at every check (a DBusPropertiesWatch). It knows
// nothing while UPower gives no answer (not running, no such property).
//
// Threads: make it on a thread with an event loop (the signals and answers
// arrive there); onBattery() may be read from any thread.
#pragma once

#include <QDBusConnection>

#include <memory>
#include <optional>

namespace tolm {

class DBusPropertiesWatch;

class UPowerWatch {
public:
    static constexpr const char *service = "org.freedesktop.UPower";
    static constexpr const char *path = "/org/freedesktop/UPower";

    explicit UPowerWatch(const QDBusConnection &systemBus);
    ~UPowerWatch();
    UPowerWatch(const UPowerWatch &) = delete;
    UPowerWatch &operator=(const UPowerWatch &) = delete;

    // UPower's last word on OnBattery; nothing while it has none.
    std::optional<bool> onBattery() const;

private:
    std::unique_ptr<DBusPropertiesWatch> m_properties;
};

} // namespace tolm
