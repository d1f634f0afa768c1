// The agent's parts wired to the shared services of this process: the job
// supervisor (plain folder grants, not security-scoped), backup resumption
// over the shared settings and the index, the run conditions, the local
// notification channel and the in-process engine. Created once by main and
// kept for the life of the process.
#pragma once

#include "agent_parts.h"

#include <memory>

namespace tolm {

class AgentServices {
public:
    AgentServices();
    ~AgentServices();
    AgentServices(const AgentServices &) = delete;
    AgentServices &operator=(const AgentServices &) = delete;

    const AgentParts &parts() const { return m_parts; }

private:
    struct Objects;
    std::unique_ptr<Objects> m_objects;
    AgentParts m_parts;
};

} // namespace tolm
