// SchedulerTick: what the agent does once a minute, unattended. In order:
// note the tick for the awake tracker; ask the restarter; unless a restart
// is pending, wait for power or a cheaper network when the settings ask,
// leave a watched job alone, resume one backup cut short by an earlier stop,
// or start the accounts that are due; then, at most every 15 minutes, check
// for accounts without a recent backup. At most one kind of work starts per
// tick.
#pragma once

#include "agent_parts.h"
#include "restarter.h"

namespace tolm {

class SchedulerTick {
public:
    // What the tick started, for the log and for tests.
    enum class Started { nothing, resumed, due };

    SchedulerTick(const AgentParts &parts, Restarter &restarter);

    Started run(Instant now);

    const AwakeTracker &awake() const { return m_awake; }

private:
    const AgentParts &m_parts;
    Restarter &m_restarter;
    AwakeTracker m_awake;
};

} // namespace tolm
