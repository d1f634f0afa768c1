// AppModel: preparing an import of mail files (the model the import sheet
// runs), the interrupted imports, and the check of an account's saved mail.
#include "app_model.h"

#include "app_model_core.h"

#include "bridge/tolm_core.h"
#include "jobs/job_follower.h"
#include "services/grouped_number.h"
#include "services/import_grants.h"
#include "services/log_categories.h"

#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QFuture>

#include <algorithm>
#include <limits>

namespace tolm {

// --- Import --------------------------------------------------------------------

ImportModel::Dependencies AppModel::importDependencies() const
{
    // The closures below take what they need by copy: the settings opener, a shared index, a weak
    // pointer to the model. An import model can therefore run them after the application model is
    // gone.
    auto openDefaults = m_core->options.openDefaults;
    QPointer<const AppModel> self(this);
    ImportModel::Dependencies dependencies{
        .engine = engineProvider(),
        .progress = [index = m_index](std::int64_t accountID) -> std::optional<ProgressSummary> {
            // The index is the one open when the dependencies are made, while the destinations
            // further down are asked of the live model at each call. A missing index, a failed
            // read and an absent row all read as nullopt.
            if (!index)
                return std::nullopt;
            IndexResult<std::optional<ProgressSummary>> row = importProgress(*index, accountID);
            return row ? *row : std::nullopt;
        },
        .grants = [openDefaults](const std::vector<std::string> &paths) {
            // Settings are opened inside each call and closed when it returns, so no settings
            // object is shared between calls.
            const std::unique_ptr<QSettings> defaults = openDefaults();
            return ImportGrants::grants(paths, *defaults);
        },
        .forgetGrants = [openDefaults](const std::vector<std::string> &paths) {
            const std::unique_ptr<QSettings> defaults = openDefaults();
            ImportGrants::forget(paths, *defaults);
        },
        .ledger = m_importLedger,
        .timing = {},
        .destinations = [self]() { return self ? self->destinationsInUse() : std::vector<std::int64_t>{}; },
    };
    dependencies.timing.pollInterval = importPoll;
    return dependencies;
}

void AppModel::setActiveImport(ImportModel *model)
{
    // Without this check, setting the same model again would schedule the current import for
    // deletion while keeping it as the active one.
    if (m_activeImport == model)
        return;
    // A view may still show the one it replaces; the engine's job, if any,
    // goes on without it.
    if (m_activeImport)
        m_activeImport->deleteLater();
    // Null is allowed and just empties the slot. A model put here is taken over as a child, so its
    // life ends either by replacement or with the application model.
    m_activeImport = model;
    if (model)
        model->setParent(this);
}

ImportModel *AppModel::runningImport() const
{
    // The slot also keeps imports that are not busy, for the sheet to show. Those count as not
    // running and may be replaced by prepareImport().
    return m_activeImport && m_activeImport->busy() ? m_activeImport : nullptr;
}

QFuture<ImportModel *> AppModel::prepareImport(std::vector<std::filesystem::path> items,
                                               std::optional<AccountRecord> into)
{
    // A busy import wins: its model is returned and the new items are dropped, so the caller may
    // get a model for other files than it asked for.
    if (ImportModel *running = runningImport())
        return QtFuture::makeReadyFuture(running);
    // Nothing chosen gives null at once, without an error shown.
    if (items.empty())
        return QtFuture::makeReadyFuture(static_cast<ImportModel *>(nullptr));
    Core *core = m_core.get();
    // What the first step hands to the second. When failure is set the other two fields may be
    // empty or half filled, so it must be looked at first.
    struct Outcome {
        std::optional<BridgeError> failure;
        ImportGrants::Remembered granted;
        ImportDiscovery discovery;
    };
    return runThenApply<ImportModel *>(
        *core,
        [core, items = std::move(items)]() -> Outcome {
            Outcome outcome;
            {
                // The grants come before discovery, which walks the paths that remember() returned
                // and not the items passed in. The inner block closes the settings before that
                // walk, which may take long on a large mail folder.
                const std::unique_ptr<QSettings> defaults = core->openDefaults();
                PathResult<ImportGrants::Remembered> granted = ImportGrants::remember(items, *defaults);
                if (!granted) {
                    outcome.failure = asImportError(granted.error());
                    return outcome;
                }
                outcome.granted = std::move(*granted);
            }
            // Discovery runs in this process and needs no started engine.
            Result<ImportDiscovery> discovery = TolmCore::discoverImport(outcome.granted.paths).result();
            if (!discovery) {
                outcome.failure = discovery.error();
                return outcome;
            }
            outcome.discovery = std::move(*discovery);
            return outcome;
        },
        [into = std::move(into)](AppModel &model, Outcome outcome) -> ImportModel * {
            // Errors are shown from here because this step has the model; the one before works
            // with the core alone. The caller just sees null.
            if (outcome.failure) {
                model.show(*outcome.failure);
                return nullptr;
            }
            // Left unset when the import is not aimed at an existing account. Otherwise the
            // account's id and label are copied, so later changes to its record do not reach the
            // import.
            std::optional<ImportModel::Into> target;
            if (into)
                target = ImportModel::Into(into->id, into->label);
            auto *created = new ImportModel(std::move(outcome.discovery), std::move(outcome.granted.paths),
                                            std::move(outcome.granted.grants), std::move(target),
                                            model.importDependencies());
            // Takes ownership and retires the import shown before, so the pointer returned to the
            // caller is borrowed.
            model.setActiveImport(created);
            return created;
        });
}

ImportModel *AppModel::pendingImportModel(qint64 accountID)
{
    // An import that has no account yet compares unequal to every id, so it is not mistaken for
    // this account's. A running import of this account is returned as it is, since building a
    // second model from the ledger would show the same import twice.
    if (m_activeImport && m_activeImport->busy() && m_activeImport->accountID() == accountID)
        return m_activeImport;
    std::optional<PendingImport> pending = m_importLedger.pending(accountID);
    if (!pending)
        return nullptr;
    // The account may be gone from the dashboard while the ledger still has its import. The model
    // is then made with an empty label instead of being refused.
    const std::optional<AccountRecord> record = account(accountID);
    auto *created = new ImportModel(std::move(*pending), record ? record->label : std::string(), importDependencies());
    setActiveImport(created);
    return created;
}

void AppModel::importStarted()
{
    // A copy of the ledger's accounts, from which the running import is taken out because it is
    // not an interrupted one. With 3 and 7 in the ledger and the active import busy on 7, only 3
    // is left as pending.
    std::set<std::int64_t> pending = m_importLedger.accounts();
    if (m_activeImport && m_activeImport->busy() && m_activeImport->accountID())
        pending.erase(*m_activeImport->accountID());
    setPendingImports(std::move(pending));
    // Starting an import is enough to finish onboarding, and the flag keeps that from happening
    // again with later imports.
    if (!m_onboardingDone)
        completeOnboarding();
}

// --- Verification --------------------------------------------------------------

QFuture<void> AppModel::verify(qint64 accountID)
{
    // Finds the record by id and passes it on. An unknown account gives a future that is already
    // finished, with no error shown.
    const std::optional<AccountRecord> record = account(accountID);
    if (!record)
        return QtFuture::makeReadyFuture();
    return verify(*record);
}

QFuture<void> AppModel::verify(const AccountRecord &account)
{
    // One check at a time, whatever the account.
    if (m_verifying)
        return QtFuture::makeReadyFuture();
    // Marks the check as running before any work starts, so a second call returns at the test
    // above. endVerification() is what clears it, hence each way out below has to go through
    // there.
    setVerifying(account.id);
    dismissError();
    // Kept apart from the record because the result may come long after: the notice then names the
    // account as it was when the check began, even if it has been renamed or removed.
    m_verifyLabel = QString::fromStdString(account.label);
    // The returned future follows this promise and not the start request below. It therefore
    // finishes when the job has ended or failed, not when the engine has accepted it.
    m_verifyDone = std::make_shared<QPromise<void>>();
    m_verifyDone->start();
    QFuture<void> done = m_verifyDone->future();
    Core *core = m_core.get();
    // Copied, because the record is a reference and need not live until the request runs.
    const std::int64_t accountID = account.id;
    runThenApply<void>(
        *core,
        [core, accountID]() -> Result<VerifyStarted> {
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            return client->verify(VerifyRequest{accountID, false});
        },
        [](AppModel &model, Result<VerifyStarted> started) {
            // A check that could not start has no follower to report its end, so it is ended by
            // hand here. Otherwise m_verifying would stay set and block later checks, and the
            // future would never finish.
            if (!started) {
                model.show(started.error());
                model.endVerification();
                return;
            }
            JobFollower::Timing timing;
            timing.pollInterval = model.m_core->options.timing.verifyPoll;
            // The model owns the follower; the raw pointer is for the connections and the capture
            // below. The signals are connected before follow() is called, so an early end of the
            // job is not missed.
            model.m_verifyFollower = std::make_unique<JobFollower>(model.engineProvider(), timing);
            JobFollower *follower = model.m_verifyFollower.get();
            // An error goes before a result. A job with neither says nothing to the user, but
            // still ends the check.
            QObject::connect(follower, &JobFollower::jobEnded, &model, [&model](const EngineStatus::Job &job) {
                if (job.error) {
                    model.show(BridgeError(job.error->error()));
                } else if (const std::optional<VerifyResult> &result = job.verified) {
                    // Tested before the consistent flag, which means nothing when the check did
                    // not run to its end.
                    if (result->aborted) {
                        // Cut short: it tells nothing of the saved mail.
                        model.setNotice(tr("The check of “%1” did not finish.").arg(model.m_verifyLabel));
                    } else if (result->consistent) {
                        model.setNotice(
                            tr("The saved mail of “%1” is complete and readable.").arg(model.m_verifyLabel));
                    } else {
                        // tr() takes an int for the plural, while the engine counts in 64 bits.
                        // The count is capped instead of being wrapped: 3,000,000,000 becomes
                        // 2,147,483,647 rather than a negative number.
                        const int count = static_cast<int>(
                            std::min<std::int64_t>(result->discrepancies, std::numeric_limits<int>::max()));
                        const QString text =
                            tr("Tolm found %Ln difference(s) between what it recorded and the saved mail of “%1”. "
                               "Export the logs and contact Tolm support.",
                               nullptr, count)
                                .arg(model.m_verifyLabel);
                        model.setNotice(regrouping(text, count));
                    }
                }
                model.endVerification();
            });
            QObject::connect(follower, &JobFollower::jobMissing, &model, [&model] {
                // The job is gone and left no report, so there is no engine error to pass on and
                // one is made up here.
                model.show(BridgeError(TolmError(static_cast<std::int32_t>(TolmError::Code::internal),
                                                 "the job ended without a report", std::nullopt)));
                model.endVerification();
            });
            QObject::connect(follower, &JobFollower::jobUnseen, &model, [&model, follower] {
                // The follower's own last read error says more than a general message, so it is
                // preferred. It is used before endVerification(), which gives the follower up.
                const std::optional<BridgeError> &error = follower->lastReadError();
                model.show(error ? *error
                                 : BridgeError(TolmError(static_cast<std::int32_t>(TolmError::Code::internal),
                                                         "the status could not be read", std::nullopt)));
                model.endVerification();
            });
            // Last of all, once the three signals are connected: from here one of them has to
            // bring the check to its end.
            follower->follow(started->jobId, "verify");
        });
    return done;
}

// The one way out of a check, for a failed start as for each of the follower's signals. Both
// members are tested first, because a failed start has no follower, and a second call finds
// nothing left to do.
void AppModel::endVerification()
{
    if (m_verifyFollower) {
        // Called from the follower's own signal: it goes once that returns.
        m_verifyFollower.release()->deleteLater();
    }
    // Cleared before the promise finishes, so whoever waits on the future no longer sees a check
    // as running.
    setVerifying(std::nullopt);
    if (m_verifyDone) {
        m_verifyDone->finish();
        m_verifyDone.reset();
    }
}

} // namespace tolm
