// AccountActionsModel: carries out the four actions that change how one
// account is backed up — pause, resume, stop the running backup, stop
// backing the account up — through the engine, and holds one state for
// every view that shows the account (idle, working, failed with a
// SetupProblem). One model per account id, shared by all its views.
//
// Pausing or stopping to back up first stops the account's running backup
// (as the engine lists it then, whatever a window shows yet: the engine
// refuses to change an account while its backup runs) and waits for the
// engine to be idle. A backup that has not stopped when
// the wait ends is reported as still stopping (the problem `busy`), never
// as stopped: the model then watches the backup job until the engine shows
// it ended (stillStopping turns false) or can no longer be read (stopWatch
// is `unseen`, and checkAgain() reads once more).
//
// Threads: lives on the GUI thread; the engine factory and the engine calls
// run on the bridge's pool, results come back here.
#pragma once

#include "accounts/setup_problem.h"
#include "jobs/engine_factory.h"
#include "jobs/job_follower.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tolm {

class AccountActionsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 accountId READ accountId CONSTANT)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(tolm::SetupProblem::Case problem READ problem NOTIFY stateChanged)
    Q_PROPERTY(bool confirmingStop READ confirmingStop WRITE setConfirmingStop NOTIFY confirmingStopChanged)
    Q_PROPERTY(bool stillStopping READ stillStopping NOTIFY stillStoppingChanged)
    Q_PROPERTY(tolm::JobFollower::State stopWatch READ stopWatch NOTIFY stopWatchChanged)

public:
    enum class State { failed, idle, working };
    Q_ENUM(State)

    struct Timing {
        // The wait for a backup to stop: status reads, and the pause between them.
        int stopPolls = 600;
        std::chrono::milliseconds stopPause{50};
        // Watching a backup that did not stop within the wait.
        JobFollower::Timing watch{};
    };

    AccountActionsModel(std::int64_t accountId, EngineFactory engine, QObject *parent = nullptr);
    AccountActionsModel(std::int64_t accountId, EngineFactory engine, Timing timing, QObject *parent = nullptr);
    ~AccountActionsModel() override;

    std::int64_t accountId() const { return m_accountId; }
    State state() const { return m_state; }
    // The problem of the failed state (unknown otherwise).
    SetupProblem::Case problem() const { return m_problem; }
    bool confirmingStop() const { return m_confirmingStop; }
    void setConfirmingStop(bool confirming);
    // A stop was asked for and the backup has not been seen to end yet.
    bool stillStopping() const { return m_stillStopping; }
    // How the watch of a still-stopping backup stands (idle when there is none).
    JobFollower::State stopWatch() const;

    // Each does nothing while another action works.
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void stopBackup();
    Q_INVOKABLE void requestStop();
    Q_INVOKABLE void cancelStop();
    // Stops backing the account up, only after requestStop().
    Q_INVOKABLE void confirmStop();
    Q_INVOKABLE void dismissProblem();
    // Reads the status again for a still-stopping backup that could not be seen.
    Q_INVOKABLE void checkAgain();

signals:
    void stateChanged();
    void confirmingStopChanged();
    void stillStoppingChanged();
    void stopWatchChanged();

private:
    enum class Action { pause, resume, stopBackup, removal };
    struct Outcome;

    void attempt(Action action);
    void finish(Action action, Outcome outcome);
    void watchStopping(Action action, std::int64_t jobId);
    void stoppingEnded();
    void dropWatch();
    void setState(State state, SetupProblem::Case problem = SetupProblem::unknown);
    void setStillStopping(bool stopping);

    std::int64_t m_accountId;
    EngineFactory m_engine;
    Timing m_timing;
    State m_state = State::idle;
    SetupProblem::Case m_problem = SetupProblem::unknown;
    bool m_confirmingStop = false;
    bool m_stopRequested = false;
    bool m_stillStopping = false;
    // The action whose stop is still being watched.
    Action m_watchedAction = Action::stopBackup;
    std::unique_ptr<JobFollower> m_watch;
};

} // namespace tolm
