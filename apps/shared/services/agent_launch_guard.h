// AgentLaunchGuard: the agent runs only as the application's login item,
// started by the user's service manager from its unit. A copy started any
// other way (from a shell, a file manager, a notification) must not serve
// commands or run backups beside the real one. The unit sets
// XPC_SERVICE_NAME to the agent's identifier, and systemd gives the service
// it starts the variable MANAGERPID; the agent's parent must be that manager
// (or process 1, the system manager or the reaper of a container).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>

namespace tolm {

class AgentLaunchGuard {
public:
    struct Decision {
        bool loginItem = false;
        std::string reason;  // for the log, when refused

        static Decision allowed() { return {true, {}}; }
        static Decision refuse(std::string reason) { return {false, std::move(reason)}; }
        bool mayRun() const { return loginItem; }
        bool operator==(const Decision &) const = default;
    };

    // What the decision is made from.
    struct Circumstances {
        pid_t parentPid = 0;
        std::optional<std::string> managerPid;      // the variable MANAGERPID
        std::optional<std::string> xpcServiceName;  // the variable XPC_SERVICE_NAME
        std::optional<std::string> bundleIdentifier;
    };

    // loginItem when the parent is the service manager (MANAGERPID, or 1),
    // the identifier is not empty and XPC_SERVICE_NAME equals it exactly;
    // otherwise refused with "parent pid <n>, XPC_SERVICE_NAME <value or
    // unset>, bundle id <identifier or none>".
    static Decision decide(const Circumstances &circumstances);

    // This process: its parent, its environment and the agent's identifier
    // (the application's identifier followed by ".agent").
    static Decision current();
};

} // namespace tolm
