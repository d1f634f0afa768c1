// The restore sheet's model: plan, dry run, restore, following the job, the
// ledger entry of a restore that has not ended complete.
#include "restore/restore_model.h"

#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "index/dashboard.h"
#include "services/log_categories.h"

#include <QFuture>

#include <algorithm>

namespace tolm {

namespace {

constexpr const char *kRestoreKind = "restore";

TolmError withoutReport()
{
    return TolmError(12, "the job ended without a report", std::nullopt);
}

// The status could not be read for a while: the job may well still run.
TolmError outOfSight()
{
    return TolmError(12, "the restore can't be seen now; it may still be running", std::nullopt);
}

std::optional<std::int64_t> larger(std::optional<std::int64_t> a, std::optional<std::int64_t> b)
{
    if (a && b)
        return std::max(*a, *b);
    return a ? a : b;
}

} // namespace

std::vector<RestoreDestinationAccount> RestoreDestinationAccount::choices(const std::vector<AccountRecord> &accounts)
{
    std::vector<RestoreDestinationAccount> choices;
    for (const auto &account : accounts) {
        const AccountLifecycle lifecycle = account.lifecycle();
        if (account.provider == AccountRecord::offlineProvider)
            continue;
        if (lifecycle != AccountLifecycle::active && lifecycle != AccountLifecycle::paused)
            continue;
        choices.push_back({account.id, account.label, account.username, account.provider == "gmail"});
    }
    return choices;
}

RestoreModel::RestoreModel(RestorePlan plan, bool isGmail, bool offlineSource,
                           std::vector<RestoreDestinationAccount> destinations, Dependencies dependencies,
                           QObject *parent)
    : QObject(parent), m_plan(std::move(plan)), m_isGmail(isGmail), m_offlineSource(offlineSource),
      m_destinations(std::move(destinations)), m_deps(std::move(dependencies)),
      m_follower(m_deps.engine, m_deps.timing)
{
    // An imported archive has no server of its own: with one account to
    // restore into, that is the choice.
    if (m_offlineSource && !m_plan.intoAccountID && m_destinations.size() == 1)
        m_plan.intoAccountID = m_destinations.front().id;
    if (auto pending = m_deps.ledger.pending(m_plan.accountID)) {
        m_plan = std::move(*pending);
        m_phase = Phase::interrupted();
    }

    connect(&m_follower, &JobFollower::progressRead, this, &RestoreModel::showProgress);
    connect(&m_follower, &JobFollower::jobEnded, this, &RestoreModel::settle);
    connect(&m_follower, &JobFollower::jobMissing, this, [this] { lostSight(withoutReport()); });
    connect(&m_follower, &JobFollower::jobUnseen, this, [this] { lostSight(outOfSight()); });
}

RestoreModel::~RestoreModel() = default;

void RestoreModel::setPlan(RestorePlan plan)
{
    if (plan == m_plan)
        return;
    m_plan = std::move(plan);
    emit planChanged();
    if (!busy())
        setPhase(Phase::editing());
    emit stateChanged();
}

bool RestoreModel::busy() const
{
    return m_phase.kind == PhaseKind::running || m_phase.kind == PhaseKind::checking;
}

bool RestoreModel::destinationIsGmail() const
{
    if (!m_offlineSource)
        return m_isGmail;
    if (!m_plan.intoAccountID)
        return false;
    const auto found = std::find_if(m_destinations.begin(), m_destinations.end(),
                                    [&](const auto &account) { return account.id == *m_plan.intoAccountID; });
    return found != m_destinations.end() && found->isGmail;
}

bool RestoreModel::needsConfirmation() const
{
    if (m_offlineSource)
        return destinationIsGmail();
    return m_isGmail && m_plan.includeStillOnServer;
}

bool RestoreModel::canCheck() const
{
    if (busy() || !m_plan.cleanFolder())
        return false;
    if (m_offlineSource && !m_plan.intoAccountID)
        return false;
    if (const auto *messages = std::get_if<RestorePlan::Scope::Messages>(&m_plan.scope.value))
        return !messages->ids.empty() && messages->ids.size() <= RestorePlan::maxMessages;
    return true;
}

bool RestoreModel::canRestore() const
{
    return m_phase.kind == PhaseKind::checked && m_phase.report && m_phase.report->appended() > 0;
}

bool RestoreModel::canRetryFailed() const
{
    return m_phase.kind == PhaseKind::finished && m_phase.report && m_phase.report->failed() > 0;
}

void RestoreModel::check()
{
    if (!canCheck())
        return;
    setProblem(std::nullopt);
    setPhase(Phase::checking());
    start(Run::check, m_plan.request(true), std::nullopt);
}

void RestoreModel::restore(bool confirmed)
{
    if (busy() || !m_plan.cleanFolder())
        return;
    if (needsConfirmation() && !confirmed)
        return;
    setProblem(std::nullopt);
    m_cancelled = false;
    const std::optional<std::int64_t> total =
        m_phase.kind == PhaseKind::checked && m_phase.report ? std::optional(m_phase.report->planned()) : std::nullopt;
    // Written before the job is asked for: a crash in between leaves a
    // restore to continue rather than one nobody knows of.
    m_deps.ledger.save(m_plan);
    m_runAccount = m_plan.accountID;
    setPhase(Phase::running(0, total));
    start(Run::restore, m_plan.request(false), total);
}

void RestoreModel::resume()
{
    if (busy() || !m_plan.cleanFolder())
        return;
    setProblem(std::nullopt);
    m_cancelled = false;
    m_deps.ledger.save(m_plan);
    m_runAccount = m_plan.accountID;
    setPhase(Phase::running(0, std::nullopt));
    // The restore may still run: the engine went on while this model lost
    // sight of it, or it was started before a relaunch. Asking for a second
    // one would only be refused as busy.
    const quint64 generation = ++m_generation;
    const RestoreRequest request = m_plan.request(false);
    continueOn(TolmCore::offThread([engine = m_deps.engine, account = m_runAccount]() -> std::optional<std::int64_t> {
        auto client = clientOf(engine);
        if (!client)
            return std::nullopt;
        return runningJobOf(*client, kRestoreKind, account);
    }), this, [this, generation, request](std::optional<std::int64_t> runningJob) {
        if (generation != m_generation)
            return;
        if (runningJob) {
            qCInfo(jobsLog) << "following restore job" << *runningJob << "that is still running";
            follow(Run::restore, *runningJob, std::nullopt);
            return;
        }
        // Stopped before anything was asked of the engine: nothing to start.
        if (m_cancelled) {
            setPhase(Phase::interrupted());
            return;
        }
        start(Run::restore, request, std::nullopt);
    });
}

void RestoreModel::retryFailed()
{
    if (!canRetryFailed())
        return;
    restore(true);
}

void RestoreModel::cancel()
{
    if (m_phase.kind != PhaseKind::running)
        return;
    m_cancelled = true;
    // While the restore is still being started the engine has no job to
    // stop yet: the request goes out once the job is known (follow).
    if (m_run != Run::none)
        askToStop();
}

void RestoreModel::askToStop()
{
    (void)TolmCore::offThread([engine = m_deps.engine, account = m_runAccount]() {
        if (auto client = clientOf(engine))
            (void)client->cancel(account);
    });
}

void RestoreModel::forget()
{
    // A start still on its way and the job being followed are no longer
    // this model's: their answers must not bring back a phase or a ledger
    // entry the user just dropped. The job itself runs on in the engine.
    ++m_generation;
    m_follower.stop();
    m_run = Run::none;
    m_deps.ledger.clear(m_plan.accountID);
    setPhase(Phase::editing());
}

void RestoreModel::start(Run run, const RestoreRequest &request, std::optional<std::int64_t> total)
{
    const quint64 generation = ++m_generation;
    continueOn(TolmCore::offThread([engine = m_deps.engine, request]() -> Result<RestoreStarted> {
        auto client = clientOf(engine);
        if (!client)
            return std::unexpected(client.error());
        return client->restore(request);
    }), this, [this, generation, run, total](Result<RestoreStarted> started) {
        if (generation != m_generation)
            return;
        if (!started) {
            startFailed(run, started.error());
            return;
        }
        follow(run, started->jobId, total);
    });
}

void RestoreModel::follow(Run run, std::int64_t jobId, std::optional<std::int64_t> total)
{
    m_run = run;
    m_runTotal = total;
    if (run == Run::restore)
        m_follower.setProgress(m_deps.progress, m_runAccount, std::string(kRestoreKind));
    else
        m_follower.setProgress({}, 0, std::nullopt);
    m_follower.follow(jobId, kRestoreKind);
    if (run == Run::restore && m_cancelled)
        askToStop();
}

void RestoreModel::startFailed(Run run, const BridgeError &error)
{
    setProblem(error.engine() ? *error.engine() : withoutReport());
    setPhase(run == Run::check ? Phase::editing() : Phase::interrupted());
}

void RestoreModel::showProgress(const ProgressSummary &summary)
{
    if (m_run != Run::restore || m_phase.kind != PhaseKind::running)
        return;
    setPhase(Phase::running(summary.done, larger(summary.total, m_runTotal)));
}

void RestoreModel::settle(const EngineStatus::Job &job)
{
    const Run run = std::exchange(m_run, Run::none);
    const bool reported = job.restore && job.state == "done";
    if (run == Run::check) {
        if (reported) {
            setPhase(Phase::checked(*job.restore));
            return;
        }
        setProblem(job.error ? job.error->error() : withoutReport());
        setPhase(Phase::editing());
        return;
    }
    if (reported && !job.restore->aborted) {
        m_deps.ledger.clear(m_runAccount);
        setPhase(Phase::finished(*job.restore));
        return;
    }
    if (reported) {
        setPhase(Phase::interrupted(*job.restore));
        return;
    }
    if (!m_cancelled)
        setProblem(job.error ? std::optional(job.error->error()) : std::nullopt);
    setPhase(Phase::interrupted());
}

void RestoreModel::lostSight(const TolmError &problem)
{
    const Run run = std::exchange(m_run, Run::none);
    setProblem(problem);
    setPhase(run == Run::check ? Phase::editing() : Phase::interrupted());
}

void RestoreModel::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    emit phaseChanged();
    emit stateChanged();
}

void RestoreModel::setProblem(std::optional<TolmError> problem)
{
    if (problem == m_problem)
        return;
    m_problem = std::move(problem);
    emit problemChanged();
}

} // namespace tolm
