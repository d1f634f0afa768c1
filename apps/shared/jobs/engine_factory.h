// EngineFactory: how a model reaches an engine. The application hands each
// model one; the model asks it once per action (or per poll) and keeps no
// client in between, because the right engine (the agent or the one in this
// process) may change from one call to the next.
//
// Threads: the factory may block (it may ping the agent), so it is called on
// the bridge's pool, in the same work item as the engine call it serves.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/engine_client.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tolm {

using EngineFactory = std::function<Result<EngineClient>()>;

// The factory's client; without a factory, the engine's code 2 "no engine to
// ask".
Result<EngineClient> clientOf(const EngineFactory &engine);

// The job of this kind that the engine still runs for the account, if its
// status can be read and lists one: a model that lost sight of its job (or
// was made again after a relaunch) follows it instead of asking for a
// second one, which the engine would refuse as busy.
std::optional<std::int64_t> runningJobOf(const EngineClient &client, std::string_view kind, std::int64_t accountId);

// A job started (or found still running): its id, or why there is none.
struct JobStart {
    std::optional<BridgeError> error;
    std::int64_t jobId = 0;
};

// With `followRunning`, the job of this kind the engine still runs for the
// account; otherwise, or when there is none, the job `start` starts.
JobStart startOrFollow(const EngineFactory &engine, std::string_view kind, std::int64_t accountId, bool followRunning,
                       const std::function<Result<std::int64_t>(EngineClient &)> &start);

} // namespace tolm
