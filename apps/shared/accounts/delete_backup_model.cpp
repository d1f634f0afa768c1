// DeleteBackupModel: the typed-name check, the phases and the followed job.
#include "accounts/delete_backup_model.h"

#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "services/log_categories.h"

namespace tolm {

namespace {

// Drives one deletion of an account's backup from the typed-name check to the outcome. Confirming
// leads to the final check, then to running, where a start request goes to the engine off the GUI
// thread and the follower watches the job it answers with. The follower's signals then choose the
// next phase. The current phase guards each user action, and m_started, set while a request is out
// or its job is followed, keeps a second deletion from starting. Progress, report and problem have
// no signal of their own: they are announced through phaseChanged, so they must be stored before
// it is emitted.
constexpr const char *kKind = "delete_backup";

} // namespace

DeleteBackupModel::DeleteBackupModel(const AccountRecord &account, std::vector<DestinationUsage> destinationsHolding,
                                     Dependencies deps, QObject *parent)
    : QObject(parent),
      m_accountID(account.id),
      m_label(QString::fromStdString(account.label)),
      m_username(QString::fromStdString(account.username)),
      m_messages(account.messages),
      m_bytes(account.bytes),
      m_destinationsHolding(std::move(destinationsHolding)),
      m_resuming(account.lifecycle() == AccountLifecycle::deleting),
      m_offline(account.provider == "mbox"),
      m_deps(std::move(deps)),
      m_follower(new JobFollower(m_deps.engine, m_deps.timing, this))
{
    m_follower->setProgress(m_deps.progress, m_accountID, "delete");
    // setRunning would switch back to running from any phase, so a reading that arrives after the
    // job was lost or ended must be dropped here.
    connect(m_follower, &JobFollower::progressRead, this, [this](const ProgressSummary &summary) {
        if (m_phase == Phase::running)
            setRunning(summary.done, summary.total);
    });
    connect(m_follower, &JobFollower::jobEnded, this, &DeleteBackupModel::jobEnded);
    // m_started stays set, because the job may still run; checkAgain picks it up from here.
    connect(m_follower, &JobFollower::jobUnseen, this, [this] { setPhase(Phase::unseen); });
    // The job is gone, so m_started is cleared; resume refuses to work while it is set.
    connect(m_follower, &JobFollower::jobMissing, this, [this] {
        m_started = false;
        setPhase(Phase::interrupted);
    });
}

DeleteBackupModel::~DeleteBackupModel() = default;

void DeleteBackupModel::beginReading()
{
    if (m_reading)
        return;
    m_reading = true;
    emit destinationsHoldingChanged();
}

void DeleteBackupModel::finishReading(std::vector<DestinationUsage> destinationsHolding)
{
    m_destinationsHolding = std::move(destinationsHolding);
    m_reading = false;
    emit destinationsHoldingChanged();
}

// With label "Work" and user name "post", " Work " and "POST" match, but "work" does not. The
// blank check comes first, so that an account with an empty label or user name can't be confirmed
// by typing nothing.
bool DeleteBackupModel::matches(const QString &typed, const QString &label, const QString &username)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return false;
    if (text == label.trimmed())
        return true;
    return text.compare(username.trimmed(), Qt::CaseInsensitive) == 0;
}

bool DeleteBackupModel::destinationsKeepVersions() const
{
    for (const auto &destination : m_destinationsHolding) {
        // Known caps decide alone, even for a "local" destination; the kind counts only when the
        // caps are missing. One destination that keeps versions is enough.
        if (destination.caps ? destination.caps->keepsVersions() : destination.kind != "local")
            return true;
    }
    return false;
}

void DeleteBackupModel::setFromDestinations(bool on)
{
    // The summary the user reviewed no longer holds, changed or not.
    if (m_phase == Phase::finalCheck)
        setPhase(Phase::confirming);
    if (m_fromDestinations == on)
        return;
    m_fromDestinations = on;
    emit fromDestinationsChanged();
}

void DeleteBackupModel::setTypedName(const QString &typed)
{
    if (m_typedName == typed)
        return;
    // canContinue is derived from the name and the phase, so it is compared before and after the
    // change. In confirming with label "Work", going from "Wor" to "Work" emits both signals;
    // adding a trailing blank then emits only typedNameChanged.
    const bool could = canContinue();
    m_typedName = typed;
    emit typedNameChanged();
    if (could != canContinue())
        emit canContinueChanged();
}

void DeleteBackupModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    const bool could = canContinue();
    m_phase = phase;
    emit phaseChanged();
    if (could != canContinue())
        emit canContinueChanged();
}

