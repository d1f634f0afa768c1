// AppModel: the models of the views. Each gets the model's engine factory
// (held weakly, so a view model outliving the application model fails its
// calls instead of keeping it alive), readers of the index open when it is
// made, and what the dashboard says of its account. The accounts' action
// models are the model's own, one per account.
#include "app_model.h"

#include "app_model_core.h"

#include "accounts/account_actions_model.h"
#include "accounts/account_edit_model.h"
#include "accounts/delete_backup_model.h"
#include "accounts/delete_from_destination_model.h"
#include "accounts/reauth_model.h"
#include "destinations/destination_library_model.h"
#include "encryption/recovery_key_flow.h"
#include "index/account_statistics_loader.h"
#include "restore/restore_folders.h"
#include "services/tolm_settings.h"

#include <QPointer>
#include <QSettings>
#include <QFuture>

#include <algorithm>
#include <ranges>

namespace tolm {

namespace {

// A progress reader over the index open now: nothing without one, and
// nothing when the read fails.
template <typename Read>
JobFollower::ProgressReader progressOf(std::shared_ptr<TolmIndex> index, Read read)
{
    return [index = std::move(index), read](std::int64_t accountID) -> std::optional<ProgressSummary> {
        if (!index)
            return std::nullopt;
        IndexResult<std::optional<ProgressSummary>> row = read(*index, accountID);
        if (!row)
            return std::nullopt;
        return *row;
    };
}

} // namespace

// --- Account actions ------------------------------------------------------------

void AppModel::syncActions()
{
    bool changed = false;
    std::set<std::int64_t> listed;
    for (const AccountRecord &record : m_dashboard.accounts) {
        listed.insert(record.id);
        if (m_actions.contains(record.id))
            continue;
        const std::int64_t id = record.id;
        QPointer<AppModel> self(this);
        AccountActionsModel::Timing timing;
        timing.stopPolls = m_core->options.timing.stopPolls;
        timing.stopPause = m_core->options.timing.stopPause;
        m_actions[id] = new AccountActionsModel(
            id, engineProvider(), [self, id] { return self && self->isBackingUp(id); }, timing, this);
        changed = true;
    }
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        if (listed.contains(it->first)) {
            ++it;
            continue;
        }
        // A view may still be in a call of its own on it.
        it->second->deleteLater();
        it = m_actions.erase(it);
        changed = true;
    }
    if (changed)
        emit actionsChanged();
}

AccountActionsModel *AppModel::actions(qint64 accountID) const
{
    const auto found = m_actions.find(accountID);
    return found == m_actions.end() ? nullptr : found->second;
}

// --- Account sheets ------------------------------------------------------------

std::vector<DestinationUsage> AppModel::usageOf(const AccountRecord &account) const
{
    if (!account.slug || !m_index)
        return {};
    IndexResult<std::vector<DestinationUsage>> usage = m_index->destinationUsage(*account.slug);
    return usage ? std::move(*usage) : std::vector<DestinationUsage>{};
}

AccountEditModel *AppModel::makeEditModel(qint64 accountID) const
{
    const std::optional<AccountRecord> record = currentAccount(accountID);
    if (!record)
        return nullptr;
    std::vector<AccountAdded::Folder> folders;
    if (m_index) {
        if (IndexResult<std::vector<AccountAdded::Folder>> read = m_index->folders(record->id))
            folders = std::move(*read);
    }
    std::vector<AccountEditModel::Destination> destinations;
    destinations.reserve(m_library.size());
    for (const DestinationEntry &entry : m_library)
        destinations.push_back({entry.id, entry.inUse});
    auto *edit = new AccountEditModel(*record, std::move(folders), TolmSettings::shared(), std::move(destinations),
                                      usageOf(*record), engineProvider());
    // What the account page shows of a saved edit that the dashboard does
    // not carry (the folders backed up) is read again.
    QPointer<AppModel> self(const_cast<AppModel *>(this));
    const std::int64_t id = record->id;
    connect(edit, &AccountEditModel::stateChanged, edit, [self, edit, id] {
        if (self && edit->state() == AccountEditModel::State::saved)
            emit self->accountEdited(id);
    });
    return edit;
}

