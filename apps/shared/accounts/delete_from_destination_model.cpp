// DeleteFromDestinationModel: the typed-name check, the job and its outcome.
#include "accounts/delete_from_destination_model.h"

#include "accounts/delete_backup_model.h"
#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "services/log_categories.h"

namespace tolm {

namespace {

// Deletes one account's files from one destination, following the same course as DeleteBackupModel
// but without a final check or progress counts. A matching name lets deleteFiles enter running and
// send the request off the GUI thread; the follower then watches the job and its signals lead to
// finished, failed, unseen or interrupted. The stored outcome and problem are announced through
// phaseChanged, so they are set before it is emitted.
constexpr std::string_view kKind = EngineStatus::Job::deleteFromDestination;

} // namespace

DeleteFromDestinationModel::DeleteFromDestinationModel(const AccountRecord &account, DestinationUsage destination,
                                                       EngineFactory engine, JobFollower::Timing timing,
                                                       QObject *parent)
    : QObject(parent),
      m_accountID(account.id),
      m_label(QString::fromStdString(account.label)),
      m_username(QString::fromStdString(account.username)),
      m_destination(std::move(destination)),
      m_engine(std::move(engine)),
      m_follower(new JobFollower(m_engine, timing, this))
{
    connect(m_follower, &JobFollower::jobEnded, this, &DeleteFromDestinationModel::jobEnded);
    // m_started is left set, since the job may still be running.
    connect(m_follower, &JobFollower::jobUnseen, this, [this] { setPhase(Phase::unseen); });
    connect(m_follower, &JobFollower::jobMissing, this, [this] {
        m_started = false;
        setPhase(Phase::interrupted);
    });
}

DeleteFromDestinationModel::~DeleteFromDestinationModel() = default;

void DeleteFromDestinationModel::setTypedName(const QString &typed)
{
    if (m_typedName == typed)
        return;
    const bool could = canDelete();
    m_typedName = typed;
    emit typedNameChanged();
    if (could != canDelete())
        emit canDeleteChanged();
}

bool DeleteFromDestinationModel::complete() const
{
    // An outcome with status ok and 3 files left is finished but not complete; with 0 left it is
    // both.
    return m_phase == Phase::finished && m_outcome && m_outcome->status == DeletionReport::Sink::Status::ok &&
           m_outcome->left == 0;
}

bool DeleteFromDestinationModel::canDelete() const
{
    // Shares the name rule of DeleteBackupModel, so both confirmations accept the same text.
    return m_phase == Phase::confirming && DeleteBackupModel::matches(m_typedName, m_label, m_username);
}

bool DeleteFromDestinationModel::keepsVersions() const
{
    if (m_destination.caps)
        return m_destination.caps->keepsVersions();
    return m_destination.kind != "local";
}

void DeleteFromDestinationModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    // canDelete also depends on the phase: with a matching name, leaving confirming turns it off
    // and emits canDeleteChanged after phaseChanged.
    const bool could = canDelete();
    m_phase = phase;
    emit phaseChanged();
    if (could != canDelete())
        emit canDeleteChanged();
}

void DeleteFromDestinationModel::fail(const BridgeError &error)
{
    const SetupProblem problem = SetupProblem::from(error);
    const TolmError *engine = error.engine();
    qCWarning(appLog) << "deleting the files of account" << m_accountID << "from destination"
                      << m_destination.sinkID << "failed:" << QString::fromStdString(error.description());
    m_problem = problem;
    m_problemDetail = problem.showsDetail() && engine ? QString::fromStdString(engine->message()) : QString();
    m_started = false;
    // Needed when the phase is failed already, because setPhase then emits nothing and the new
    // problem would go unnoticed.
    if (m_phase == Phase::failed)
        emit phaseChanged();
    setPhase(Phase::failed);
}

void DeleteFromDestinationModel::deleteFiles()
{
    if (!canDelete())
        return;
    // Leaving confirming makes canDelete false, so a second call, such as a double click, returns
    // early and sends no second request.
    setPhase(Phase::running);
    start(false);
}

void DeleteFromDestinationModel::start(bool followRunning)
{
    m_started = true;
    // Copied into the task together with the engine factory, so the pool thread works without
    // touching the model.
    const AccountSinkDeleteRequest request{m_accountID, m_destination.sinkID};
    continueOn(TolmCore::offThread([engine = m_engine, request, followRunning]() {
        // With followRunning false, as from deleteFiles, a new deletion is requested; resume
        // passes true to take up one that already runs for this account.
        return startOrFollow(engine, kKind, request.accountId, followRunning,
                             [&request](EngineClient &client) -> Result<std::int64_t> {
                                 auto started = client.deleteFromDestination(request);
                                 if (!started)
                                     return std::unexpected(started.error());
                                 return started->jobId;
                             });
    }), this, [this](JobStart reply) {
        if (reply.error) {
            fail(*reply.error);
            return;
        }
        m_follower->follow(reply.jobId, std::string(kKind));
    });
}

void DeleteFromDestinationModel::jobEnded(const EngineStatus::Job &job)
{
    m_started = false;
    // The outcome's own status isn't looked at here: a refused or partial deletion also ends in
    // finished, not failed. Failed is for a job without an outcome or in another state than
    // "done".
    if (job.state == "done" && job.sinkDeletion) {
        m_outcome = *job.sinkDeletion;
        if (m_phase == Phase::finished)
            emit phaseChanged();
        // Must come before the check below, because complete() is false in any other phase and a
        // full deletion would be logged as leaving files behind.
        setPhase(Phase::finished);
        // Only once finished does complete() judge the outcome.
        if (!complete() && m_outcome->status == DeletionReport::Sink::Status::ok)
            qCInfo(appLog) << "destination" << m_destination.sinkID << "still holds" << m_outcome->left
                           << "files of account" << m_accountID;
        return;
    }
    if (job.error) {
        fail(BridgeError(job.error->error()));
        return;
    }
    fail(BridgeError(TolmError(12, "the job ended without a report", std::nullopt)));
}

void DeleteFromDestinationModel::checkAgain()
{
    if (m_phase != Phase::unseen && m_phase != Phase::interrupted)
        return;
    // Marks the job as followed again, which interrupted had cleared; no new request is sent.
    m_started = true;
    setPhase(Phase::running);
    m_follower->checkAgain();
}

void DeleteFromDestinationModel::resume()
{
    // Unseen is refused on purpose of the phase check: there the job may still run, and checkAgain
    // is the way on.
    if (m_phase != Phase::interrupted || m_started)
        return;
    m_outcome.reset();
    setPhase(Phase::running);
    start(true);
}

} // namespace tolm
