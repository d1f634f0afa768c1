// AgentCommandHandler: answers each request that reaches the agent over its
// socket. "ping", "notifications" and "restart" exist only for the agent
// and are answered here; every other command is an engine operation and
// goes whole to the job supervisor, whose reply comes back unchanged.
// Called on the server's connection threads, several at once; keeps no
// state of its own.
#pragma once

#include "agent_parts.h"
#include "restarter.h"

#include <optional>
#include <string>

namespace tolm {

class AgentCommandHandler {
public:
    AgentCommandHandler(std::optional<std::string> runningBuild, const AgentParts &parts, Restarter &restarter);

    EngineResponse handle(const EngineRequest &request) const;

private:
    std::optional<std::string> m_runningBuild;
    const AgentParts &m_parts;
    Restarter &m_restarter;
};

} // namespace tolm
