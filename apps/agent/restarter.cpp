// Restarter: see restarter.h.
#include "restarter.h"

#include "index/status_pill.h"
#include "services/log_categories.h"

namespace tolm {

using AgentBuild::RestartDecision;

// Compares the running build and language with the current ones and schedules a single stop once
// the engine is idle. check makes the decision; watch calls it and may start a thread whose
// watchLoop calls it again at intervals. m_mutex guards the two flags and is not held while the
// callbacks run. m_stopping is set once and never cleared. The language fields have no lock, so
// followLanguage must come before the first check.
Restarter::Restarter(std::optional<std::string> runningBuild, std::function<std::optional<std::string>()> onDisk,
                     const AgentParts &parts, std::function<void()> scheduleStop)
    : Restarter(std::move(runningBuild), std::move(onDisk), parts, std::move(scheduleStop), Timing{})
{
}

Restarter::Restarter(std::optional<std::string> runningBuild, std::function<std::optional<std::string>()> onDisk,
                     const AgentParts &parts, std::function<void()> scheduleStop, Timing timing)
    : m_running(std::move(runningBuild)), m_onDisk(std::move(onDisk)), m_parts(parts),
      m_scheduleStop(std::move(scheduleStop)), m_timing(timing)
{
}

Restarter::~Restarter()
{
    // The stop request ends the watch's timed wait, so the join waits at most for a check already
    // in progress.
    if (m_watch.joinable()) {
        m_watch.request_stop();
        m_wake.notify_all();
        m_watch.join();
    }
}

void Restarter::followLanguage(QString running, std::function<QString()> chosen)
{
    m_runningLanguage = std::move(running);
    m_chosenLanguage = std::move(chosen);
}

RestartDecision Restarter::check()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return RestartDecision::stop;
    }
    const std::optional<std::string> onDisk = m_onDisk();
    const bool newBuild = m_running && onDisk && *m_running != *onDisk;
    // Without a language callback the running language is compared with itself; an empty answer
    // from the callback counts as no change.
    const QString language = m_chosenLanguage ? m_chosenLanguage() : m_runningLanguage;
    const bool newLanguage = !language.isEmpty() && language != m_runningLanguage;
    const bool differ = newBuild || newLanguage;
    const auto waitForJob = [&] {
        if (!differ)
            return RestartDecision::notNeeded;
        if (newBuild)
            qCInfo(agentLog, "build %s on disk: restarting after the running job", onDisk->c_str());
        else
            qCInfo(agentLog, "interface language %s chosen: restarting after the running job", qPrintable(language));
        return RestartDecision::waitForIdle;
    };

    if (m_parts.isWatching())
        return waitForJob();
    const Result<EngineStatus> status = m_parts.status();
    // A status that cannot be read counts as a busy engine: never a stop.
    if (!status || BackupAvailability::engineBusy(status->busy, status->jobs))
        return waitForJob();
    if (!differ)
        return RestartDecision::notNeeded;

    {
        // Two threads can both pass the first test while the engine is idle. Testing again and
        // setting the flag under one lock lets only one of them reach m_scheduleStop.
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return RestartDecision::stop;
        m_stopping = true;
    }
    if (newBuild)
        qCInfo(agentLog, "restarting into build %s (running %s)", onDisk->c_str(), m_running->c_str());
    else
        qCInfo(agentLog, "restarting in the interface language %s (running %s)", qPrintable(language),
               qPrintable(m_runningLanguage));
    m_scheduleStop();
    return RestartDecision::stop;
}

RestartDecision Restarter::watch()
{
    const RestartDecision decision = check();
    if (decision == RestartDecision::stop)
        return decision;
    // check takes m_mutex itself, so the lock is taken only after it has returned.
    std::lock_guard lock(m_mutex);
    if (!m_watchRunning) {
        if (m_watch.joinable()) {
            // The last watch ran out; its thread has ended or is ending.
            m_watch.request_stop();
            // Joining under the lock cannot deadlock: the thread clears m_watchRunning in its last
            // use of the mutex, and the flag is already false here.
            m_watch.join();
        }
        // Set before the thread starts, so a second caller finds the watch marked as running and
        // starts no other.
        m_watchRunning = true;
        m_watch = std::jthread([this](std::stop_token stop) { watchLoop(stop); });
    }
    return decision;
}

bool Restarter::isWatchRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_watchRunning;
}

void Restarter::watchLoop(std::stop_token stop)
{
    // With the default timing, 450 checks 2000 ms apart last about 900 s plus the time the checks
    // take. Each check follows a wait, because watch has just made one itself.
    for (int i = 0; i < m_timing.watchChecks; ++i) {
        {
            std::unique_lock lock(m_mutex);
            // The predicate is never true, so only the timeout or a stop request ends the wait.
            // The lock is released while waiting and dropped before check, which needs it.
            if (m_wake.wait_for(lock, stop, m_timing.watchInterval, [] { return false; }) || stop.stop_requested())
                break;
        }
        if (stop.stop_requested())
            break;
        if (check() == RestartDecision::stop)
            return;  // the process is ending; the watch stays marked as running
    }
    std::lock_guard lock(m_mutex);
    m_watchRunning = false;
}

} // namespace tolm
