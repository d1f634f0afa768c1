// SystemdLoginItem: the agent's login item as a systemd user unit, managed
// through the user's service manager on the session bus
// (org.freedesktop.systemd1), never by running systemctl. Registering writes
// the unit beside itself first and has systemd read it back (a unit systemd
// refuses is never installed, enabled nor reported on), then writes it
// atomically into ~/.config/systemd/user, reloads the manager, enables the
// unit (started at every login) and starts it; unregistering stops and
// disables it. The unit restarts the agent whenever it ends,
// also after a SIGTERM, which systemd otherwise counts as success: the agent
// ends that way when it gives way to a newer build of itself.
//
// Without a user service manager on the bus the item is `notFound`, and the
// application runs its engine in process.
#pragma once

#include "services/agent_state.h"

#include <expected>
#include <filesystem>
#include <string>

namespace tolm {

// A failed call: the D-Bus error's name as the domain, Qt's error type as the
// code, and the manager's message. Two domains are this program's own:
// `AgentUnit::unusablePath` (the agent's path cannot be a unit's command)
// and `AgentUnit::refusedUnit` (systemd did not accept the unit written).
struct LoginItemError {
    std::string domain;
    long code = 0;
    std::string message;
    bool operator==(const LoginItemError &) const = default;
};

namespace AgentUnit {

inline constexpr const char *unusablePath = "unit.path";
inline constexpr const char *refusedUnit = "unit.refused";

// The program path as a unit's command, by systemd's rules: a path of plain
// characters as it stands; any other in double quotes with "%" doubled (its
// specifier sign). systemd takes no executable path holding a quote, a
// backslash or a control character (line breaks included), whatever the
// quoting, and reads only UTF-8: such a path is refused, saying why.
std::expected<std::string, LoginItemError> command(const std::filesystem::path &program);
// The unit's text for the agent program at `program` (an absolute path);
// the path's refusal when it cannot be written (above).
std::expected<std::string, LoginItemError> text(const std::filesystem::path &program,
                                                const std::string &agentIdentifier);
// ${XDG_CONFIG_HOME:-~/.config}/systemd/user/<identifier>.service
std::filesystem::path path(const std::string &agentIdentifier);
// Has systemd itself read the unit file at `unit` (`systemd-analyze --user
// verify`), which also finds its program; a refusal carries systemd's words.
// Nothing to say when systemd-analyze is not installed.
std::expected<void, LoginItemError> verify(const std::filesystem::path &unit);

} // namespace AgentUnit

class SystemdLoginItem final : public LoginItemService {
public:
    // `program`: the agent program the unit starts.
    SystemdLoginItem(std::string agentIdentifier, std::filesystem::path program);

    // GetUnitFileState: "enabled" (or "enabled-runtime") is enabled, no
    // manager (or one that fails to answer) is notFound, anything else,
    // also a unit the manager does not know, notRegistered.
    LoginItemStatus status(const std::string &agentIdentifier) override;
    LoginItemStatus status() { return status(m_identifier); }

    std::expected<void, LoginItemError> registerItem();
    std::expected<void, LoginItemError> unregisterItem();

private:
    std::string m_identifier;
    std::filesystem::path m_program;
};

} // namespace tolm
