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

#include <functional>

namespace tolm {

using EngineFactory = std::function<Result<EngineClient>()>;

} // namespace tolm
