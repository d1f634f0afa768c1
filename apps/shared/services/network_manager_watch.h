// NetworkManagerWatch: what NetworkManager says of this computer's network,
// its Metered and Connectivity properties on the system bus, kept up to date
// from its PropertiesChanged signal rather than asked for at every check (a
// DBusPropertiesWatch). It knows nothing while NetworkManager gives no
// answer (not running, no such property, connectivity not checked).
//
// Threads: make it on a thread with an event loop (the signals and answers
// arrive there); the readings may be taken from any thread.
#pragma once

#include <QDBusConnection>

#include <memory>
#include <optional>

namespace tolm {

class DBusPropertiesWatch;

class NetworkManagerWatch {
public:
    static constexpr const char *service = "org.freedesktop.NetworkManager";
    static constexpr const char *path = "/org/freedesktop/NetworkManager";

    explicit NetworkManagerWatch(const QDBusConnection &systemBus);
    ~NetworkManagerWatch();
    NetworkManagerWatch(const NetworkManagerWatch &) = delete;
    NetworkManagerWatch &operator=(const NetworkManagerWatch &) = delete;

    // Metered 1 (yes) and 3 (guessed yes) are metered, 2 and 4 are not;
    // nothing for 0 (unknown) or no answer.
    std::optional<bool> metered() const;
    // Connectivity 4 (full) reaches the internet; 1 (none), 2 (behind a
    // portal) and 3 (limited) do not; nothing for 0 (unknown) or no answer.
    std::optional<bool> online() const;

private:
    std::optional<uint> number(const char *name) const;

    std::unique_ptr<DBusPropertiesWatch> m_properties;
};

} // namespace tolm
