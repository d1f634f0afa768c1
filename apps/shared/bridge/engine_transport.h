// The seam between code that talks to an engine and the place the engine
// runs: in this process (LocalEngine), in the agent over its socket, or
// behind the job supervisor. EngineRoute is the rule by which the desktop
// program picks the agent or its own engine for each call.
#pragma once

#include "bridge/engine_request.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolm {

// Carries one request to an engine and brings back its reply. perform blocks
// until the reply is there, so callers run it on the bridge's pool
// (TolmCore::offThread), never on the GUI thread. It never fails: a failure
// of the transport itself (no answer, channel broken) is a reply with a
// non-zero code, so callers only look at `code`. Implementations may be
// called from several threads at once. Hold them by std::shared_ptr, so that
// a sequence of calls that must reach the same engine (a Microsoft sign-in,
// from oauth_begin to the account_add or account_reauth that finishes it)
// can keep one transport for its whole length.
class EngineTransport {
public:
    virtual ~EngineTransport() = default;
    virtual EngineResponse perform(const EngineRequest &request) = 0;

    // The transport that a sequence bound to one engine keeps using: a
    // transport that chooses its engine call by call answers with the one it
    // would choose now; every other transport is already bound (`self`).
    virtual std::shared_ptr<EngineTransport> pinned(std::shared_ptr<EngineTransport> self) { return self; }
};

// The engine of this process, which the program must have initialised
// itself; before that every command but "status" answers code 2.
class LocalEngine final : public EngineTransport {
public:
    EngineResponse perform(const EngineRequest &request) override;
};

// What localBusy needs of an engine status: the busy flag and the state of
// each job in the history.
template <typename Status>
concept JobStatusView = requires(const Status &status) {
    { status.busy } -> std::convertible_to<bool>;
    { status.jobs.begin()->state } -> std::convertible_to<std::string>;
};

class EngineRoute {
public:
    enum Value { agent, local };

    constexpr EngineRoute(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // The agent only when the engine of this process is idle and the agent
    // answers its ping; an engine that runs a job keeps every further call.
    static constexpr EngineRoute choose(bool localBusy, bool agentAnswers)
    {
        return !localBusy && agentAnswers ? agent : local;
    }

    // Busy when the status says so or lists a job whose state is exactly
    // "running"; no status (never started, or not read) is not busy.
    template <JobStatusView Status>
    static bool localBusy(const std::optional<Status> &status)
    {
        if (!status)
            return false;
        if (status->busy)
            return true;
        for (const auto &job : status->jobs) {
            if (job.state == "running")
                return true;
        }
        return false;
    }

private:
    Value m_value;
};

} // namespace tolm

template <>
struct std::hash<tolm::EngineRoute> {
    std::size_t operator()(tolm::EngineRoute route) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(static_cast<tolm::EngineRoute::Value>(route)));
    }
};
