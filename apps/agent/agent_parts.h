// AgentParts: what the agent's own code (scheduler tick, command handler,
// restarter, stop path) asks of the shared services, as plain functions.
// The program wires them to the job supervisor, backup resumption, run
// conditions, the notifier and the in-process engine (agent_wiring.cpp);
// tests wire fakes, so each decision of the agent can be checked without an
// engine.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/engine_request.h"
#include "bridge/engine_status.h"
#include "bridge/tolm_core.h"
#include "index/stale_backup_health.h"
#include "services/calendar.h"

#include <chrono>
#include <functional>
#include <optional>

namespace tolm {

struct AgentParts {
    // The job supervisor.
    std::function<EngineResponse(const EngineRequest &)> perform;
    std::function<bool()> isWatching;
    std::function<bool()> runDue;
    // One stale-backup check, handed to the local notification channel.
    std::function<void(const HealthContext &, std::optional<Instant> awakeSince, Instant now)> checkHealth;
    // Run conditions, read with the shared settings as they are now.
    std::function<std::optional<RunBlocker>()> blocker;
    // Shared settings, read afresh.
    std::function<int()> staleAfterDays;
    // One look at the folder destinations whose uploads failed: when one is
    // there again and a backup may start, a backup of every account sends
    // the copies waiting for it. True when one was started.
    std::function<bool()> sendWaitingCopies;
    // Backups cut short by an earlier stop.
    std::function<bool()> resumePending;
    std::function<bool()> resumeNext;  // starts at most one, through the supervisor
    std::function<void(const std::optional<EngineStatus> &)> noteRunning;
    // The in-process engine.
    std::function<Result<EngineStatus>()> status;
    std::function<TolmCore::StopOutcome(int polls, std::chrono::milliseconds pause)> cancelAndWait;
    // Whether the desktop lets this program post notifications.
    std::function<bool()> notificationsAuthorized;
};

} // namespace tolm
