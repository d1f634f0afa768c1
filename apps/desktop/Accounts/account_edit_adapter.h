// AccountEditAdapter: what the account edit sheet shows of its
// AccountEditModel that the model keeps in C++ only: the sheet's texts, the
// folders and their ticks as QML values, the message count per folder (read
// once from the index when the sheet opens), and the destination rows. It
// also makes the deletion of the account's files on one destination and
// learns how that deletion ended when its sheet closes: only a complete
// deletion clears the row; one that left files keeps the row with what is
// left and why, and offers to delete again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <cstdint>
#include <map>

#include "account_page_rules.h"
#include "schedule_plan_model.h"

namespace tolm {

class AppModel;
class AccountEditModel;
class DeleteFromDestinationModel;

class AccountEditAdapter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString title READ title NOTIFY modelChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY modelChanged)
    Q_PROPERTY(QString signInText READ signInText NOTIFY modelChanged)
    Q_PROPERTY(QString signInButton READ signInButton NOTIFY modelChanged)
    Q_PROPERTY(QString folderFooter READ folderFooter NOTIFY modelChanged)
    Q_PROPERTY(QString provider READ provider NOTIFY modelChanged)
    // The schedule as the schedule form edits it; every change goes to the
    // model's plan.
    Q_PROPERTY(tolm::SchedulePlanModel *plan READ plan CONSTANT)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY modelChanged)
    Q_PROPERTY(QVariantMap included READ included WRITE setIncluded NOTIFY includedChanged)
    Q_PROPERTY(QVariantMap counts READ counts NOTIFY countsChanged)
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY destinationsChanged)
    Q_PROPERTY(QString problemTitle READ problemTitle NOTIFY problemChanged)
    Q_PROPERTY(QString problemAdvice READ problemAdvice NOTIFY problemChanged)

public:
    explicit AccountEditAdapter(QObject *parent = nullptr);
    ~AccountEditAdapter() override;

    QObject *model() const;
    void setModel(QObject *model);
    AppModel *appModel() const;
    void setAppModel(AppModel *model);

    QString title() const;
    QString detail() const;
    QString signInText() const;
    QString signInButton() const;
    QString folderFooter() const;
    QString provider() const;
    SchedulePlanModel *plan() { return &m_plan; }
    QVariantList folders() const;
    QVariantMap included() const;
    void setIncluded(const QVariantMap &included);
    QVariantMap counts() const { return m_counts; }
    QVariantList destinations() const;
    QString problemTitle() const;
    QString problemAdvice() const;

    Q_INVOKABLE void setDestination(qint64 sinkId, bool chosen);
    // The deletion of the account's files on that destination (JavaScript
    // ownership), or null when the app model cannot make it.
    Q_INVOKABLE QObject *makeDeletion(qint64 sinkId);
    // The deletion's sheet closed: a finished deletion is recorded for its
    // destination's row.
    Q_INVOKABLE void deletionClosed(QObject *deletion);

    // How each destination's deletion ended while the sheet is open.
    const std::map<std::int64_t, AccountPageRules::DeletionEnd> &deletions() const { return m_deletions; }

signals:
    void modelChanged();
    void appModelChanged();
    void includedChanged();
    void countsChanged();
    void destinationsChanged();
    void problemChanged();


private:
    void loadCounts();

    QPointer<AccountEditModel> m_model;
    SchedulePlanModel m_plan;
    AppModel *m_appModel = nullptr;  // cleared when it is destroyed
    QVariantMap m_counts;
    std::map<std::int64_t, AccountPageRules::DeletionEnd> m_deletions;
    int m_countsGeneration = 0;
};

} // namespace tolm
