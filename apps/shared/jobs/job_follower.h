// JobFollower: follows one engine job that a model started (a deletion, a
// restore, an import, a sign-in's backup) by polling the engine status until
// the job is no longer running, and reads the job's progress row of the
// index on the way when the model gives it a reader.
//
// A poll sleeps one interval, reads the progress row, then reads the status
// and looks for the job by its id and its kind. Reading the status is
// allowed to fail now and then (the agent restarting, a socket refused for a
// moment): a failed read is tried again after a short pause, and only a run
// of failed reads ends the watch, as "unseen": the job may well still run,
// and the model offers checkAgain(). A status that is read but no longer
// lists the job means the engine that ran it has gone (a restart forgets
// the job history): "missing", which the models treat as an interrupted job
// that can be resumed. A status from an engine that was never started here
// cannot list the job either and counts as a failed read, since the route to
// the engine may have changed for a moment.
//
// Stopping the follower (or destroying it) ends only the polling; the job
// goes on in the engine.
//
// Threads: a follower lives on the GUI thread and is used there; the engine
// factory, the status read and the progress reader run on the bridge's pool.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/engine_status.h"
#include "index/run_summary.h"
#include "jobs/engine_factory.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tolm {

class JobFollower : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(int failedReads READ failedReads NOTIFY failedReadsChanged)

public:
    enum class State {
        idle,       // not following anything yet
        following,  // polling; the job was running at the last read
        ended,      // the job left the running state: lastJob() holds it
        unseen,     // the status could not be read `readTries` times in a row
        missing,    // the status was read and no longer lists the job
        stopped,    // stop() was called; the job runs on
    };
    Q_ENUM(State)

    struct Timing {
        // From the start (or from the last read of a running job) to the next read.
        std::chrono::milliseconds pollInterval{600};
        // Failed status reads in a row before the follower gives up.
        int readTries = 5;
        // Between a failed read and the next try.
        std::chrono::milliseconds retryPause{1000};
    };

    // Reads an account's progress row; runs on the pool and must not throw
    // (a row that cannot be read is nothing).
    using ProgressReader = std::function<std::optional<ProgressSummary>(std::int64_t accountId)>;

    JobFollower(EngineFactory engine, Timing timing, QObject *parent = nullptr);
    ~JobFollower() override;

    // Reads the progress row of `accountId` before each status read; only
    // rows of `phase` are reported, or every row when no phase is given.
    void setProgress(ProgressReader reader, std::int64_t accountId, std::optional<std::string> phase);

    // Starts following the job with this id and kind ("delete_backup",
    // "restore", ...). The first read comes one poll interval from now.
    void follow(std::int64_t jobId, std::string kind);
    // After `unseen` or `missing` (or `stopped`): reads the status again at
    // once, with a fresh budget of tries. Nothing while following, after the
    // end, or before follow().
    Q_INVOKABLE void checkAgain();
    // Stops polling; a read in flight is dropped. The job runs on.
    Q_INVOKABLE void stop();

    State state() const { return m_state; }
    int failedReads() const { return m_failedReads; }
    std::int64_t jobId() const { return m_jobId; }
    const std::string &kind() const { return m_kind; }
    // The job as last read: running while following, final once ended.
    const std::optional<EngineStatus::Job> &lastJob() const { return m_lastJob; }
    // Why the last failed read failed (kept until a read succeeds).
    const std::optional<BridgeError> &lastReadError() const { return m_lastReadError; }

signals:
    void stateChanged();
    void failedReadsChanged();
    // A progress row of the watched phase was read.
    void progressRead(const tolm::ProgressSummary &summary);
    // The job's state is no longer "running".
    void jobEnded(const tolm::EngineStatus::Job &job);
    // The status could not be read; the job may still be running.
    void jobUnseen();
    // The engine no longer lists the job (it was restarted): resumable.
    void jobMissing();

private:
    struct PollRead;

    void schedule(std::chrono::milliseconds delay);
    void poll();
    void take(PollRead read);
    void setState(State state);
    void setFailedReads(int count);

    EngineFactory m_engine;
    Timing m_timing;
    ProgressReader m_progressReader;
    std::int64_t m_progressAccount = 0;
    std::optional<std::string> m_progressPhase;

    QTimer m_timer;
    // Bumped by follow(), checkAgain() and stop(): a read that comes back
    // under an older generation is dropped.
    quint64 m_generation = 0;
    State m_state = State::idle;
    int m_failedReads = 0;
    std::int64_t m_jobId = 0;
    std::string m_kind;
    std::optional<EngineStatus::Job> m_lastJob;
    std::optional<BridgeError> m_lastReadError;
};

} // namespace tolm
