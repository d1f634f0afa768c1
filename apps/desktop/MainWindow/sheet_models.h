// SheetModels: the models behind the main window's sheets, made through the
// application model: one restore model per account for the life of the
// window (a restore that checks or runs is shown again instead of a new
// one), and the edit, sign-in-again and delete models. The
// window (MainView) holds one and shows the sheets; pages reach it only
// through the window's sheet actions.
//
// GUI thread only.
#pragma once

#include "bridge/restore_plan.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqml.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace tolm {

class AppModel;
class RestoreModel;

class SheetModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)

public:
    explicit SheetModels(QObject *parent = nullptr);
    ~SheetModels() override;

    AppModel *appModel() const;
    void setAppModel(AppModel *model);

    // The plan of restoring a whole account: every folder, into a new
    // folder named for the day, with its folders kept.
    static RestorePlan wholeAccountPlan(std::int64_t accountID, std::chrono::system_clock::time_point now);

    // The restore model to show for a plan: nothing when the dashboard
    // does not list its account; the account's running restore while one
    // checks or runs; otherwise a new one that replaces the account's
    // earlier model. Owned by this object.
    RestoreModel *restoreFor(const RestorePlan &plan);
    // For a whole account.
    Q_INVOKABLE QObject *restoreForAccount(qint64 accountId);
    // For a plan from a page: a RestorePlan value, or a map with
    // "accountId", "messageIds" and optionally "toFolder".
    Q_INVOKABLE QObject *restoreForPlan(const QVariant &plan);
    // The account id of a plan given as above; 0 when it has none.
    Q_INVOKABLE qint64 planAccount(const QVariant &plan) const;
    // The restore sheet closed: the pending restores are read afresh.
    Q_INVOKABLE void restoreClosed();

    // The account's label and provider name as the sheets show them.
    Q_INVOKABLE QString accountLabel(qint64 accountId) const;
    Q_INVOKABLE QString providerName(qint64 accountId) const;
    Q_INVOKABLE bool isListed(qint64 accountId) const;
    // "Stop backing up instead" is offered for an account that is active or
    // paused and not offline.
    Q_INVOKABLE bool canStopInstead(qint64 accountId) const;
    // The account's one actions model (the app model's) with its stop
    // asked for: the stop confirmation then shows on it. Null for an
    // account the dashboard does not list.
    Q_INVOKABLE QObject *requestStopInstead(qint64 accountId);

signals:
    void appModelChanged();

private:
    static std::optional<RestorePlan> planOf(const QVariant &value);

    QPointer<AppModel> m_app;
    std::map<std::int64_t, QPointer<RestoreModel>> m_restores;
};

} // namespace tolm
