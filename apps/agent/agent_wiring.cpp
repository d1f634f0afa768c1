// AgentServices: see agent_wiring.h.
#include "agent_wiring.h"

#include "destinations/waiting_copies.h"
#include "index/tolm_index.h"
#include "notifications/local_notification_channel.h"
#include "notifications/notification_opener.h"
#include "notifications/notifier.h"
#include "services/backup_resume.h"
#include "services/job_supervisor.h"
#include "services/log_categories.h"
#include "services/run_conditions.h"
#include "services/tolm_paths.h"
#include "services/tolm_settings.h"

namespace tolm {

// Keeps the services the agent shares in one heap object and offers them as the plain functions of
// AgentParts. Each lambda captures that object or nothing, so the parts work only while the
// AgentServices that made them lives. Settings are fetched inside the calls, not captured at
// construction. The one step with logic of its own is sendWaitingCopies, which reads the index,
// looks at the folder destinations and may ask the supervisor for a backup.
struct AgentServices::Objects {
    // Plain folder grants from the shared settings and from each request.
    JobSupervisor supervisor{false};
    BackupResume resume = BackupResume::live();
    RunConditions conditions;
    std::shared_ptr<HealthChannel> local = std::make_shared<LocalNotificationChannel>(TolmSettings::shared());
    // A click on one of the agent's notices opens its place in the
    // application (started when it is not running).
    NotificationOpener opener{NotificationOpener::openInApplication};
    // Looked at by one thread at a time (the agent's look worker).
    WaitingCopies waitingCopies;

    bool sendWaitingCopies()
    {
        // Opened at every look (a few a minute): a file replaced meanwhile
        // is read as it is now.
        const auto data = TolmPaths::dataDirectory();
        // A failure to find, open or read the index ends this look with false; the next look
        // starts over from the data directory.
        if (!data)
            return false;
        const auto index = TolmIndex::open(TolmPaths::indexURL(data->path).string());
        if (!index)
            return false;
        const auto waiting = WaitingCopies::read(**index);
        if (!waiting)
            return false;
        const Instant now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        if (waiting->empty()) {
            // The tracker also hears of a look at which nothing waited. Its answer is dropped,
            // because there is nothing to send.
            waitingCopies.due({}, {}, false, now);
            return false;
        }
        const auto sinks = (*index)->sinks();
        if (!sinks)
            return false;
        // A backup may start only with no watched job, no wait for room and no run blocker. The
        // folders are looked at even when it may not, and due gets both facts.
        const bool mayStart = !supervisor.isWatching() && !supervisor.waitingForRoom()
            && !conditions.blocker(TolmSettings::shared());
        const std::map<std::int64_t, bool> present = WaitingCopies::lookAt(WaitingCopies::folderDestinations(*sinks));
        if (!waitingCopies.due(*waiting, present, mayStart, now))
            return false;
        qCInfo(agentLog, "a destination lacks copies: sending the copies waiting for it");
        // mayStart was read before the folders were looked at, so the supervisor's reply, not
        // mayStart, decides what is returned.
        const EngineResponse started = supervisor.perform(EngineRequest(EngineRequest::Command::runNow, 0));
        if (!started.isOK())
            qCInfo(agentLog, "the waiting copies wait for the next backup: code %d", started.code);
        return started.isOK();
    }
};

AgentServices::AgentServices() : m_objects(std::make_unique<Objects>())
{
    // The reference stays valid when m_objects is the only owner: Objects sits on the heap and
    // does not move. The lambdas below must not be called after it is gone.
    Objects &o = *m_objects;
    o.opener.install();
    m_parts.perform = [&o](const EngineRequest &request) { return o.supervisor.perform(request); };
    m_parts.isWatching = [&o] { return o.supervisor.isWatching(); };
    m_parts.runDue = [&o] { return o.supervisor.runDue(); };
    m_parts.checkHealth = [&o](const HealthContext &context, std::optional<Instant> awakeSince, Instant now) {
        o.supervisor.checkHealth(context, awakeSince, now, {o.local});
    };
    m_parts.blocker = [&o] { return o.conditions.blocker(TolmSettings::shared()); };
    m_parts.staleAfterDays = [] { return TolmSettings::shared().staleAfterDays(); };
    m_parts.sendWaitingCopies = [&o] { return o.sendWaitingCopies(); };
    m_parts.resumePending = [&o] { return o.resume.pending(); };
    m_parts.resumeNext = [&o] { return o.resume.resume(o.supervisor); };
    m_parts.noteRunning = [&o](const std::optional<EngineStatus> &status) { o.resume.noteRunning(status); };
    m_parts.status = [] { return TolmCore::statusNow(); };
    m_parts.cancelAndWait = [](int polls, std::chrono::milliseconds pause) {
        return TolmCore::cancelAndWaitNow(polls, pause);
    };
    m_parts.notificationsAuthorized = [] { return Notifier::requestAuthorization().result(); };
}

// Defined here because unique_ptr needs the complete Objects to delete it, and the header only
// declares that type.
AgentServices::~AgentServices() = default;

} // namespace tolm
