// SystemdManager: where the user's service manager answers on the session
// bus, for every program part that talks to it (the agent's login item, the
// scope of a window the agent opens).
#pragma once

namespace tolm::SystemdManager {

inline constexpr const char *service = "org.freedesktop.systemd1";
inline constexpr const char *path = "/org/freedesktop/systemd1";
inline constexpr const char *interface = "org.freedesktop.systemd1.Manager";

} // namespace tolm::SystemdManager
