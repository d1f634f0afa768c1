// AppModel: the end and the abandonment of an account setup, and adding
// destinations (a folder, with its grant kept in step, or a bucket).
#include "app_model.h"

#include "app_model_core.h"

#include "accounts/first_backup.h"
#include "destinations/destination_accounts_draft.h"
#include "destinations/folder_place.h"
#include "services/folder_grants.h"
#include "services/log_categories.h"
#include "services/tolm_settings.h"

#include <QSettings>
#include <QFuture>

namespace tolm {

namespace {

// Carries out the closing steps of an account setup and the changes to backup destinations. Apart
// from destinationsInUse, the methods hand runThenApply two lambdas: the first asks core for an
// engine client and makes the request with captured copies, the second receives the model and the
// result. The pending-setup key goes only after the engine has accepted the request. A folder
// grant works the other way round: it is made before the request, because the request needs it,
// and a new one is taken back when the engine refuses.
const char *const setupAccountPendingKey = "setupAccountPending";

} // namespace

// Starting the first backup decides the outcome: settings, pending key and onboarding state change
// only after FirstBackup::start succeeds. The schedule is taken from the plan up front, and the
// plan itself is captured twice because both lambdas read it.
QFuture<Done> AppModel::finishSetup(std::int64_t accountID, SchedulePlan plan, std::vector<std::int64_t> sinkIDs)
{
    Core *core = m_core.get();
    return runThenApply<Done>(
        *core,
        [core, accountID, plan, schedule = plan.schedule(), sinkIDs = std::move(sinkIDs)]() -> Done {
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            Done started = FirstBackup::start(*client, accountID, schedule, sinkIDs);
            // Saving after the start means a failed start leaves the stored settings as they were.
            if (started)
                plan.save(TolmSettings::shared());
            return started;
        },
        [plan, accountID](AppModel &model, Done started) {
            // Returning here keeps the pending key and m_setupAccount, so after a failure the
            // setup still counts as unfinished.
            if (!started)
                return started;
            // The first lambda wrote these two values to the settings only; the model's own fields
            // have to follow.
            model.assign(model.m_onlyOnPower, plan.onlyOnPower, &AppModel::onlyOnPowerChanged);
            model.assign(model.m_avoidExpensiveNetworks, plan.avoidExpensiveNetworks,
                         &AppModel::avoidExpensiveNetworksChanged);
            {
                const std::unique_ptr<QSettings> defaults = model.m_core->openDefaults();
                defaults->remove(setupAccountPendingKey);
                // Writes the removal out now rather than at some later moment, so a finished setup
                // is not found pending after a crash.
                defaults->sync();
            }
            // An empty optional compares unequal to any ID, so neither a missing setup account nor
            // a different one is touched. The reset comes before publishAccounts so that the
            // published state no longer contains it.
            if (model.m_setupAccount == accountID) {
                model.m_setupAccount.reset();
                model.publishAccounts();
            }
            model.markBackupStarted();
            model.completeOnboarding();
            return started;
        });
}

// The returned future carries no result: a failure is passed to model.show, and a caller waiting
// on the future cannot tell it from success.
QFuture<void> AppModel::discardSetupAccount(qint64 accountID)
{
    Core *core = m_core.get();
    return runThenApply<void>(
        *core,
        [core, accountID]() -> Done {
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            return client->removeAccount(accountID);
        },
        [accountID](AppModel &model, Done removed) {
            if (!removed) {
                // The pending setup stays: the next start tries again.
                model.show(removed.error());
                return;
            }
            const std::unique_ptr<QSettings> defaults = model.m_core->openDefaults();
            defaults->remove(setupAccountPendingKey);
            defaults->sync();
            model.setupAccountRemoved(accountID);
        });
}

// Works through the destinations one by one and ends normally even when some could not be removed;
// those are only logged. The caller learns nothing about failures, since the final lambda ignores
// the bool.
QFuture<void> AppModel::discardSetupDestinations(SetupDestinations setup)
{
    if (setup.added.empty() || !m_index)
        return QtFuture::makeReadyFuture();
    Core *core = m_core.get();
    return runThenApply<void>(
        *core,
        [core, index = m_index, setup = std::move(setup)] {
            // The library is read afresh here instead of using m_library, so the choice of what to
            // discard rests on the index's present state. If it cannot be read, nothing is
            // removed.
            IndexResult<std::vector<DestinationEntry>> library = index->destinationLibrary();
            if (!library)
                return false;
            for (const DestinationEntry &entry : setup.discardable(*library)) {
                Result<EngineClient> client = core->choose();
                // A missing client becomes the same kind of error as a refused removal, so one
                // check below covers both.
                const Done removed = client ? client->removeSink(entry.id) : Done(std::unexpected(client.error()));
                if (!removed) {
                    qCWarning(appLog, "a destination of a cancelled setup stays: %lld",
                              static_cast<long long>(entry.id));
                    continue;
                }
                // The grant is dropped only once the engine has let go of the destination; a
                // destination that stays keeps its grant. Other kinds have no folder grant to
                // forget.
                if (entry.kind.value() == DestinationKind::Case::local && entry.location) {
                    const std::unique_ptr<QSettings> defaults = core->openDefaults();
                    FolderGrants::forget(*entry.location, *defaults);
                }
            }
            return true;
        },
        [](AppModel &, bool) {});
}

// Judges the folder, remembers a grant, asks the engine to add the sink, and undoes a new grant on
// refusal. The second lambda turns the outcome into one of four answers: added, system folder,
// already existing destination, or plain error.
QFuture<FolderDestinationResult> AppModel::addFolderDestination(std::filesystem::path folder, bool encrypt,
                                                                std::optional<std::vector<std::int64_t>> accountIDs)
{
    Core *core = m_core.get();
    // Only a missing list falls back to the defaults; a list that is given but empty is passed on
    // empty.
    const std::vector<std::int64_t> accounts =
        accountIDs ? std::move(*accountIDs) : DestinationAccountsDraft::defaultAccountIDs(m_dashboard.accounts);
    // Exactly one of `refused` and `added` is set. `path` stays empty when no grant could be made,
    // and the second lambda relies on that.
    struct Outcome {
        std::string label;
        std::optional<SystemFolder> refused;
        std::optional<Result<SinkAdded>> added;  // when not refused
        std::string path;  // the grant's, once it was made
    };
    return runThenApply<FolderDestinationResult>(
        *core,
        [core, folder = std::move(folder), encrypt, accounts]() -> Outcome {
            std::string label = folder.filename().string();
            // A trailing slash leaves the filename empty: for "/data/photos/" the parent path is
            // "/data/photos", which gives "photos". For "/" the label stays empty.
            if (label.empty())
                label = folder.parent_path().filename().string();
            // Judged where the path leads now, before any grant is kept.
            const FolderPlace::Resolved place = FolderPlace::resolve(folder);
            if (place.systemArea) {
                qCWarning(foldersLog, "a destination folder in a system location was refused");
                return {label, SystemFolder{place.path}, std::nullopt, {}};
            }
            const std::unique_ptr<QSettings> defaults = core->openDefaults();
            // Has to be asked before remember, after which the answer would no longer tell an old
            // grant from a new one. Both clean-ups below depend on it.
            const bool grantedBefore = FolderGrants::remembers(folder, *defaults);
            const PathResult<FolderAccess> access = FolderGrants::remember(folder, *defaults);
            if (!access)
                return {label, std::nullopt, std::unexpected(asBridgeError(access.error())), {}};
            // The grant resolved the path again: a link changed meanwhile is
            // judged by where it leads now.
            if (FolderPlace::systemArea(access->path)) {
                if (!grantedBefore)
                    FolderGrants::forget(access->path, *defaults);
                qCWarning(foldersLog, "a destination folder in a system location was refused");
                return {label, SystemFolder{access->path}, std::nullopt, {}};
            }
            // Wrapped in a lambda so that a missing client and a refusal by the engine both end in
            // `added` and pass through the same grant clean-up.
            Result<SinkAdded> added = [&]() -> Result<SinkAdded> {
                Result<EngineClient> client = core->choose();
                if (!client)
                    return std::unexpected(client.error());
                SinkRequest::Local request;
                request.label = label;
                // The path that the grant resolved, not the one passed in, so the engine gets the
                // very place that was checked above.
                request.path = access->path;
                request.accountIds = accounts;
                request.encrypt = encrypt;
                return client->addSink(SinkRequest(std::move(request)), *access);
            }();
            // A grant made for a destination the engine refused goes again;
            // one that was there before stays.
            if (!added && !grantedBefore)
                FolderGrants::forget(access->path, *defaults);
            return {std::move(label), std::nullopt, std::move(added), access->path};
        },
        [](AppModel &model, Outcome outcome) -> FolderDestinationResult {
            if (outcome.refused)
                return std::unexpected(FolderDestinationFailure(std::move(*outcome.refused)));
            // Safe to dereference: every outcome without `refused` fills `added`.
            Result<SinkAdded> &added = *outcome.added;
            if (added)
                return FolderDestinationAdded{std::move(*added), std::move(outcome.label)};
            const BridgeError &error = added.error();
            if (!outcome.path.empty() && SetupProblem::from(error) == SetupProblem::destinationExists) {
                // The existing entry is looked up in the model's library by the granted path. When
                // the library does not list it, the engine's error is returned unchanged.
                if (std::optional<DestinationEntry> existing = folderAt(model.m_library, outcome.path))
                    return std::unexpected(FolderDestinationFailure(ExistingDestination{std::move(*existing)}));
            }
            return std::unexpected(FolderDestinationFailure(error));
        });
}

// The account list replaces whatever the request held, with the same defaults as for a folder. No
// folder access goes along, hence the nullopt, and there is no grant to undo on failure.
QFuture<Result<SinkAdded>> AppModel::addS3Destination(SinkRequest request,
                                                      std::optional<std::vector<std::int64_t>> accountIDs)
{
    Core *core = m_core.get();
    std::vector<std::int64_t> accounts =
        accountIDs ? std::move(*accountIDs) : DestinationAccountsDraft::defaultAccountIDs(m_dashboard.accounts);
    return runThenApply<Result<SinkAdded>>(
        *core,
        [core, request = request.withAccountIds(std::move(accounts))]() -> Result<SinkAdded> {
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            return client->addSink(request, std::nullopt);
        },
        [](AppModel &, Result<SinkAdded> added) { return added; });
}

// Passes the engine's verdict straight through; neither the model nor the settings change.
QFuture<Done> AppModel::checkDestinationPlace(SinkRequest request)
{
    Core *core = m_core.get();
    return runThenApply<Done>(
        *core,
        [core, request = std::move(request)]() -> Done {
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            return client->checkSinkPlace(request, std::nullopt);
        },
        [](AppModel &, Done checked) { return checked; });
}

// Answers from the model's current library without asking the engine, in library order; an empty
// library gives an empty list.
std::vector<std::int64_t> AppModel::destinationsInUse() const
{
    std::vector<std::int64_t> ids;
    for (const DestinationEntry &entry : m_library)
        if (entry.inUse)
            ids.push_back(entry.id);
    return ids;
}

} // namespace tolm
