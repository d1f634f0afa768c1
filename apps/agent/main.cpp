// TolmAgent: the background program. Started by the user's service manager
// from the unit the application registers, it runs scheduled backups with
// no window and serves the application's commands over its socket.
#include "agent_process.h"
#include "agent_wiring.h"
#include "command_handler.h"
#include "restarter.h"
#include "scheduler_tick.h"

#include "bridge/tolm_core.h"
#include "services/agent_build.h"
#include "services/agent_launch_guard.h"
#include "services/agent_server.h"
#include "services/app_info.h"
#include "services/backup_resume.h"
#include "services/log_categories.h"
#include "services/socket_io.h"
#include "services/tolm_logs.h"
#include "services/tolm_paths.h"
#include "services/translations.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

using namespace tolm;

namespace {

constexpr std::chrono::seconds tickPeriod{60};
// How often the folder destinations whose uploads failed are looked at.
constexpr std::chrono::seconds returnLookPeriod{3};

// Runs one kind of work (the scheduler's ticks, the looks at returning
// destinations) one at a time on a thread of its own, so the main thread
// stays free for the stop signals; work asked for while it runs is merged
// into it.
class Worker {
public:
    explicit Worker(std::function<void()> work) : m_work(std::move(work))
    {
        m_thread = std::jthread([this](std::stop_token stop) { loop(stop); });
    }
    void request()
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending = true;
        }
        m_wake.notify_one();
    }

private:
    void loop(std::stop_token stop)
    {
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, stop, [this] { return m_pending; });
                if (stop.stop_requested())
                    return;
                m_pending = false;
            }
            m_work();
        }
    }

    std::function<void()> m_work;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_pending = false;
    std::jthread m_thread;
};

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists, so that every thread inherits the mask and
    // the stop signals reach only the signalfd.
    blockStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("tolm"));
    QCoreApplication::setApplicationName(QStringLiteral("TolmAgent"));

    const AgentLaunchGuard::Decision launch = AgentLaunchGuard::current();
    if (!launch.mayRun()) {
        // Clicks on the agent's notifications reach the running agent over
        // D-Bus, so a copy started by hand has nothing to relay.
        qCInfo(agentLog, "not started by the service manager as the login item (%s): exiting", launch.reason.c_str());
        return 0;
    }

    // One agent per user. Without the container or the lock the agent does
    // not run at all: two agents would run two schedulers and fight over
    // the socket. The service manager tries again shortly.
    const PathResult<TolmPaths::DataDirectory> data = TolmPaths::dataDirectory();
    if (!data) {
        qCCritical(agentLog, "agent could not find its data directory: %s", data.error().message().c_str());
        return 1;
    }
    auto lock = AgentSocket::LockFile::acquire(TolmPaths::agentLockPath().string());
    if (!lock) {
        if (lock.error().lockHeld) {
            qCInfo(agentLog, "another agent is running");
            return 0;
        }
        qCCritical(agentLog, "agent could not take its lock: %s", lock.error().description.c_str());
        return 1;
    }

    // The interface language of the desktop program, so that scheduled
    // backups and health checks notify in it, with its number formats; a
    // language chosen later restarts the agent (the restarter below).
    const QString language = useInterfaceLanguage();

    static AgentServices services;
    const AgentParts &parts = services.parts();
    const std::optional<std::string> runningBuild = AgentBuild::running();
    const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();

    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &app, [&parts](int signal) {
        stopAgent(parts, signal == SIGTERM ? "SIGTERM: stopping" : "quit requested: stopping");
    });

    static Restarter restarter(
        runningBuild, [program] { return AgentBuild::onDisk(program); }, parts,
        [&app, &parts] {
            QMetaObject::invokeMethod(
                &app, [&parts] { QTimer::singleShot(500, [&parts] { stopAgent(parts, nullptr); }); },
                Qt::QueuedConnection);
        });
    restarter.followLanguage(language, [] { return interfaceLanguage(); });

    // The engine, in this process.
    QSettings defaults;
    const std::filesystem::path logDirectory = TolmLogs::directory(data->path, data->shared);
    // Backups a killed or crashed program left open: the engine closes
    // them at its start, and they are resumed like those cut short by a stop.
    const BackupResume resume = BackupResume::live();
    const std::optional<std::vector<AccountOverview>> before = resume.accounts();
    const Done started = TolmCore::initialize(data->path.string(), TolmPaths::keychainGroup(data->shared),
                                              logDirectory.string(), std::string("agent"),
                                              TolmLogs::level(defaults, QProcessEnvironment::systemEnvironment()))
                             .result();
    if (!started) {
        qCCritical(agentLog, "agent could not start the engine: code %d", static_cast<int>(started.error().code()));
        return 1;
    }
    resume.noteAbandoned(before);
    qCInfo(agentLog, "agent started (shared container: %d)", data->shared ? 1 : 0);

    // The command server, with the single-instance lock handed over.
    static AgentCommandHandler handler(runningBuild, parts, restarter);
    // Should accepting fail for good, the agent can no longer be reached:
    // it stops the orderly way, so a running job is cut short and noted for
    // resumption, and the service manager starts a fresh agent.
    static AgentServer server(
        TolmPaths::socketPath().string(), TolmPaths::agentLockPath().string(),
        [](const EngineRequest &request) { return handler.handle(request); }, AgentServer::Limits{},
        [&app, &parts] {
            QMetaObject::invokeMethod(
                &app, [&parts] { stopAgent(parts, "command socket lost: stopping"); }, Qt::QueuedConnection);
        });
    if (auto serving = server.start(std::move(*lock)); !serving)
        qCCritical(agentLog, "agent socket unavailable: %s", serving.error().description.c_str());

    static SchedulerTick tick(parts, restarter);
    static Worker worker([] { tick.run(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())); });
    BootTicker ticker(tickPeriod);
    QObject::connect(&ticker, &BootTicker::ticked, &app, [] { worker.request(); });
    worker.request();

    // A folder destination that comes back gets its waiting copies soon,
    // not at the next scheduled backup.
    static Worker returnLook([&parts] { parts.sendWaitingCopies(); });
    BootTicker returnTicker(returnLookPeriod);
    QObject::connect(&returnTicker, &BootTicker::ticked, &app, [] { returnLook.request(); });

    app.exec();
    return 0;
}
