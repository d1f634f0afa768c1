/*
 * Builds a restore model for QML from a plan that differs only in its scope: the whole account or
 * a list of message ids. Both methods go through `made`, which fills in the other fields.
 */
#include "restore_factory.h"

#include "app_model.h"
#include "bridge/restore_plan.h"
#include "restore/restore_model.h"

#include <QQmlEngine>

#include <chrono>

namespace tolm {

namespace {

QObject *made(const AppModel *appModel, qint64 accountId, RestorePlan::Scope scope)
{
    if (!appModel || !appModel->account(accountId))
        return nullptr;
    RestorePlan plan;
    plan.accountID = accountId;
    plan.scope = std::move(scope);
    plan.toFolder = RestorePlan::defaultFolder(std::chrono::system_clock::now(), RestorePlan::defaultFolderName());
    plan.includeStillOnServer = false;
    plan.keepFolders = true;
    plan.labelNames = RestoreRequest::LabelNames::localized();
    RestoreModel *model = appModel->makeRestoreModel(plan);
    // The QML engine may delete the model once no JavaScript refers to it, so C++ code must not
    // keep a plain pointer.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

} // namespace

RestoreFactory::RestoreFactory(QObject *parent) : QObject(parent) {}

QObject *RestoreFactory::makeDefault(AppModel *appModel, qint64 accountId) const
{
    // An empty folder list stands for all folders.
    return made(appModel, accountId, RestorePlan::Scope::folders({}));
}

QObject *RestoreFactory::makeForMessages(AppModel *appModel, qint64 accountId, const QVariantList &ids) const
{
    std::vector<std::int64_t> messages;
    for (const QVariant &id : ids)
        messages.push_back(id.toLongLong());
    return made(appModel, accountId, RestorePlan::Scope::messages(std::move(messages)));
}

} // namespace tolm

#include "moc_restore_factory.cpp"
