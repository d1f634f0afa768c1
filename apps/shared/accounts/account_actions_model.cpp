// AccountActionsModel: pause, resume, stop and stop backing up, through the engine.
#include "accounts/account_actions_model.h"

#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "services/log_categories.h"

namespace tolm {

namespace {

// The running backup that concerns the account (a backup of all accounts
// concerns every account), as the engine lists it now.
Result<std::optional<std::int64_t>> runningBackup(const EngineClient &client, std::int64_t accountId)
{
    auto status = client.status();
    if (!status)
        return std::unexpected(status.error());
    for (const auto &job : status->jobs) {
        if (job.kind == "backup" && job.isRunning() && (job.accountId == accountId || job.accountId == 0))
            return job.jobId;
    }
    return std::optional<std::int64_t>{};
}

} // namespace

struct AccountActionsModel::Outcome {
    Done done;
    // The stop before the action (or the stop itself) ended its wait with
    // the backup still running.
    bool stopTimedOut = false;
    // Then: the backup still running, as read right after the wait.
    Result<std::optional<std::int64_t>> stillRunning = std::optional<std::int64_t>{};
};

AccountActionsModel::AccountActionsModel(std::int64_t accountId, EngineFactory engine, QObject *parent)
    : AccountActionsModel(accountId, std::move(engine), Timing{}, parent)
{
}

AccountActionsModel::AccountActionsModel(std::int64_t accountId, EngineFactory engine, Timing timing,
                                         QObject *parent)
    : QObject(parent),
      m_accountId(accountId),
      m_engine(std::move(engine)),
      m_timing(timing)
{
}

AccountActionsModel::~AccountActionsModel() = default;

void AccountActionsModel::setConfirmingStop(bool confirming)
{
    if (m_confirmingStop == confirming)
        return;
    m_confirmingStop = confirming;
    emit confirmingStopChanged();
}

JobFollower::State AccountActionsModel::stopWatch() const
{
    if (m_watch)
        return m_watch->state();
    // Still stopping without a watch: the status could not be read.
    return m_stillStopping ? JobFollower::State::unseen : JobFollower::State::idle;
}

void AccountActionsModel::pause() { attempt(Action::pause); }
void AccountActionsModel::resume() { attempt(Action::resume); }
void AccountActionsModel::stopBackup() { attempt(Action::stopBackup); }

void AccountActionsModel::requestStop()
{
    m_stopRequested = true;
    setConfirmingStop(true);
}

void AccountActionsModel::cancelStop()
{
    m_stopRequested = false;
    setConfirmingStop(false);
}

void AccountActionsModel::confirmStop()
{
    if (!m_stopRequested)
        return;
    m_stopRequested = false;
    setConfirmingStop(false);
    attempt(Action::removal);
}

void AccountActionsModel::dismissProblem()
{
    if (m_state == State::failed)
        setState(State::idle);
}

void AccountActionsModel::attempt(Action action)
{
    if (m_state == State::working)
        return;
    setState(State::working);
    // Pausing and removing stop the backup first when the engine lists one
    // (a window may not show it yet: it reads the status only from time to
    // time).
    const bool stopFirst = action == Action::pause || action == Action::removal;
    const int polls = m_timing.stopPolls;
    const auto pauseBetween = m_timing.stopPause;
    continueOn(TolmCore::offThread([engine = m_engine, id = m_accountId, action, stopFirst, polls, pauseBetween]() {
        Outcome outcome;
        const auto client = clientOf(engine);
        if (!client) {
            outcome.done = std::unexpected(client.error());
            return outcome;
        }
        auto stop = [&]() {
            Done stopped = client->stopBackup(id, polls, pauseBetween);
            // The wait ran out with the engine still busy.
            if (!stopped && stopped.error().code() == TolmError::Code::busy) {
                outcome.stopTimedOut = true;
                outcome.stillRunning = runningBackup(*client, id);
            }
            return stopped;
        };
        switch (action) {
        case Action::pause:
            outcome.done = stopFirst ? stop() : Done{};
            if (outcome.done)
                outcome.done = client->setAccountEnabled(id, false);
            break;
        case Action::resume:
            outcome.done = client->setAccountEnabled(id, true);
            break;
        case Action::stopBackup:
            outcome.done = stop();
            break;
        case Action::removal:
            outcome.done = stopFirst ? stop() : Done{};
            if (outcome.done)
                outcome.done = client->removeAccount(id);
            break;
        }
        return outcome;
    }), this, [this, action](Outcome outcome) { finish(action, std::move(outcome)); });
}

void AccountActionsModel::finish(Action action, Outcome outcome)
{
    if (outcome.done) {
        if (action != Action::resume && m_stillStopping)
            stoppingEnded();
        setState(State::idle);
        return;
    }
    if (!outcome.stopTimedOut) {
        setState(State::failed, SetupProblem::from(outcome.done.error()));
        return;
    }
    qCInfo(jobsLog) << "the backup of account" << m_accountId << "did not stop in time";
    setState(State::failed, SetupProblem::busy);
    m_watchedAction = action;
    if (!outcome.stillRunning) {
        // Not known whether it still runs: say it is stopping, unseen.
        dropWatch();
        setStillStopping(true);
        emit stopWatchChanged();
    } else if (!*outcome.stillRunning) {
        stoppingEnded();  // it ended right after the wait
    } else {
        setStillStopping(true);
        watchStopping(action, **outcome.stillRunning);
    }
}

void AccountActionsModel::watchStopping(Action action, std::int64_t jobId)
{
    m_watchedAction = action;
    if (m_watch && m_watch->jobId() == jobId && m_watch->state() == JobFollower::State::following)
        return;
    dropWatch();
    m_watch = std::make_unique<JobFollower>(m_engine, m_timing.watch);
    connect(m_watch.get(), &JobFollower::stateChanged, this, &AccountActionsModel::stopWatchChanged);
    connect(m_watch.get(), &JobFollower::jobEnded, this, &AccountActionsModel::stoppingEnded);
    connect(m_watch.get(), &JobFollower::jobMissing, this, &AccountActionsModel::stoppingEnded);
    m_watch->follow(jobId, "backup");
    emit stopWatchChanged();
}

void AccountActionsModel::checkAgain()
{
    if (!m_stillStopping)
        return;
    if (m_watch) {
        m_watch->checkAgain();
        return;
    }
    continueOn(TolmCore::offThread([engine = m_engine, id = m_accountId]() -> Result<std::optional<std::int64_t>> {
        const auto client = clientOf(engine);
        if (!client)
            return std::unexpected(client.error());
        return runningBackup(*client, id);
    }), this, [this](Result<std::optional<std::int64_t>> running) {
        if (!m_stillStopping || m_watch || !running)
            return;
        if (*running)
            watchStopping(m_watchedAction, **running);
        else
            stoppingEnded();
    });
}

void AccountActionsModel::stoppingEnded()
{
    dropWatch();
    setStillStopping(false);
    emit stopWatchChanged();
    // A stop that was still under way has now happened; a pause or removal
    // that waited for it was not sent and keeps its problem.
    if (m_watchedAction == Action::stopBackup && m_state == State::failed &&
        m_problem == SetupProblem::busy)
        setState(State::idle);
}

void AccountActionsModel::dropWatch()
{
    if (!m_watch)
        return;
    // May be called from the follower's own signal: it goes once control
    // returns to the event loop, and says nothing more meanwhile.
    m_watch->disconnect(this);
    m_watch->stop();
    m_watch.release()->deleteLater();
}

void AccountActionsModel::setState(State state, SetupProblem::Case problem)
{
    if (state != State::failed)
        problem = SetupProblem::unknown;
    if (m_state == state && m_problem == problem)
        return;
    m_state = state;
    m_problem = problem;
    emit stateChanged();
}

void AccountActionsModel::setStillStopping(bool stopping)
{
    if (m_stillStopping == stopping)
        return;
    m_stillStopping = stopping;
    emit stillStoppingChanged();
}

} // namespace tolm
