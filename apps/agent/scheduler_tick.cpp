// SchedulerTick: see scheduler_tick.h.
#include "scheduler_tick.h"

#include "services/log_categories.h"
#include "services/run_conditions.h"

namespace tolm {

// Makes one pass of unattended work: the restart check, at most one start, then the health check.
// Cut-short backups come before due accounts, which are asked for only when none was resumed.
// m_awake carries state from pass to pass without a lock, so passes must not overlap.
SchedulerTick::SchedulerTick(const AgentParts &parts, Restarter &restarter) : m_parts(parts), m_restarter(restarter)
{
}

SchedulerTick::Started SchedulerTick::run(Instant now)
{
    m_awake.tick(now);
    Started started = Started::nothing;

    if (m_restarter.check() == AgentBuild::RestartDecision::notNeeded) {
        if (const std::optional<RunBlocker> blocker = m_parts.blocker()) {
            qCInfo(agentLog, "scheduled backups waiting: %s", std::string(RunConditions::rawValue(*blocker)).c_str());
        } else if (!m_parts.isWatching()) {
            if (m_parts.resumePending() && m_parts.resumeNext())
                started = Started::resumed;
            else if (m_parts.runDue())
                started = Started::due;
        }
    } else {
        qCInfo(agentLog, "scheduled backups waiting: restarting into the build on disk");
    }

    // Outside the branches above, so neither a pending restart nor a blocker holds back the health
    // check. The blocker is read here again because a pending restart skips the first reading.
    if (m_awake.shouldCheck(now)) {
        HealthContext context;
        context.staleAfterDays = m_parts.staleAfterDays();
        context.backgroundOff = false;
        context.blocker = m_parts.blocker();
        m_parts.checkHealth(context, m_awake.awakeSince, now);
    }
    return started;
}

} // namespace tolm
