// JobFollower: the polling loop shared by every model that follows a job.
#include "jobs/job_follower.h"

#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "services/log_categories.h"

#include <QFuture>

namespace tolm {

// Runs a polling loop on a single-shot timer: poll() sends one read to the pool, and take() judges
// the result and either arms the timer again or settles on a final state. This struct carries the
// progress row and the status together from the one to the other. Starting, resuming or stopping a
// watch raises the generation, so a result from an earlier watch is discarded on return.
struct JobFollower::PollRead {
    std::optional<ProgressSummary> progress;
    Result<EngineStatus> status = EngineStatus{};
};

JobFollower::JobFollower(EngineFactory engine, Timing timing, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_timing(timing)
{
    // Single shot, so the next read is timed from the handling of the last one and slow reads do
    // not pile up within a watch.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &JobFollower::poll);
}

JobFollower::~JobFollower() = default;

void JobFollower::setProgress(ProgressReader reader, std::int64_t accountId, std::optional<std::string> phase)
{
    m_progressReader = std::move(reader);
    m_progressAccount = accountId;
    m_progressPhase = std::move(phase);
}

void JobFollower::follow(std::int64_t jobId, std::string kind)
{
    ++m_generation;
    m_jobId = jobId;
    m_kind = std::move(kind);
    m_lastJob.reset();
    m_lastReadError.reset();
    setFailedReads(0);
    setState(State::following);
    // Starting a timer that is already active restarts it, so a tick pending from an earlier job
    // is replaced.
    schedule(m_timing.pollInterval);
}

void JobFollower::checkAgain()
{
    // `idle` has no job to look for and `ended` is final, so neither can be resumed.
    if (m_state != State::unseen && m_state != State::missing && m_state != State::stopped)
        return;
    ++m_generation;
    setFailedReads(0);
    setState(State::following);
    schedule(std::chrono::milliseconds(0));
}

void JobFollower::stop()
{
    if (m_state != State::following)
        return;
    ++m_generation;
    m_timer.stop();
    setState(State::stopped);
}

void JobFollower::schedule(std::chrono::milliseconds delay)
{
    m_timer.start(delay);
}

void JobFollower::poll()
{
    if (m_state != State::following)
        return;
    const quint64 generation = m_generation;
    // The work captures copies and not `this`, so it reads no members from the pool thread.
    continueOn(TolmCore::offThread([engine = m_engine, reader = m_progressReader, account = m_progressAccount]() {
        PollRead read;
        if (reader)
            read.progress = reader(account);
        Result<EngineClient> client = clientOf(engine);
        if (!client)
            read.status = std::unexpected(client.error());
        else
            read.status = client->status();
        return read;
    }), this, [this, generation](PollRead read) {
        if (generation != m_generation)
            return;
        take(std::move(read));
    });
}

void JobFollower::take(PollRead read)
{
    if (read.progress && (!m_progressPhase || read.progress->phase == *m_progressPhase))
        emit progressRead(*read.progress);
    if (m_state != State::following)
        return;  // a slot of progressRead stopped the follower

    std::optional<BridgeError> failure;
    if (!read.status)
        failure = read.status.error();
    else if (!read.status->initialized)
        failure = BridgeError(TolmError(2, "the engine that answered does not run", std::nullopt));
    if (failure) {
        m_lastReadError = std::move(failure);
        setFailedReads(m_failedReads + 1);
        // With the default of 5 tries, failures 1 to 4 each lead to another read and the fifth
        // ends the watch.
        if (m_failedReads < m_timing.readTries) {
            schedule(m_timing.retryPause);
            return;
        }
        qCWarning(jobsLog) << "job" << m_jobId << "not seen after" << m_failedReads << "status reads:"
                           << QString::fromStdString(m_lastReadError->description());
        // The state is set before the signal, so that slots already see `unseen`.
        setState(State::unseen);
        emit jobUnseen();
        return;
    }

    m_lastReadError.reset();
    // One readable status clears the count, so only failures in a row add up.
    setFailedReads(0);
    const EngineStatus::Job *found = nullptr;
    for (const auto &job : read.status->jobs) {
        if (job.jobId == m_jobId && job.kind == m_kind) {
            found = &job;
            break;
        }
    }
    if (!found) {
        qCInfo(jobsLog) << "job" << m_jobId << "is no longer listed by the engine";
        setState(State::missing);
        emit jobMissing();
        return;
    }
    // `found` points into the local read result, so the job is copied to outlive this call.
    m_lastJob = *found;
    if (found->isRunning()) {
        schedule(m_timing.pollInterval);
        return;
    }
    setState(State::ended);
    emit jobEnded(*m_lastJob);
}

void JobFollower::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void JobFollower::setFailedReads(int count)
{
    if (m_failedReads == count)
        return;
    m_failedReads = count;
    emit failedReadsChanged();
}

} // namespace tolm
