// AgentHandshake: the application's memory, for one run, of what it already
// asked of the agent, so that a restart request and a re-registration are
// each made at most once per run. The application keeps one value for its
// whole run, built from its own running build with reregistersLegacy true,
// passes each ping reply through verdict() and next(), and acts on the
// action. Not thread-safe: owned by the application model.
#pragma once

#include "services/agent_build.h"

#include <optional>
#include <string>
#include <utility>

namespace tolm {

class AgentHandshake {
public:
    struct Action {
        enum class Kind { askToRestart, none, reregister };
        Kind kind = Kind::none;
        std::string agentBuild;  // for askToRestart only

        static Action askToRestart(std::string agentBuild) { return {Kind::askToRestart, std::move(agentBuild)}; }
        static Action none() { return {Kind::none, {}}; }
        static Action reregister() { return {Kind::reregister, {}}; }
        bool operator==(const Action &) const = default;
    };

    AgentHandshake(std::optional<std::string> appBuild, bool reregistersLegacy)
        : m_appBuild(std::move(appBuild)), m_reregistersLegacy(reregistersLegacy)
    {
    }

    const std::optional<std::string> &appBuild() const { return m_appBuild; }
    bool reregistersLegacy() const { return m_reregistersLegacy; }
    bool askedToRestart() const { return m_askedToRestart; }
    bool reregistered() const { return m_reregistered; }

    // From the agent's reply to "ping" (its code and json).
    AgentBuild::Verdict verdict(std::int32_t code, const std::optional<std::string> &json) const;
    template <typename Response>
    AgentBuild::Verdict verdict(const Response &reply) const
    {
        return verdict(reply.code, reply.json);
    }

    // What to do about a verdict; each request is given at most once.
    Action next(const AgentBuild::Verdict &verdict, bool agentBusy);

    bool operator==(const AgentHandshake &) const = default;

private:
    std::optional<std::string> m_appBuild;
    bool m_reregistersLegacy = false;
    bool m_askedToRestart = false;
    bool m_reregistered = false;
};

} // namespace tolm
