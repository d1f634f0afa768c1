// DestinationLibraryModel: one action at a time, waiting accounts saves,
// and the recorded test verdicts.
#include "destinations/destination_library_model.h"

#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "services/folder_grants.h"
#include "services/log_categories.h"

namespace tolm {

DestinationLibraryModel::DestinationLibraryModel(EngineFactory engine, ForgetFolder forgetFolder, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_forgetFolder(std::move(forgetFolder))
{
}

DestinationLibraryModel::~DestinationLibraryModel() = default;

void DestinationLibraryModel::forgetFolderGrant(const DestinationEntry &entry, QSettings &defaults,
                                                const TolmSettings &shared)
{
    // Only a folder entry with a known path has a grant to forget; anything else is left alone.
    if (entry.kind.value() != DestinationKind::Case::local || !entry.location)
        return;
    FolderGrants::forget(*entry.location, defaults, shared);
}

// The one place that changes the state. It first brings the arguments into a fixed form: a problem
// and its detail survive only with `failed`, and idle has sink id 0. Equal values can then be
// compared field by field.
void DestinationLibraryModel::setState(State state, std::int64_t sinkId, SetupProblem::Case problem, QString detail)
{
    if (state != State::failed) {
        problem = SetupProblem::unknown;
        detail.clear();
    }
    if (state == State::idle)
        sinkId = 0;
    // Setting the same values again emits nothing.
    if (m_state == state && m_sinkId == sinkId && m_problem == problem && m_problemDetail == detail)
        return;
    m_state = state;
    m_sinkId = sinkId;
    m_problem = problem;
    m_problemDetail = std::move(detail);
    // Emitted after all four fields are stored, so a slot that reads the model sees values that
    // belong together.
    emit stateChanged();
}

// Starts one engine action, or returns nothing if one is running. `work` runs off the thread and
// talks to the engine; `succeeded` runs in the continuation, only after a success, and may change
// the model. No lock guards m_state, so the check and the set rely on callers using the model's
// own thread.
std::optional<QFuture<bool>> DestinationLibraryModel::run(std::int64_t sinkId, Work work, Succeeded succeeded)
{
    if (m_state == State::working)
        return std::nullopt;
    // Checked and set without a pause between: two taps start one action.
    setState(State::working, sinkId);
    // The engine factory is copied and the work moved into the lambda, so the work does not touch
    // the model's fields while it runs.
    QFuture<Result<std::optional<SinkAdded>>> call =
        TolmCore::offThread([engine = m_engine, work = std::move(work)]() -> Result<std::optional<SinkAdded>> {
            // The client is obtained anew for each action. If that fails, its error takes the same
            // path as a failure of the action itself.
            auto client = clientOf(engine);
            if (!client)
                return std::unexpected(client.error());
            return work(*client);
        });
    return continueOn(
        call, this, [this, sinkId, succeeded = std::move(succeeded)](Result<std::optional<SinkAdded>> reply) {
            bool ok = true;
            if (!reply) {
                const SetupProblem problem = SetupProblem::from(reply.error());
                // Null when the failure did not come from the engine, hence the test before its
                // message is used as the detail. The pointer leads into `reply`, which outlives
                // these lines.
                const TolmError *engine = reply.error().engine();
                qCWarning(appLog) << "destination" << sinkId << "action failed:"
                                  << QString::fromStdString(reply.error().description());
                setState(State::failed, sinkId, problem,
                         problem.showsDetail() && engine ? QString::fromStdString(engine->message()) : QString());
                emit actionFailed(sinkId, problem);
                ok = false;
            } else {
                // Runs before the state turns idle, so a slot reacting to stateChanged already
                // finds a new test verdict or the removal applied.
                if (succeeded)
                    succeeded(*reply);
                setState(State::idle, 0);
            }
            // Comes after the state has left `working`, or the waiting save could not start. It
            // runs after a failure too. A save started here replaces the failed state at once,
            // while actionFailed has already reported the problem.
            runWaitingSave();
            return ok;
        });
}

// Starts the oldest waiting save, if there is one and no action is running. Each save goes through
// run, whose continuation calls this again, so two saves queued behind a test run one after the
// other, even if the first fails.
void DestinationLibraryModel::runWaitingSave()
{
    if (m_waiting.empty() || m_state == State::working)
        return;
    WaitingSave save = std::move(m_waiting.front());
    m_waiting.pop_front();
    emit waitingSavesChanged();
    auto future = run(save.update.sinkId, [update = save.update](const EngineClient &client) {
        return client.updateSink(update);
    });
    // Passes the outcome on to the future that setAccounts returned when the save was queued.
    continueOn(*future, this, [promise = save.promise](bool ok) {
        promise->addResult(ok);
        promise->finish();
    });
}

QFuture<bool> DestinationLibraryModel::setInUse(const DestinationEntry &entry, bool on)
{
    // Compared with the entry as the caller last read it; asking for the value it already has
    // succeeds without an engine call.
    if (on == entry.inUse)
        return QtFuture::makeReadyFuture(true);
    auto future = run(entry.id, [update = SinkUpdate{.sinkId = entry.id, .enabled = on}](const EngineClient &client) {
        return client.updateSink(update);
    });
    // While another action runs the request is dropped with false, not queued. rename, test and
    // remove do the same.
    return future ? *future : QtFuture::makeReadyFuture(false);
}

QFuture<bool> DestinationLibraryModel::setAccounts(const DestinationAccountsDraft &draft)
{
    std::optional<SinkUpdate> update = draft.update();
    if (!update)
        return QtFuture::makeReadyFuture(true);
    // Account lists are the one kind of change that is queued rather than refused.
    if (m_state == State::working) {
        // The user confirmed the sheet: the save waits for the running action.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> future = promise->future();
        // The update holds the complete list as it was confirmed, so later edits of the draft do
        // not reach it. The promise is shared so that it can live on in the continuation after the
        // queue entry is gone.
        m_waiting.push_back(WaitingSave{std::move(*update), std::move(promise)});
        emit waitingSavesChanged();
        return future;
    }
    auto future = run(update->sinkId, [update = *update](const EngineClient &client) {
        return client.updateSink(update);
    });
    // run returns a future here without fail, since the working case has returned above and
    // nothing in between can start an action.
    return *future;
}

QFuture<bool> DestinationLibraryModel::rename(const DestinationEntry &entry, const QString &name)
{
    // Trimmed before both checks: "  Archive " on a destination labelled "Archive" succeeds
    // without a call, and a name of spaces alone is refused.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QtFuture::makeReadyFuture(false);
    if (trimmed.toStdString() == entry.label)
        return QtFuture::makeReadyFuture(true);
    auto future = run(entry.id, [update = SinkUpdate{.sinkId = entry.id, .label = trimmed.toStdString()}](
                                    const EngineClient &client) { return client.updateSink(update); });
    return future ? *future : QtFuture::makeReadyFuture(false);
}

QFuture<bool> DestinationLibraryModel::test(const DestinationEntry &entry)
{
    const std::int64_t id = entry.id;
    auto future = run(
        id,
        [update = SinkUpdate{.sinkId = id, .test = true}](const EngineClient &client) {
            return client.updateSink(update);
        },
        [this, id](const std::optional<SinkAdded> &reply) {
            // An action can succeed without a record in its reply. The caller still gets true, but
            // the earlier verdict stays as it was.
            if (!reply)
                return;
            m_tested.insert_or_assign(id, BucketProtection::from(*reply));
            emit testedChanged();
        });
    return future ? *future : QtFuture::makeReadyFuture(false);
}

QFuture<bool> DestinationLibraryModel::remove(const DestinationEntry &entry)
{
    auto future = run(
        entry.id,
        [id = entry.id](const EngineClient &client) -> Result<std::optional<SinkAdded>> {
            // removeSink has no record to give, so success is turned into an empty optional to fit
            // the result type run expects.
            auto removed = client.removeSink(id);
            if (!removed)
                return std::unexpected(removed.error());
            return std::nullopt;
        },
        [this, entry](const std::optional<SinkAdded> &) {
            // Reached only once the engine has removed the destination; after a failed removal the
            // folder grant and the verdict stay. The entry is captured by value because the
            // caller's reference may be gone by now.
            if (m_forgetFolder)
                m_forgetFolder(entry);
            // erase returns the number of entries removed, so the signal is sent only if a verdict
            // was recorded for this destination.
            if (m_tested.erase(entry.id) > 0)
                emit testedChanged();
        });
    return future ? *future : QtFuture::makeReadyFuture(false);
}

void DestinationLibraryModel::noteAdded(const SinkAdded &added)
{
    // Uses the same rule as test() and replaces an earlier verdict for the id. No action is
    // started and the state does not change.
    m_tested.insert_or_assign(added.sinkId, BucketProtection::from(added));
    emit testedChanged();
}

void DestinationLibraryModel::dismissProblem()
{
    // Leaves a running action alone: setting idle during `working` would let a second one start
    // beside it.
    if (m_state == State::failed)
        setState(State::idle, 0);
}

} // namespace tolm
