// AgentState: the state of the agent's login item that the application
// shows and acts on, from the service manager's status of the agent's unit
// and whether the agent program is installed. The status is read through
// LoginItemService, implemented over the user's service manager elsewhere
// and by fakes in tests.
#pragma once

#include <string>

namespace tolm {

// The service manager's status of the agent's login item. On Linux the
// unit file state "enabled" is `enabled`, any other state and a unit the
// manager does not know are `notRegistered`, and no user service manager at
// all is `notFound`; nothing asks for the user's approval there.
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    // The status of the login item with this agent identifier.
    virtual LoginItemStatus status(const std::string &agentIdentifier) = 0;
};

class AgentState {
public:
    enum Value { off, on, needsApproval, missing };

    constexpr AgentState(Value value) : m_value(value) {}
    // enabled: on; requires approval: needsApproval; not found (no service
    // manager to start the agent): missing; not registered: off when the
    // agent is installed, missing when it is not.
    AgentState(LoginItemStatus status, bool helperInstalled);

    constexpr Value value() const { return m_value; }
    // The background switch shows as on while approval is still pending.
    constexpr bool switchIsOn() const { return m_value == on || m_value == needsApproval; }

    constexpr bool operator==(const AgentState &) const = default;

private:
    Value m_value;
};

} // namespace tolm
