// Restarter: decides when the running agent gives way to a newer build of
// itself installed underneath it, without cutting a job short. Asked by the
// scheduler on every tick and by the application's "restart" command, which
// also makes it keep looking every 2 s for the next 15 minutes (the
// application may still be copying the new build into place).
//
// Builds are compared for equality only; an unknown build on either side
// never differs. The agent gives way the same way to a start in another
// interface language (followLanguage): it reads the language only when it
// starts. Once a stop is decided every later check answers stop.
// Thread-safe: checks come from the scheduler, from command threads and from
// the watch thread.
#pragma once

#include "services/agent_build.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agent_parts.h"

namespace tolm {

class Restarter {
public:
    struct Timing {
        std::chrono::milliseconds watchInterval{2000};
        int watchChecks = 450;
    };
    // `onDisk` reads the build on disk afresh; `scheduleStop` arranges for
    // the process to end (the stop path) about half a second later.
    Restarter(std::optional<std::string> runningBuild, std::function<std::optional<std::string>()> onDisk,
              const AgentParts &parts, std::function<void()> scheduleStop);
    Restarter(std::optional<std::string> runningBuild, std::function<std::optional<std::string>()> onDisk,
              const AgentParts &parts, std::function<void()> scheduleStop, Timing timing);
    ~Restarter();
    Restarter(const Restarter &) = delete;
    Restarter &operator=(const Restarter &) = delete;

    // Before the first check: `chosen` reads afresh the interface language
    // chosen in the desktop program; while it differs from `running`, the
    // agent restarts as it does for another build.
    void followLanguage(QString running, std::function<QString()> chosen);

    AgentBuild::RestartDecision check();
    // check(), and unless that decided to stop, a watch running for the
    // next watchChecks × watchInterval (one at a time).
    AgentBuild::RestartDecision watch();

    bool isWatchRunning() const;

private:
    void watchLoop(std::stop_token stop);

    std::optional<std::string> m_running;
    std::function<std::optional<std::string>()> m_onDisk;
    const AgentParts &m_parts;
    std::function<void()> m_scheduleStop;
    Timing m_timing;
    QString m_runningLanguage;
    std::function<QString()> m_chosenLanguage;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_stopping = false;
    bool m_watchRunning = false;
    std::jthread m_watch;
};

} // namespace tolm