DeleteBackupModel *AppModel::makeDeleteModel(qint64 accountID) const
{
    const std::optional<AccountRecord> record = account(accountID);
    if (!record)
        return nullptr;
    DeleteBackupModel::Dependencies dependencies;
    dependencies.engine = engineProvider();
    dependencies.progress = progressOf(m_index, [](const TolmIndex &index, std::int64_t id) {
        return index.deletionProgress(id);
    });
    dependencies.timing.pollInterval = deletionPoll;
    return new DeleteBackupModel(*record, usageOf(*record), std::move(dependencies));
}

DeleteFromDestinationModel *AppModel::makeDeleteFromDestinationModel(qint64 accountID, qint64 sinkID) const
{
    const std::optional<AccountRecord> record = account(accountID);
    if (!record)
        return nullptr;
    const std::vector<DestinationUsage> usage = usageOf(*record);
    const auto held = std::ranges::find(usage, sinkID, &DestinationUsage::sinkID);
    if (held == usage.end())
        return nullptr;
    JobFollower::Timing timing;
    timing.pollInterval = deletionPoll;
    return new DeleteFromDestinationModel(*record, *held, engineProvider(), timing);
}

ReauthModel *AppModel::makeReauthModel(qint64 accountID) const
{
    const std::optional<AccountRecord> record = account(accountID);
    if (!record)
        return nullptr;
    return new ReauthModel(record->id, QString::fromStdString(record->username),
                           reauthKind(record->provider, record->authKind), microsoftClientID(), engineProvider());
}

DestinationLibraryModel *AppModel::makeLibraryModel() const
{
    auto openDefaults = m_core->options.openDefaults;
    return new DestinationLibraryModel(engineProvider(), [openDefaults](const DestinationEntry &entry) {
        const std::unique_ptr<QSettings> defaults = openDefaults();
        DestinationLibraryModel::forgetFolderGrant(entry, *defaults, TolmSettings::shared());
    });
}

RecoveryKeyFlow *AppModel::makeRecoveryKeyFlow() const
{
    return new RecoveryKeyFlow(engineProvider(), m_core->options.clipboard);
}

AccountStatisticsLoader *AppModel::makeStatisticsLoader() const
{
    QPointer<const AppModel> self(this);
    return new AccountStatisticsLoader(
        AccountStatisticsLoader::liveInterval,
        [self](std::int64_t accountID) -> QFuture<std::optional<AccountStatistics>> {
            // The index the model has open at each read.
            if (!self || !self->index())
                return QtFuture::makeReadyFuture(std::optional<AccountStatistics>());
            return AccountStatisticsLoader::indexRead(self->index())(accountID);
        });
}

// --- Restore -------------------------------------------------------------------

RestoreModel::Dependencies AppModel::restoreDependencies() const
{
    RestoreModel::Dependencies dependencies{
        .engine = engineProvider(),
        .progress = progressOf(m_index, [](const TolmIndex &index, std::int64_t id) {
            return restoreProgress(index, id);
        }),
        .timing = {},
        .ledger = m_restoreLedger,
    };
    dependencies.timing.pollInterval = restorePoll;
    return dependencies;
}

RestoreModel *AppModel::makeRestoreModel(const RestorePlan &plan) const
{
    const std::optional<AccountRecord> source = account(plan.accountID);
    const bool isGmail = source && source->provider == "gmail";
    const bool offline = source && source->isOffline();
    return new RestoreModel(plan, isGmail, offline, RestoreDestinationAccount::choices(m_dashboard.accounts),
                            restoreDependencies());
}

} // namespace tolm
