// The application's side of the build handshake.
#include "services/agent_handshake.h"

namespace tolm {

// Turns a ping reply into a verdict and the verdict into at most one request of each kind:
// verdict() changes no member, while next() sets the flags that silence later calls. Without an
// application build to compare, or with a reply that yields no identity, the verdict is same, so
// next() asks for nothing.
AgentBuild::Verdict AgentHandshake::verdict(std::int32_t code, const std::optional<std::string> &json) const
{
    if (!m_appBuild)
        return AgentBuild::Verdict::same();
    const auto identity = AgentBuild::identity(code, json);
    if (!identity)
        return AgentBuild::Verdict::same();
    if (!identity->build)
        return AgentBuild::Verdict::legacy();
    if (*identity->build == *m_appBuild)
        return AgentBuild::Verdict::same();
    return AgentBuild::Verdict::differs(*identity->build);
}

AgentHandshake::Action AgentHandshake::next(const AgentBuild::Verdict &verdict, bool agentBusy)
{
    using Kind = AgentBuild::Verdict::Kind;
    switch (verdict.kind) {
    case Kind::same:
        return Action::none();
    case Kind::differs:
        // The flag is not tied to a build, so a second, again different agent build asks for
        // nothing either; agentBusy plays no part here.
        if (m_askedToRestart)
            return Action::none();
        m_askedToRestart = true;
        return Action::askToRestart(verdict.agentBuild);
    case Kind::legacy:
        // A busy agent is left alone now; a later idle ping re-registers it.
        if (!m_reregistersLegacy || agentBusy || m_reregistered)
            return Action::none();
        m_reregistered = true;
        return Action::reregister();
    }
    return Action::none();
}

} // namespace tolm
