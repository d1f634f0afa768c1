// ScheduleStepModel: the schedule of the new account and its first backup.
#include "schedule_step_model.h"

#include "bridge/continuation.h"
#include "app_model_follow.h"
#include "app_model.h"
#include "schedule_texts.h"

#include "accounts/first_backup.h"
#include "destinations/destination_choice.h"
#include "services/tolm_settings.h"

#include <set>

#include <QCoreApplication>

namespace tolm {

// Turns the answers of the earlier wizard pages into one call to the application model. Each
// setter ignores an equal value; a real change to the account, provider or destinations emits
// choiceChanged, which the constructor links to canStartChanged and noteChanged so the computed
// properties are read again. start() raises m_starting, passes the account, plan and destinations
// to finishSetup, and the continuation then emits started or stores a problem before lowering the
// flag.
ScheduleStepModel::ScheduleStepModel(QObject *parent) : QObject(parent)
{
    followLanguage(this, [this] { emit noteChanged(); });
    // Intervals count minutes: 360 / 60 = 6 hours.
    m_plan.setPlan(SchedulePlan::fromSchedule(BackupSchedule::interval(360), TolmSettings::shared()));
    connect(this, &ScheduleStepModel::choiceChanged, this, &ScheduleStepModel::canStartChanged);
    connect(this, &ScheduleStepModel::choiceChanged, this, &ScheduleStepModel::noteChanged);
}

void ScheduleStepModel::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    // Cuts only the links made here. A replaced model that lives on would otherwise keep
    // triggering canStartChanged and noteChanged.
    for (const QMetaObject::Connection &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_appModel = model;
    if (model) {
        m_connections.push_back(connect(model, &AppModel::libraryChanged, this, &ScheduleStepModel::canStartChanged));
        m_connections.push_back(connect(model, &AppModel::agentStatusChanged, this, &ScheduleStepModel::noteChanged));
    }
    // canStart and note both read the model, so they are announced too; with a null model canStart
    // is false.
    emit appModelChanged();
    emit canStartChanged();
    emit noteChanged();
}

void ScheduleStepModel::setAccountId(qint64 id)
{
    if (id == m_accountId)
        return;
    m_accountId = id;
    emit choiceChanged();
}

void ScheduleStepModel::setProvider(const QString &provider)
{
    if (provider == m_provider)
        return;
    m_provider = provider;
    // The plan gets the provider before the signal, so handlers see both in step.
    m_plan.setProvider(provider);
    emit choiceChanged();
}

void ScheduleStepModel::setChosenDestinations(const QList<qint64> &ids)
{
    // Order counts here: [1, 2] and [2, 1] differ, although choiceOf makes the same set of them.
    if (ids == m_chosen)
        return;
    m_chosen = ids;
    emit choiceChanged();
}

void ScheduleStepModel::setOnlyOnThisComputer(bool only)
{
    if (only == m_onlyHere)
        return;
    m_onlyHere = only;
    emit choiceChanged();
}

namespace {

DestinationChoice choiceOf(const QList<qint64> &ids, bool onlyHere)
{
    // The set drops repeats and order: [3, 1, 3] becomes {1, 3}.
    return DestinationChoice(std::set<std::int64_t>(ids.begin(), ids.end()), onlyHere);
}

} // namespace

bool ScheduleStepModel::canStart() const
{
    // The model is tested before it is dereferenced, so this order must stay.
    return m_accountId > 0 && !m_starting && m_appModel &&
           choiceOf(m_chosen, m_onlyHere).canContinue(m_appModel->library());
}

QString ScheduleStepModel::note() const
{
    const bool background = m_appModel && m_appModel->agentState() == AgentState::on;
    // Until an account exists the provider is left out, whatever m_provider holds.
    const std::optional<std::string> provider =
        m_accountId > 0 ? std::optional<std::string>(m_provider.toStdString()) : std::nullopt;
    return scheduletext::firstBackupNote(FirstBackup::note(provider, background));
}

void ScheduleStepModel::setStarting(bool starting)
{
    if (starting == m_starting)
        return;
    m_starting = starting;
    emit startingChanged();
    emit canStartChanged();
}

void ScheduleStepModel::setProblem(int problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

void ScheduleStepModel::start()
{
    // A call during a running start ends here, so finishSetup isn't entered twice.
    if (m_accountId <= 0 || !m_appModel || m_starting)
        return;
    setStarting(true);
    setProblem(-1);
    const std::vector<std::int64_t> sinkIds = choiceOf(m_chosen, m_onlyHere).sinkIDs(m_appModel->library());
    QPointer<ScheduleStepModel> self(this);
    // The guarded pointer covers a wizard closed before the result arrives.
    continueOn(m_appModel->finishSetup(m_accountId, m_plan.plan(), sinkIds), this, [self](Done done) {
        if (!self)
            return;
        // The problem is set before starting turns false, so a handler of startingChanged already
        // sees it.
        if (done)
            emit self->started();
        else
            self->setProblem(SetupProblem::from(done.error()).value());
        self->setStarting(false);
    });
}

} // namespace tolm

#include "moc_schedule_step_model.cpp"
