// The part of AppModel that its worker threads share: the engines, the
// agent client, the handshake memory and the road back to the model on the
// GUI thread. Private to the model's .cpp files.
#pragma once

#include "app_model.h"

#include "services/agent_client.h"
#include "services/agent_handshake.h"
#include "services/job_supervisor.h"

#include "bridge/tolm_core.h"

#include <QPromise>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace tolm {

// The core outlives the model while any of its work still runs: every work
// item and the agent loop hold it (shared_from_this), so a call that the
// model's end left running (an agent call may take 180 s) finds it intact,
// and the model's end need not wait for it. The work runs on the bridge's
// pool, which is never released; the core keeps no thread pool of its own.
struct AppModel::Core : std::enable_shared_from_this<AppModel::Core> {
    ~Core();

    Options options;
    std::shared_ptr<AgentClient> agent;  // null: no socket, no agent client
    std::shared_ptr<JobSupervisor> supervisor;

    // The work of the model that runs now (pool items and the agent loop).
    std::mutex activityMutex;
    std::condition_variable activityEnded;
    int activities = 0;
    void beginActivity();
    void endActivity();
    // Waits up to `limit` for every activity to end; false when some still run.
    bool waitForActivities(std::chrono::milliseconds limit);

    // The shared settings the user changed and that are not written yet;
    // whichever write runs next takes them all (one write at a time, so a
    // later change is never overwritten by an earlier one).
    struct SharedChoices {
        std::optional<bool> onlyOnPower;
        std::optional<bool> avoidExpensiveNetworks;
        std::optional<int> staleAfterDays;
        bool empty() const { return !onlyOnPower && !avoidExpensiveNetworks && !staleAfterDays; }
    };
    std::mutex choicesMutex;
    SharedChoices choices;
    std::mutex settingsWriteMutex;

    // The model, while it exists; queued calls go to it.
    std::mutex modelMutex;
    AppModel *model = nullptr;

    std::mutex startMutex;  // one in-process engine start at a time
    std::atomic<bool> localReady{false};
    std::atomic<bool> agentRunning{false};
    std::atomic<bool> loaded{false};

    std::mutex handshakeMutex;
    AgentHandshake handshake{std::nullopt, true};

    // The folder destinations of the last snapshot, which the agent loop
    // looks at (the GUI thread writes them).
    std::mutex foldersMutex;
    WaitingCopies::Folders folders;
    std::shared_ptr<TolmIndex> index;  // the one the model observes
    std::map<std::int64_t, bool> lookAtFolders();
    // The destinations with copies waiting (none when the index cannot be read).
    std::set<std::int64_t> copiesWaiting();
    // The destinations whose uploads have failed, since when (the shared
    // notification state).
    static std::map<std::int64_t, Instant> downSince();

    // The login item's D-Bus calls run on a thread with an event loop of its
    // own, where Qt's D-Bus objects are cleaned up; callers block for them.
    QThread busThread;
    QObject *busContext = nullptr;
    template <typename Call>
    auto onBus(Call call) -> decltype(call())
    {
        std::optional<decltype(call())> result;
        QMetaObject::invokeMethod(busContext, [&] { result.emplace(call()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
    LoginItemStatus itemStatus() { return onBus([this] { return options.loginItem->status(); }); }
    std::expected<void, LoginItemError> registerItem() { return onBus([this] { return options.loginItem->registerItem(); }); }
    std::expected<void, LoginItemError> unregisterItem()
    {
        return onBus([this] { return options.loginItem->unregisterItem(); });
    }

    // Sleeps of the work items end early when the model goes away.
    std::mutex sleepMutex;
    std::condition_variable sleepWake;
    bool closing = false;

    // Runs `apply` on the model's thread, if the model still exists then.
    void post(std::function<void(AppModel &)> apply);
    // Runs `work` on the bridge's pool, keeping the core alive meanwhile.
    template <typename Work>
    void run(Work &&work)
    {
        beginActivity();
        TolmCore::pool().start([keep = shared_from_this(), work = std::forward<Work>(work)]() mutable {
            work();
            keep->endActivity();
        });
    }
    // False when the model went away meanwhile.
    bool sleep(std::chrono::milliseconds span);

    // Blocking, any thread.
    Done startLocalEngine();
    std::optional<EngineStatus> localStatus() const;
    Result<EngineClient> choose();
    // Numbered in the order started (BusyReading::serial).
    BusyReading readBusy();
    BusyReading readBusyNow();
    std::atomic<std::uint64_t> busyReads{0};
    void checkAgentBuild(const EngineResponse &reply, LoginItemStatus itemStatus, bool installed);
    void reregisterLegacyAgent(LoginItemStatus itemStatus, bool installed);
    std::unique_ptr<QSettings> openDefaults() const { return options.openDefaults(); }
};

// The failures of the model's own steps that are not the engine's, in the
// form every failure takes on the way to the error alert.
inline BridgeError asBridgeError(const PathError &error)
{
    return BridgeError(TolmError(static_cast<std::int32_t>(TolmError::Code::storage), error.message(), std::nullopt));
}

// Chosen files or folders of an import that cannot be reached.
inline BridgeError asImportError(const PathError &error)
{
    return BridgeError(
        TolmError(static_cast<std::int32_t>(TolmError::Code::invalidArgument), error.message(), "import_unreadable"));
}

// Stores a different value and notifies; an equal one changes nothing.
template <typename T>
bool AppModel::assign(T &member, T value, void (AppModel::*changed)())
{
    if (member == value)
        return false;
    member = std::move(value);
    emit(this->*changed)();
    return true;
}

// A future finished on the model's thread with the value `apply` returns
// from the result of `work`, which runs on the bridge's pool. When the model
// is gone by then, the future is cancelled: it never finishes without a
// value that a continuation would read.
template <typename T, typename Work, typename Apply>
QFuture<T> runThenApply(AppModel::Core &core, Work work, Apply apply)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    core.run([&core, promise, work = std::move(work), apply = std::move(apply)]() mutable {
        auto result = work();
        bool posted = false;
        {
            std::lock_guard lock(core.modelMutex);
            if (core.model) {
                posted = true;
                QMetaObject::invokeMethod(
                    core.model,
                    [model = core.model, promise, apply = std::move(apply), result = std::move(result)]() mutable {
                        if constexpr (std::is_void_v<T>) {
                            apply(*model, std::move(result));
                        } else {
                            promise->addResult(apply(*model, std::move(result)));
                        }
                        promise->finish();
                    },
                    Qt::QueuedConnection);
            }
        }
        if (!posted) {
            promise->future().cancel();
            promise->finish();
        }
    });
    return future;
}

} // namespace tolm
