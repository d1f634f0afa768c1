// The agent's signals, tick and stop: see agent_process.h.
#include "agent_process.h"

#include "services/log_categories.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tolm {

namespace {

// Turns the stop signals and a boot-clock timer into Qt signals, and ends the process after giving
// the engine a bounded time to stop. One signal set serves both the thread mask and the signalfd,
// so the two cannot drift apart. StopSignals and BootTicker work alike: a notifier watches the
// descriptor and calls drain, which reads it and emits. The stop path runs cancelAll first and
// endBySigterm last, whatever cancelAll returned.
sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void blockStopSignals()
{
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    const sigset_t set = stopSignalSet();
    m_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0) {
        qCCritical(agentLog, "signalfd: %s", std::strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::drain);
}

StopSignals::~StopSignals()
{
    // The notifier goes first so that it never watches a closed descriptor; it is null when
    // signalfd failed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignals::drain()
{
    signalfd_siginfo info{};
    // The descriptor does not block, so the loop ends once no further signal is waiting.
    while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        emit received(static_cast<int>(info.ssi_signo));
}

BootTicker::BootTicker(std::chrono::milliseconds period, QObject *parent) : QObject(parent)
{
    m_fd = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (m_fd < 0) {
        qCCritical(agentLog, "timerfd: %s", std::strerror(errno));
        return;
    }
    // tv_nsec must stay below one second, so the period is split: 1500 ms becomes 1 s and
    // 500000000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(period - seconds);
    itimerspec spec{};
    spec.it_interval.tv_sec = static_cast<time_t>(seconds.count());
    spec.it_interval.tv_nsec = static_cast<long>(nanoseconds.count());
    // The first tick comes one full period after the start; a zero it_value would leave the timer
    // disarmed.
    spec.it_value = spec.it_interval;
    timerfd_settime(m_fd, 0, &spec, nullptr);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BootTicker::drain);
}

BootTicker::~BootTicker()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootTicker::drain()
{
    // Several periods may have passed (a sleep); one tick covers them all.
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations) && expirations > 0)
        emit ticked();
}

bool cancelAll(const AgentParts &parts, std::chrono::milliseconds deadline)
{
    // Shared with the thread, which may still set the promise after this function has returned on
    // a timeout.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // The parts outlive the process's end; the thread is abandoned when it
    // overruns the deadline.
    std::thread([&parts, done] {
        // The status is read and noted before the cancel, while the running jobs can still be
        // seen; an unreadable one is passed on as nullopt.
        const Result<EngineStatus> status = parts.status();
        parts.noteRunning(status ? std::optional<EngineStatus>(*status) : std::nullopt);
        // 90 polls 50 ms apart pause for about 4.5 s, inside the default deadline of 5 s.
        if (parts.cancelAndWait(90, std::chrono::milliseconds(50)) != TolmCore::StopOutcome::idle)
            qCCritical(agentLog, "SIGTERM: the job did not stop in time");
        done->set_value();
    }).detach();
    return finished.wait_for(deadline) == std::future_status::ready;
}

void endBySigterm()
{
    std::signal(SIGTERM, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // The default action is already set, so a SIGTERM that was pending ends the process as soon as
    // it is unblocked.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(SIGTERM);
    ::_exit(1);
}

void stopAgent(const AgentParts &parts, const char *message)
{
    if (message)
        qCInfo(agentLog, "%s", message);
    cancelAll(parts);
    endBySigterm();
}

} // namespace tolm
