// ScheduleSheetModel: the schedule sheet of one existing account. It starts
// from the account's stored schedule, lets the form change it, and saves an
// account update that carries the new schedule and nothing else. Save is
// possible only while the plan's schedule differs from the stored one.
//
// Threads: GUI thread; the update runs through the application model.
#pragma once

#include "schedule_plan_model.h"

#include "bridge/backup_schedule.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <optional>

namespace tolm {

class AppModel;

class ScheduleSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY accountChanged)
    Q_PROPERTY(qint64 accountId READ accountId WRITE setAccountId NOTIFY accountChanged)
    Q_PROPERTY(QString label READ label NOTIFY accountChanged)
    Q_PROPERTY(tolm::SchedulePlanModel *plan READ plan CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // A SetupProblem::Case, or -1.
    Q_PROPERTY(int problem READ problem NOTIFY problemChanged)

public:
    explicit ScheduleSheetModel(QObject *parent = nullptr);

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    qint64 accountId() const { return m_accountId; }
    void setAccountId(qint64 id);
    QString label() const { return m_label; }
    SchedulePlanModel *plan() { return &m_plan; }
    bool canSave() const;
    bool saving() const { return m_saving; }
    int problem() const { return m_problem; }

    // Sends the schedule; `saved` follows success.
    Q_INVOKABLE void save();

signals:
    void accountChanged();
    void canSaveChanged();
    void savingChanged();
    void problemChanged();
    void saved();

private:
    void load();

    QPointer<AppModel> m_appModel;
    qint64 m_accountId = 0;
    QString m_label;
    std::optional<BackupSchedule> m_stored;
    SchedulePlanModel m_plan;
    bool m_saving = false;
    int m_problem = -1;
};

} // namespace tolm
