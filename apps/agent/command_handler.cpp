// AgentCommandHandler: see command_handler.h.
#include "command_handler.h"

#include "services/log_categories.h"

namespace tolm {

// Sorts requests into those the agent answers itself and those it hands to the supervisor. The
// build that ping reports is fixed at construction, while notifications and restart ask anew each
// time. The parts and the restarter are held by reference and must outlive the handler.
AgentCommandHandler::AgentCommandHandler(std::optional<std::string> runningBuild, const AgentParts &parts,
                                         Restarter &restarter)
    : m_runningBuild(std::move(runningBuild)), m_parts(parts), m_restarter(restarter)
{
}

EngineResponse AgentCommandHandler::handle(const EngineRequest &request) const
{
    qCInfo(agentLog, "command %s", request.logDescription().c_str());
    using Command = EngineRequest::Command;
    switch (request.cmd) {
    case Command::ping:
        return EngineResponse::ok(SecretText(AgentBuild::pingJSON(m_runningBuild)));
    case Command::notifications:
        return EngineResponse::ok(
            SecretText(m_parts.notificationsAuthorized() ? R"({"authorized":true})" : R"({"authorized":false})"));
    case Command::restart:
        // Unless a stop is decided, this leaves a watch running, so one request also covers a
        // build that lands later.
        return EngineResponse::ok(SecretText(AgentBuild::restartJSON(m_restarter.watch())));
    default:
        return m_parts.perform(request);
    }
}

} // namespace tolm
