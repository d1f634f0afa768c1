// The login-item state of the agent.
#include "services/agent_state.h"

namespace tolm {

// Maps the service manager's status to the shown state; only notRegistered, or a value no case
// names, leaves the switch and lets helperInstalled decide.
AgentState::AgentState(LoginItemStatus status, bool helperInstalled)
{
    switch (status) {
    case LoginItemStatus::enabled:
        m_value = on;
        return;
    case LoginItemStatus::requiresApproval:
        m_value = needsApproval;
        return;
    case LoginItemStatus::notFound:
        m_value = missing;
        return;
    case LoginItemStatus::notRegistered:
        break;
    }
    m_value = helperInstalled ? off : missing;
}

} // namespace tolm