void DeleteBackupModel::setRunning(std::int64_t done, std::optional<std::int64_t> total)
{
    // Compared before the fields are overwritten. A repeated reading of 5 of 10 emits nothing,
    // while 6 of 10 emits phaseChanged once, though the phase stays running.
    const bool changed = m_phase != Phase::running || m_done != done || m_total != total || m_report;
    m_done = done;
    m_total = total;
    m_report.reset();
    if (m_phase != Phase::running)
        setPhase(Phase::running);
    else if (changed)
        emit phaseChanged();
}

void DeleteBackupModel::fail(const BridgeError &error)
{
    const SetupProblem problem = SetupProblem::from(error);
    const TolmError *engine = error.engine();
    qCWarning(appLog) << "deleting the backup of account" << m_accountID << "failed:"
                      << QString::fromStdString(error.description());
    m_problem = problem;
    m_problemDetail = problem.showsDetail() && engine ? QString::fromStdString(engine->message()) : QString();
    m_started = false;
    // setPhase is silent when the phase doesn't change, so a new problem in the failed phase is
    // announced here.
    if (m_phase == Phase::failed)
        emit phaseChanged();
    setPhase(Phase::failed);
}

void DeleteBackupModel::continueToFinalCheck()
{
    if (canContinue())
        setPhase(Phase::finalCheck);
}

void DeleteBackupModel::backToConfirming()
{
    if (m_phase == Phase::finalCheck)
        setPhase(Phase::confirming);
}

void DeleteBackupModel::deleteBackup()
{
    if (beginDelete())
        runDelete();
}

bool DeleteBackupModel::beginDelete()
{
    // The name is checked again, because it can still be edited after the final check was reached.
    if (m_phase != Phase::finalCheck || !nameMatches())
        return false;
    setRunning(0, std::nullopt);
    return true;
}

void DeleteBackupModel::runDelete()
{
    // One deletion per model: a second call while one is out does nothing.
    if (m_phase != Phase::running || m_started)
        return;
    start(false);
}

void DeleteBackupModel::start(bool followRunning)
{
    m_started = true;
    // The request and the engine factory are copied into the task, so the pool thread doesn't read
    // the model's members, and a later change of the destinations setting doesn't alter a deletion
    // already requested.
    const DeleteBackupRequest request{m_accountID, m_fromDestinations};
    continueOn(TolmCore::offThread([engine = m_deps.engine, request, followRunning]() {
        return startOrFollow(engine, kKind, request.accountId, followRunning,
                             [&request](EngineClient &client) -> Result<std::int64_t> {
                                 auto started = client.deleteBackup(request);
                                 if (!started)
                                     return std::unexpected(started.error());
                                 return started->jobId;
                             });
    }), this, [this](JobStart reply) {
        if (reply.error) {
            fail(*reply.error);
            return;
        }
        m_follower->follow(reply.jobId, kKind);
    });
}

void DeleteBackupModel::jobEnded(const EngineStatus::Job &job)
{
    m_started = false;
    // Success needs both the "done" state and a report; anything else falls through to the job's
    // error, or to a generic one.
    if (job.state == "done" && job.deletion) {
        m_report = *job.deletion;
        m_problem = SetupProblem::unknown;
        m_problemDetail.clear();
        const Phase next = job.deletion->complete ? Phase::finished : Phase::heldBack;
        if (m_phase == next)
            emit phaseChanged();  // another report in the same phase
        setPhase(next);
        return;
    }
    if (job.error) {
        fail(BridgeError(job.error->error()));
        return;
    }
    fail(BridgeError(TolmError(12, "the job ended without a report", std::nullopt)));
}

void DeleteBackupModel::retry(bool onlyHere)
{
    if (m_phase != Phase::heldBack)
        return;
    // Must come before the final check is entered, since changing the setting in that phase would
    // lead back to confirming and beginDelete would refuse.
    if (onlyHere)
        setFromDestinations(false);
    setPhase(Phase::finalCheck);
    if (beginDelete())
        runDelete();
}

void DeleteBackupModel::checkAgain()
{
    if (m_phase != Phase::unseen && m_phase != Phase::interrupted)
        return;
    // Set before the phase changes: a runDelete called in answer to phaseChanged would otherwise
    // start a second job.
    m_started = true;
    setPhase(Phase::running);
    m_follower->checkAgain();
}

void DeleteBackupModel::resume()
{
    if (m_phase != Phase::interrupted || m_started)
        return;
    setRunning(0, std::nullopt);
    start(true);
}

} // namespace tolm
