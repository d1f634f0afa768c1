// ScheduleSheetModel: one account's schedule, changed and saved.
#include "schedule_sheet_model.h"

#include "bridge/continuation.h"
#include "app_model.h"

#include "services/tolm_settings.h"

namespace tolm {

// Loads one account's schedule into the plan model, lets the form edit it there, and sends it back
// as an account update. Setting either the application model or the account id runs load(), so
// they may arrive in any order. Saving is allowed while the plan's schedule differs from m_stored,
// and each plan change has canSave read again.
ScheduleSheetModel::ScheduleSheetModel(QObject *parent) : QObject(parent)
{
    connect(&m_plan, &SchedulePlanModel::planChanged, this, &ScheduleSheetModel::canSaveChanged);
}

void ScheduleSheetModel::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    m_appModel = model;
    load();
}

void ScheduleSheetModel::setAccountId(qint64 id)
{
    if (m_accountId == id)
        return;
    m_accountId = id;
    load();
}

// The record as the index holds it when the sheet opens (so a schedule saved
// a moment ago shows); it does not follow later changes.
void ScheduleSheetModel::load()
{
    // Cleared first, so without a record canSave() is false even though m_plan keeps its earlier
    // content.
    m_stored.reset();
    m_label.clear();
    if (m_appModel && m_accountId > 0) {
        if (const std::optional<AccountRecord> record = m_appModel->currentAccount(m_accountId)) {
            m_label = QString::fromStdString(record->label);
            m_stored = record->schedule;
            SchedulePlan plan = SchedulePlan::fromSchedule(record->schedule, TolmSettings::shared());
            // This can emit canSaveChanged at once, so m_stored must already hold the new record's
            // schedule.
            m_plan.setPlan(plan);
            m_plan.setProvider(QString::fromStdString(record->provider));
        }
    }
    emit accountChanged();
    emit canSaveChanged();
}

bool ScheduleSheetModel::canSave() const
{
    return m_stored && !m_saving && !(m_plan.plan().schedule() == *m_stored);
}

void ScheduleSheetModel::save()
{
    if (!canSave() || !m_appModel)
        return;
    m_saving = true;
    emit savingChanged();
    emit canSaveChanged();
    if (m_problem != -1) {
        m_problem = -1;
        emit problemChanged();
    }
    AccountUpdate update;
    update.accountId = m_accountId;
    update.schedule = m_plan.plan().schedule();
    QPointer<ScheduleSheetModel> self(this);
    // The schedule sent is captured because the plan may be edited before the answer; storing that
    // one keeps such an edit savable.
    continueOn(m_appModel->updateAccount(update), this, [self, schedule = *update.schedule](Done done) {
        if (!self)
            return;
        if (done) {
            self->m_stored = schedule;
            emit self->saved();
        } else {
            // m_stored stays as it was, so the same schedule can be sent again.
            self->m_problem = SetupProblem::from(done.error()).value();
            emit self->problemChanged();
        }
        self->m_saving = false;
        emit self->savingChanged();
        emit self->canSaveChanged();
    });
}

} // namespace tolm

#include "moc_schedule_sheet_model.cpp"
