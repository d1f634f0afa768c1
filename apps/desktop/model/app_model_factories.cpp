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
#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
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
    // The reader owns a share of the index, so that index stays open for as long as the reader
    // lives, even when the model has moved on to another one.
    return [index = std::move(index), read](std::int64_t accountID) -> std::optional<ProgressSummary> {
        if (!index)
            return std::nullopt;
        // Two layers come back: the outer one says whether the read worked, the inner one whether
        // the account has a row. Both failures end as nullopt, so the follower cannot tell a
        // failed read from missing progress.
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
    // Brings m_actions in line with the dashboard in two passes: the first adds a model for each
    // new account and collects the listed ids, the second drops the models whose id was not
    // collected. With accounts 1 and 3 listed and models for 1 and 2, model 3 is made, model 2
    // goes, and one signal is sent. A model already there is kept as it is, so views bound to it
    // keep their object.
    bool changed = false;
    std::set<std::int64_t> listed;
    for (const AccountRecord &record : m_dashboard.accounts) {
        listed.insert(record.id);
        if (m_actions.contains(record.id))
            continue;
        const std::int64_t id = record.id;
        AccountActionsModel::Timing timing;
        timing.stopPolls = m_core->options.timing.stopPolls;
        timing.stopPause = m_core->options.timing.stopPause;
        // The application model is the parent, so whatever is still in the map when it is
        // destroyed goes with it.
        m_actions[id] = new AccountActionsModel(id, engineProvider(), timing, this);
        changed = true;
    }
    // The loop header does not advance: a kept entry is stepped over by hand, and after a removal
    // erase() hands back the next position. Incrementing the erased iterator would be undefined.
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
    // Sent once, after both passes, so a listener that calls actions() finds the finished map.
    if (changed)
        emit actionsChanged();
}

// Null for an account the last syncActions() did not list. The pointer stays the model's: a later
// sync may schedule it for deletion, so callers should ask again after actionsChanged().
AccountActionsModel *AppModel::actions(qint64 accountID) const
{
    const auto found = m_actions.find(accountID);
    return found == m_actions.end() ? nullptr : found->second;
}

// --- Account sheets ------------------------------------------------------------

namespace {

// What a sheet reads of its account from the index, off the GUI thread:
// nothing of what could not be read.
struct SheetRead {
    // Empty in three cases: the read failed, the index has no such account, or the sheet did not
    // ask for it (withFolders false).
    std::optional<AccountRecord> account;
    std::vector<AccountAdded::Folder> folders;
    std::vector<DestinationUsage> usage;
};

// The id and slug are copied into the task, so the record passed by reference need not outlive the
// call. The index is held by shared pointer for the same reason.
QFuture<SheetRead> readForSheet(std::shared_ptr<TolmIndex> index, const AccountRecord &account, bool withFolders)
{
    return TolmCore::offThread([index = std::move(index), id = account.id, slug = account.slug, withFolders] {
        SheetRead read;
        // Each read fills its own field and stands alone: when the folders fail, the account and
        // the usage can still arrive.
        if (withFolders) {
            if (IndexResult<std::optional<AccountRecord>> account = index->account(id))
                read.account = std::move(*account);
            if (IndexResult<std::vector<AccountAdded::Folder>> folders = index->folders(id))
                read.folders = std::move(*folders);
        }
        // Usage is looked up by slug, not by id. An account without one gets an empty list, the
        // same as after a failed read.
        if (slug)
            if (IndexResult<std::vector<DestinationUsage>> usage = index->destinationUsage(*slug))
                read.usage = std::move(*usage);
        return read;
    });
}

} // namespace

AccountEditModel *AppModel::makeEditModel(qint64 accountID) const
{
    // A copy of the dashboard's record, not a reference, so a dashboard reloaded while the sheet
    // is made does not matter. An unknown account gives no model, and callers must expect null.
    const std::optional<AccountRecord> record = account(accountID);
    if (!record)
        return nullptr;
    std::vector<AccountEditModel::Destination> destinations;
    destinations.reserve(m_library.size());
    for (const DestinationEntry &entry : m_library)
        destinations.push_back({entry.id, entry.inUse});
    auto *model = new AccountEditModel(*record, {}, TolmSettings::shared(), std::move(destinations), {},
                                       engineProvider());
    // beginReading() comes before the read is started, so that finishReading() always has a
    // beginning to close. Without an index neither is called and the sheet keeps what the
    // dashboard's record gave it.
    if (m_index) {
        model->beginReading();
        continueOn(readForSheet(m_index, *record, true), model, [model](SheetRead read) {
            model->finishReading(std::move(read.account), std::move(read.folders), std::move(read.usage));
        });
    }
    // What the account page shows of a saved edit that the dashboard does
    // not carry (the folders backed up) is read again.
    QPointer<AppModel> self(const_cast<AppModel *>(this));
    const std::int64_t id = record->id;
    // The sheet is the connection's context, so the connection ends with it. The application model
    // may go first, which is why it is reached through a QPointer. That pointer is non-const
    // because emitting the signal needs a non-const object, while this method is const.
    connect(model, &AccountEditModel::stateChanged, model, [self, model, id] {
        if (self && model->state() == AccountEditModel::State::saved)
            emit self->accountEdited(id);
    });
    return model;
}

