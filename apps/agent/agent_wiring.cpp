// AgentServices: see agent_wiring.h.
#include "agent_wiring.h"

#include "bridge/engine_transport.h"
#include "services/log_categories.h"
#include "services/tolm_settings.h"

namespace tolm {

struct AgentServices::Objects {
    LocalEngine engine;
};

AgentServices::AgentServices() : m_objects(std::make_unique<Objects>())
{
    Objects &o = *m_objects;
    m_parts.perform = [&o](const EngineRequest &request) { return o.engine.perform(request); };
    m_parts.isWatching = [] { return false; };
    m_parts.runDue = [this] {
        const EngineResponse response = m_parts.perform(EngineRequest(EngineRequest::Command::runNow, -1));
        if (response.code != 0 && response.code != 4)
            qCInfo(jobsLog, "scheduled run not started: code %d", response.code);
        return response.code == 0;
    };
    m_parts.checkHealth = [](const HealthContext &, std::optional<Instant>, Instant) {};
    m_parts.blocker = [] { return std::optional<RunBlocker>(); };
    m_parts.staleAfterDays = [] { return TolmSettings::shared().staleAfterDays(); };
    m_parts.resumePending = [] { return false; };
    m_parts.resumeNext = [] { return false; };
    m_parts.noteRunning = [](const std::optional<EngineStatus> &) {};
    m_parts.status = [] { return TolmCore::statusNow(); };
    m_parts.cancelAndWait = [](int polls, std::chrono::milliseconds pause) {
        return TolmCore::cancelAndWaitNow(polls, pause);
    };
    m_parts.notificationsAuthorized = [] { return false; };
}

AgentServices::~AgentServices() = default;

} // namespace tolm
