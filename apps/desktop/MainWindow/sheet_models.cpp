// The models behind the main window's sheets.
#include "sheet_models.h"

#include "app_model.h"

#include "accounts/account_actions.h"
#include "accounts/account_actions_model.h"
#include "bridge/restore_records.h"
#include "restore/restore_model.h"

#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>

namespace tolm {

// Supplies the sheets with restore and actions models and answers small questions about accounts,
// all through the application model given to setAppModel. A restore request becomes a plan,
// through planOf for a page's value or wholeAccountPlan for an account, and ends in restoreFor,
// which holds the latest model of each account in m_restores. Questions about an account look its
// record up at each call, and without an application model they give an empty, false or null
// answer.
SheetModels::SheetModels(QObject *parent) : QObject(parent) {}

SheetModels::~SheetModels() = default;

AppModel *SheetModels::appModel() const
{
    return m_app;
}

void SheetModels::setAppModel(AppModel *model)
{
    if (m_app == model)
        return;
    m_app = model;
    emit appModelChanged();
}

RestorePlan SheetModels::wholeAccountPlan(std::int64_t accountID, std::chrono::system_clock::time_point now)
{
    RestorePlan plan;
    plan.accountID = accountID;
    plan.scope = RestorePlan::Scope::folders({}, std::nullopt);
    plan.toFolder = RestorePlan::defaultFolder(now, RestorePlan::defaultFolderName());
    plan.includeStillOnServer = false;
    plan.keepFolders = true;
    plan.labelNames = RestoreRequest::LabelNames::localized();
    plan.intoAccountID = std::nullopt;
    return plan;
}

RestoreModel *SheetModels::restoreFor(const RestorePlan &plan)
{
    // Checked before m_restores is touched, so an unlisted account never gets an entry in the map.
    if (!m_app || !m_app->account(plan.accountID))
        return nullptr;
    // A reference into the map: the first request for an account creates a null entry here, and
    // the assignment to `held` below updates the map itself.
    QPointer<RestoreModel> &held = m_restores[plan.accountID];
    // A busy restore wins over the request: its model is returned and the new plan is dropped,
    // even when that plan has another scope or folder.
    if (held && held->busy())
        return held;
    RestoreModel *made = m_app->makeRestoreModel(plan);
    made->setParent(this);
    // Views may still be bound to the earlier model, so it is deleted from the event loop and not
    // in the middle of this call.
    if (held)
        held->deleteLater();
    held = made;
    return made;
}

QObject *SheetModels::restoreForAccount(qint64 accountId)
{
    return restoreFor(wholeAccountPlan(accountId, std::chrono::system_clock::now()));
}

// A RestorePlan value passes through unchanged. Anything else is read as a map, and a value that
// is no map reads as an empty one, so its account id is 0 and there is no plan. For example,
// accountId 7 with messageIds 11 and 12 and no toFolder gives a plan for those two messages into
// the default folder.
std::optional<RestorePlan> SheetModels::planOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<RestorePlan>())
        return value.value<RestorePlan>();
    const QVariantMap map = value.toMap();
    const qint64 account = map.value(QStringLiteral("accountId")).toLongLong();
    if (account <= 0)
        return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const QVariant &id : map.value(QStringLiteral("messageIds")).toList())
        ids.push_back(id.toLongLong());
    RestorePlan plan;
    plan.accountID = account;
    plan.scope = RestorePlan::Scope::messages(std::move(ids));
    const QString folder = map.value(QStringLiteral("toFolder")).toString();
    plan.toFolder = folder.isEmpty()
                        ? RestorePlan::defaultFolder(std::chrono::system_clock::now(), RestorePlan::defaultFolderName())
                        : folder.toStdString();
    plan.labelNames = RestoreRequest::LabelNames::localized();
    return plan;
}

QObject *SheetModels::restoreForPlan(const QVariant &value)
{
    const std::optional<RestorePlan> plan = planOf(value);
    return plan ? restoreFor(*plan) : nullptr;
}

// Reads the plan only; whether the account is listed is not checked here.
qint64 SheetModels::planAccount(const QVariant &value) const
{
    const std::optional<RestorePlan> plan = planOf(value);
    return plan ? plan->accountID : 0;
}

void SheetModels::restoreClosed()
{
    if (m_app)
        m_app->setPendingRestores(m_app->restoreLedger().accounts());
}

QString SheetModels::accountLabel(qint64 accountId) const
{
    if (!m_app)
        return {};
    const std::optional<AccountRecord> record = m_app->account(accountId);
    return record ? QString::fromStdString(record->label) : QString();
}

QString SheetModels::providerName(qint64 accountId) const
{
    if (!m_app)
        return {};
    const std::optional<AccountRecord> record = m_app->account(accountId);
    if (!record)
        return {};
    // The named providers come first, then the offline import; any other provider text is shown as
    // IMAP. Only the import's wording is translated, as the rest are proper names.
    if (record->provider == "gmail")
        return QStringLiteral("Gmail");
    if (record->provider == "outlook")
        return QStringLiteral("Outlook.com");
    if (record->provider == "m365")
        return QStringLiteral("Microsoft 365");
    if (record->isOffline())
        return QCoreApplication::translate("SheetModels", "Imported .mbox");
    return QStringLiteral("IMAP");
}

bool SheetModels::isListed(qint64 accountId) const
{
    return m_app && m_app->account(accountId).has_value();
}

bool SheetModels::canStopInstead(qint64 accountId) const
{
    if (!m_app)
        return false;
    const std::optional<AccountRecord> record = m_app->account(accountId);
    // The actions object is built for this one answer from the record and the two busy states, so
    // the result holds only for the moment of the call.
    return record && AccountActions(*record, m_app->engineBusy(), m_app->isBackingUp(accountId)).canStop();
}

QObject *SheetModels::requestStopInstead(qint64 accountId)
{
    // The account's one actions model: its failure shows on the account's
    // page, or in the error alert while no page shows it.
    AccountActionsModel *actions = m_app ? m_app->actions(accountId) : nullptr;
    if (!actions)
        return nullptr;
    actions->requestStop();
    return actions;
}

} // namespace tolm

#include "moc_sheet_models.cpp"