DeleteBackupModel *AppModel::makeDeleteModel(qint64 accountID) const
{
    const std::optional<AccountRecord> record = account(accountID);
    if (!record)
        return nullptr;
    DeleteBackupModel::Dependencies dependencies;
    dependencies.engine = engineProvider();
    // Bound to the index open now. If the model opens another index while the sheet is up, this
    // sheet goes on reading the first.
    dependencies.progress = progressOf(m_index, [](const TolmIndex &index, std::int64_t id) {
        return index.deletionProgress(id);
    });
    dependencies.timing.pollInterval = deletionPoll;
    auto *model = new DeleteBackupModel(*record, {}, std::move(dependencies));
    // Only the usage is wanted here, and readForSheet() finds it by slug. Without a slug the read
    // would bring nothing, so it is not started and the sheet never enters its reading state.
    if (m_index && record->slug) {
        model->beginReading();
        continueOn(readForSheet(m_index, *record, false), model, [model](SheetRead read) {
            model->finishReading(std::move(read.usage));
        });
    }
    return model;
}

DeleteFromDestinationModel *AppModel::makeDeleteFromDestinationModel(qint64 accountID,
                                                                     const DestinationUsage &held) const
{
    const std::optional<AccountRecord> record = account(accountID);
    // A destination holding zero files of the account has nothing to delete, so the caller gets
    // null, as it does for an unknown account.
    if (!record || held.files <= 0)
        return nullptr;
    JobFollower::Timing timing;
    timing.pollInterval = deletionPoll;
    return new DeleteFromDestinationModel(*record, held, engineProvider(), timing);
}

ReauthModel *AppModel::makeReauthModel(qint64 accountID) const
{
    const std::optional<AccountRecord> record = account(accountID);
    if (!record)
        return nullptr;
    // The way to sign in again follows from both the provider and the stored kind of
    // authentication, so a change to either in the record changes which flow the sheet offers.
    return new ReauthModel(record->id, QString::fromStdString(record->username),
                           reauthKind(record->provider, record->authKind), microsoftClientID(), engineProvider());
}

DestinationLibraryModel *AppModel::makeLibraryModel() const
{
    // The function is copied out of the core, so the callback holds neither the model nor the core
    // and still works if the library sheet outlives them.
    auto openDefaults = m_core->options.openDefaults;
    return new DestinationLibraryModel(engineProvider(), [openDefaults](const DestinationEntry &entry) {
        // Opened for this one call and closed at its end, instead of being kept for the life of
        // the sheet.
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
    // Unlike the progress readers, the loader does not hold an index. It asks the model for the
    // current one at each read, so it follows a change of index, and the weak pointer lets it
    // outlive the model.
    QPointer<const AppModel> self(this);
    return new AccountStatisticsLoader(
        AccountStatisticsLoader::liveInterval,
        [self](std::int64_t accountID) -> QFuture<std::optional<AccountStatistics>> {
            // The index the model has open at each read.
            if (!self || !self->index())
                return QtFuture::makeReadyFuture(std::optional<AccountStatistics>());
            // Builds a reader on the current index and calls it at once with the account, so no
            // index is remembered between two reads.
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
    // The other timing values keep their defaults; the poll interval is the one this model sets.
    dependencies.timing.pollInterval = restorePoll;
    return dependencies;
}

RestoreModel *AppModel::makeRestoreModel(const RestorePlan &plan) const
{
    // A missing source account does not prevent the model here, unlike in the account sheets: both
    // flags below then fall to false and the plan is still handed over.
    const std::optional<AccountRecord> source = account(plan.accountID);
    const bool isGmail = source && source->provider == "gmail";
    const bool offline = source && source->isOffline();
    return new RestoreModel(plan, isGmail, offline, RestoreDestinationAccount::choices(m_dashboard.accounts),
                            restoreDependencies());
}

} // namespace tolm
