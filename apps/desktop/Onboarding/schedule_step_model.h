// ScheduleStepModel: the last page of the setup wizard. It holds the plan
// the form edits (every six hours to begin with, the run-condition switches
// from the shared settings), picks the note about the first backup, and its
// start saves the schedule and destinations of the new account and starts
// its first backup through the application model.
//
// Threads: GUI thread.
#pragma once

#include "schedule_plan_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

namespace tolm {

class AppModel;

class ScheduleStepModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    // The added account (0: none) and its provider.
    Q_PROPERTY(qint64 accountId READ accountId WRITE setAccountId NOTIFY choiceChanged)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY choiceChanged)
    // The where-to-save step's choice.
    Q_PROPERTY(QList<qint64> chosenDestinations READ chosenDestinations WRITE setChosenDestinations NOTIFY choiceChanged)
    Q_PROPERTY(bool onlyOnThisComputer READ onlyOnThisComputer WRITE setOnlyOnThisComputer NOTIFY choiceChanged)
    Q_PROPERTY(tolm::SchedulePlanModel *plan READ plan CONSTANT)
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY canStartChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    // A SetupProblem::Case, or -1.
    Q_PROPERTY(int problem READ problem NOTIFY problemChanged)

public:
    explicit ScheduleStepModel(QObject *parent = nullptr);

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    qint64 accountId() const { return m_accountId; }
    void setAccountId(qint64 id);
    QString provider() const { return m_provider; }
    void setProvider(const QString &provider);
    QList<qint64> chosenDestinations() const { return m_chosen; }
    void setChosenDestinations(const QList<qint64> &ids);
    bool onlyOnThisComputer() const { return m_onlyHere; }
    void setOnlyOnThisComputer(bool only);
    SchedulePlanModel *plan() { return &m_plan; }
    bool starting() const { return m_starting; }
    bool canStart() const;
    QString note() const;
    int problem() const { return m_problem; }

    // Saves the schedule and destinations and starts the first backup;
    // `started` follows success.
    Q_INVOKABLE void start();

signals:
    void appModelChanged();
    void choiceChanged();
    void startingChanged();
    void canStartChanged();
    void noteChanged();
    void problemChanged();
    void started();

private:
    void setStarting(bool starting);
    void setProblem(int problem);

    QPointer<AppModel> m_appModel;
    QList<QMetaObject::Connection> m_connections;
    qint64 m_accountId = 0;
    QString m_provider;
    QList<qint64> m_chosen;
    bool m_onlyHere = false;
    SchedulePlanModel m_plan;
    bool m_starting = false;
    int m_problem = -1;
};

} // namespace tolm
