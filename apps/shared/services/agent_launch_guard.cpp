// The agent's launch guard.
#include "services/agent_launch_guard.h"

#include "services/app_info.h"
#include "services/login_item_bundle.h"

#include <charconv>
#include <cstdlib>
#include <unistd.h>

namespace tolm {

namespace {

// Decides whether this process was started by the service manager under the expected identifier.
// current() gathers the parent pid, two environment variables and the identifier into
// Circumstances; decide() judges those alone, so equal values give equal decisions.
std::optional<std::string> environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// MANAGERPID as a process id: decimal digits only, greater than 0.
std::optional<pid_t> parsePid(const std::optional<std::string> &text)
{
    if (!text || text->empty())
        return std::nullopt;
    pid_t pid = 0;
    const char *end = text->data() + text->size();
    // from_chars takes no leading space or plus sign and reports overflow, but it does parse a
    // minus sign, hence the test for pid <= 0. "812" gives 812; "812x" stops before the x and is
    // refused.
    const auto [stop, error] = std::from_chars(text->data(), end, pid);
    if (error != std::errc() || stop != end || pid <= 0)
        return std::nullopt;
    return pid;
}

bool parentIsServiceManager(const AgentLaunchGuard::Circumstances &circumstances)
{
    // Process 1 passes without MANAGERPID being looked at.
    if (circumstances.parentPid == 1)
        return true;
    const auto manager = parsePid(circumstances.managerPid);
    return manager && *manager == circumstances.parentPid;
}

} // namespace

AgentLaunchGuard::Decision AgentLaunchGuard::decide(const Circumstances &circumstances)
{
    const auto &identifier = circumstances.bundleIdentifier;
    const auto &serviceName = circumstances.xpcServiceName;
    // Two absent values must not count as a match, so both have to be present, and the identifier
    // non-empty, before they are compared.
    if (parentIsServiceManager(circumstances) && identifier && !identifier->empty() && serviceName &&
        *serviceName == *identifier)
        return Decision::allowed();
    return Decision::refuse("parent pid " + std::to_string(circumstances.parentPid) + ", XPC_SERVICE_NAME " +
                            serviceName.value_or("unset") + ", bundle id " + identifier.value_or("none"));
}

AgentLaunchGuard::Decision AgentLaunchGuard::current()
{
    Circumstances circumstances;
    circumstances.parentPid = ::getppid();
    circumstances.managerPid = environmentValue("MANAGERPID");
    circumstances.xpcServiceName = environmentValue("XPC_SERVICE_NAME");
    circumstances.bundleIdentifier = LoginItemBundle::identifier(AppInfo::compiled().bundleIdentifier());
    return decide(circumstances);
}

} // namespace tolm
