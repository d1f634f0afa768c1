// AppModel and the background agent: the watch loop, the build handshake,
// the login item's re-registration and the background switch.
#include "app_model.h"

#include "app_model_core.h"

#include "notifications/local_notification_channel.h"
#include "notifications/notifier.h"
#include "services/log_categories.h"
#include "services/systemd_login_item.h"
#include "services/tolm_settings.h"

#include <condition_variable>
#include <mutex>

namespace tolm {

namespace {

// Keeps the model informed about the background agent and acts on what it finds. One loop thread
// pings the agent, settles build differences through the handshake, then reads busy state, folders
// and blockers, and runs the stale-backup check while the agent is not running. Worker code does
// not touch the model directly: results travel as values through post or runThenApply to the
// model's thread. The handshake memory is shared and read under handshakeMutex. Switching the
// agent on or off runs as a separate pool job, which registers or unregisters the login item and
// then reports the status it reads back.
struct LoopPass {
    LoginItemStatus itemStatus = LoginItemStatus::notRegistered;
    bool agentRunning = false;
    BusyReading busy;
    std::optional<RunBlocker> waiting;
};

} // namespace

// --- Build handshake -----------------------------------------------------------

void AppModel::Core::checkAgentBuild(const EngineResponse &reply, LoginItemStatus itemStatus, bool installed)
{
    // Declared outside the locked blocks because it is chosen under handshakeMutex but carried out
    // after the lock is released. The agent calls below can block for a long time, so the mutex is
    // held only for the short accesses to the handshake memory.
    AgentHandshake::Action action;
    {
        std::lock_guard lock(handshakeMutex);
        if (!agent || !handshake.appBuild())
            return;
    }
    const std::optional<std::string> json =
        reply.json ? std::optional<std::string>(std::string(reply.json->reveal())) : std::nullopt;
    AgentBuild::Verdict verdict;
    {
        std::lock_guard lock(handshakeMutex);
        verdict = handshake.verdict(reply.code, json);
    }
    bool agentBusy = false;
    // Only a legacy verdict needs the extra status call; for other verdicts agentBusy stays false
    // without the agent being asked.
    if (verdict.kind == AgentBuild::Verdict::Kind::legacy) {
        const Result<EngineStatus> status = EngineClient(agent).status();
        // A status call that fails counts as busy, so an agent whose state is unknown is not
        // reported to the handshake as idle.
        agentBusy = !status || BackupAvailability::engineBusy(status->busy, status->jobs);
    }
    {
        std::lock_guard lock(handshakeMutex);
        action = handshake.next(verdict, agentBusy);
    }
    switch (action.kind) {
    case AgentHandshake::Action::Kind::none:
        return;
    case AgentHandshake::Action::Kind::reregister:
        reregisterLegacyAgent(itemStatus, installed);
        return;
    case AgentHandshake::Action::Kind::askToRestart: {
        std::string appBuild;
        {
            std::lock_guard lock(handshakeMutex);
            appBuild = handshake.appBuild().value_or("?");
        }
        qCInfo(appLog, "agent runs build %s, the app %s: asking it to restart", action.agentBuild.c_str(),
               appBuild.c_str());
        // The answer is used only for the log: its JSON if there is any, else its message, else
        // "no answer". The restart itself shows up in later passes of the watch loop.
        const EngineResponse answer = agent->perform(EngineRequest(EngineRequest::Command::restart));
        const std::string said = answer.json ? std::string(answer.json->reveal())
                                             : answer.message.value_or(std::string("no answer"));
        qCInfo(appLog, "agent: %s", said.c_str());
        return;
    }
    }
}

void AppModel::Core::reregisterLegacyAgent(LoginItemStatus itemStatus, bool installed)
{
    // Only an item in the on state is registered again, so this path does not switch on an agent
    // that was off. The order matters: unregister, wait for the old agent to fall silent, let
    // things settle, then register.
    if (AgentState(itemStatus, installed) != AgentState::on || !agent)
        return;
    qCInfo(appLog, "agent from before the build handshake: registering the login item again");
    const Timing &timing = options.timing;
    // When unregistering fails, nothing is registered; the model just gets the status as it now
    // stands.
    if (auto unregistered = unregisterItem(); !unregistered) {
        qCWarning(appLog, "login item unregister failed: %ld", unregistered.error().code);
        const LoginItemStatus status = this->itemStatus();
        post([status](AppModel &model) { model.setAgentStatus(status); });
        return;
    }
    // Waits for the old agent to stop answering with code 0. The wait is bounded: with
    // reregisterPolls at 5, at most five pings are made, and registration then goes ahead even if
    // the fifth was still answered.
    for (int poll = 0; poll < timing.reregisterPolls; ++poll) {
        const std::optional<EngineResponse> reply = agent->ping();
        if (!reply || reply->code != 0)
            break;
        if (!sleep(timing.reregisterPause))
            return;
    }
    if (!sleep(timing.reregisterSettle))
        return;
    if (auto registered = registerItem(); !registered)
        qCWarning(appLog, "login item register failed: %ld", registered.error().code);
    // Read back after success and failure alike, so the model shows the actual state and not the
    // expected one.
    const LoginItemStatus status = this->itemStatus();
    post([status](AppModel &model) { model.setAgentStatus(status); });
}

// --- Watch loop ------------------------------------------------------------------

void AppModel::watchAgent()
{
    // A loop already running ends at its next wake, which may be a ping or
    // an agent call away: it holds the core, and is not waited for here.
    if (m_agentLoop.joinable()) {
        // Detaching comes before the assignment below because assigning to a joinable jthread
        // joins the old thread, which would block the caller until that loop's pass ends.
        m_agentLoop.request_stop();
        m_agentLoop.detach();
    }
    const std::shared_ptr<Core> keep = m_core;
    Core *core = keep.get();
    // Copied here because the loop thread must not read the model. The value holds for the whole
    // life of this loop; a later change reaches the loop only through another call of watchAgent.
    const bool installed = m_agentInstalled;
    // Counted before the thread starts, so that waitForActivities cannot miss a loop that has been
    // created but not yet run. The matching endActivity is the thread's last step.
    core->beginActivity();
    m_agentLoop = std::jthread([keep, core, installed](std::stop_token stop) {
        AwakeTracker awake;
        std::mutex mutex;
        std::condition_variable_any wake;
        while (!stop.stop_requested()) {
            LoopPass pass;
            pass.itemStatus = core->itemStatus();
            std::optional<EngineResponse> reply;
            if (core->agent)
                reply = core->agent->ping();
            // An answer with a code other than 0 counts as not running, just like no answer.
            pass.agentRunning = reply && reply->code == 0;
            core->agentRunning = pass.agentRunning;
            core->post([pass](AppModel &model) {
                model.setAgentStatus(pass.itemStatus);
                model.setAgentRunning(pass.agentRunning);
            });
            // agentRunning implies that reply holds a value, which the dereference below relies
            // on.
            if (pass.agentRunning)
                core->checkAgentBuild(*reply, pass.itemStatus, installed);
            pass.busy = core->readBusy();
            // Folder destinations that went away or came back show as such
            // before a backup finds out; so do the destinations whose
            // uploads failed (noted after the job, not in the index).
            core->post([present = core->lookAtFolders(), waiting = core->copiesWaiting(),
                        downSince = core->downSince()](AppModel &model) mutable {
                // The captures were evaluated on the loop's thread, so the folder look-ups and
                // index reads do not hold up the GUI thread.
                model.applyFolders(std::move(present), waiting);
                model.assign(model.m_sinkDownSince, std::move(downSince), &AppModel::sinkDownSinceChanged);
            });
            const bool scheduled = AgentState(pass.itemStatus, installed) == AgentState::on;
            // The blocker is asked for only when the agent is scheduled; otherwise an empty value
            // clears a reason shown earlier.
            pass.waiting = scheduled ? core->options.blocker() : std::nullopt;
            core->post([busy = pass.busy, waiting = pass.waiting, online = core->options.online()](AppModel &model) {
                model.applyFlags(busy);
                model.assign(model.m_scheduledWaiting, waiting, &AppModel::scheduledWaitingChanged);
                // What the problems of accounts that cannot connect advise.
                model.assign(model.m_computerOnline, online, &AppModel::dashboardChanged);
            });
            // The stale-backup check that the agent makes while it runs.
            const Instant now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
            // Ticks on every pass, also while the agent runs, so the tracker's record has no gaps
            // when the check below becomes due.
            awake.tick(now);
            if (core->loaded && !pass.agentRunning && awake.shouldCheck(now)) {
                const HealthContext context{TolmSettings::shared().staleAfterDays(), !scheduled, pass.waiting};
                // A checkHealth option replaces the supervisor's check entirely, including its
                // notification channel.
                if (core->options.checkHealth) {
                    core->options.checkHealth(context, awake.awakeSince, now);
                } else {
                    const std::vector<std::shared_ptr<HealthChannel>> channels{
                        std::make_shared<LocalNotificationChannel>(TolmSettings::shared())};
                    core->supervisor->checkHealth(context, awake.awakeSince, now, channels);
                }
            }
            std::unique_lock lock(mutex);
            // The predicate is always false and nothing notifies wake, so the wait ends only when
            // agentLoop has elapsed or a stop is requested. The stop token is what makes
            // request_stop take effect without waiting out the interval.
            wake.wait_for(lock, stop, core->options.timing.agentLoop, [] { return false; });
        }
        core->endActivity();
    });
}

// --- Background switch -----------------------------------------------------------

QFuture<void> AppModel::setAgentEnabled(bool enabled)
{
    Core *core = m_core.get();
    struct Outcome {
        std::optional<LoginItemError> error;
        LoginItemStatus status = LoginItemStatus::notRegistered;
    };
    return runThenApply<void>(
        *core,
        [core, enabled] {
            Outcome outcome;
            auto done = enabled ? core->registerItem() : core->unregisterItem();
            if (!done)
                outcome.error = done.error();
            outcome.status = core->itemStatus();
            return outcome;
        },
        [enabled](AppModel &model, Outcome outcome) {
            model.setAgentStatus(outcome.status);
            if (outcome.error) {
                qCWarning(appLog, "login item %s failed: %s %ld", enabled ? "register" : "unregister",
                          outcome.error->domain.c_str(), outcome.error->code);
                const AgentState state = model.agentState();
                // An error alone does not alert the user; the resulting state decides. For
                // example, if unregistering fails but the state is missing, the switch is already
                // as asked and the error is only logged.
                const bool asAsked = enabled ? state.switchIsOn()
                                             : (state == AgentState::off || state == AgentState::missing);
                if (!asAsked) {
                    const std::string detail = outcome.error->message.empty() ? outcome.error->domain
                                                                              : outcome.error->message;
                    // A unit systemd cannot take for this program's folder:
                    // the user can do something about that one.
                    const bool unusableFolder = outcome.error->domain == AgentUnit::unusablePath ||
                                                outcome.error->domain == AgentUnit::refusedUnit;
                    model.showProblem(unusableFolder ? SetupProblem::programFolderUnusable : SetupProblem::unknown,
                                      -1, detail);
                }
            }
            if (!enabled)
                return;
            // Permission for this program, then for the agent, which posts
            // the backup notifications from its own process.
            Core *core = model.m_core.get();
            // Runs as a pool job of its own because the permission request and the pings block,
            // and this code is on the model's thread. The future returned by setAgentEnabled does
            // not wait for it.
            core->run([core] {
                if (core->options.notificationPermission)
                    core->options.notificationPermission();
                else
                    Notifier::requestAuthorization().result();
                if (!core->agent)
                    return;
                // A newly registered agent may not answer yet, so it is pinged repeatedly. With
                // notificationAttempts at 3, there are up to three pings, each failed one followed
                // by a pause; the first answer with code 0 gets the command and ends the loop.
                for (int attempt = 0; attempt < core->options.timing.notificationAttempts; ++attempt) {
                    const std::optional<EngineResponse> reply = core->agent->ping();
                    if (reply && reply->code == 0) {
                        core->agent->perform(EngineRequest(EngineRequest::Command::notifications));
                        return;
                    }
                    if (!core->sleep(core->options.timing.notificationPause))
                        return;
                }
            });
        });
}

} // namespace tolm
