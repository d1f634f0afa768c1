// AppModel: account status, backup operations, resumption of backups cut
// short, and quitting.
#include "app_model.h"

#include "app_model_core.h"

#include "bridge/tolm_core.h"
#include "index/temp_copies.h"
#include "services/backup_resume.h"
#include "services/log_categories.h"
#include "services/run_conditions.h"
#include "services/tolm_settings.h"

#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <ranges>

namespace tolm {

// --- Status ----------------------------------------------------------------------

HealthContext AppModel::healthContext() const
{
    return HealthContext{m_staleAfterDays, !backgroundOn(), m_scheduledWaiting};
}

// Lays what the model knows at this moment over the stored record: a stop on a full disk, a
// resumption, a running backup, destinations that are out of reach. The record alone would show
// the state at the last dashboard read.
AccountStatus AppModel::status(const AccountRecord &record, Instant now) const
{
    AccountStatus::Live live;
    // Scope 0 stands for all accounts, any other value for one. A stop with scope 7 marks account
    // 7 and leaves account 8 alone, while one with scope 0 marks both.
    if (m_fullDiskStop && (m_fullDiskStop->scope == 0 || m_fullDiskStop->scope == record.id)) {
        live.stoppedOnFullDisk = true;
        live.fullDiskStopSince = m_fullDiskStop->since;
    }
    live.resuming = m_resuming.contains(record.id);
    if (m_runningBackup && (m_runningBackup->scope == 0 || m_runningBackup->scope == record.id)) {
        // The same scope rule as above. Whether the job covers all accounts is passed on too,
        // because the account may then still be waiting its turn.
        live.backupJobSince = m_runningBackup->since;
        live.backupJobOfAll = m_runningBackup->scope == 0;
    }
    live.destinationsUnavailable = destinationsUnavailable(record);
    live.serverIsTheProblem = serverIsTheProblem(record.id);
    return AccountStatus(record, backgroundOn(), now, Calendar::system(), m_dashboard.sinks, m_diskFull,
                         healthContext(), live);
}

// Asks whether another account gets through to its server, which shows that the connection works
// and the fault lies with this one's server. The account in question is left out, since it cannot
// vouch for itself. With a single account there is no such witness.
bool AppModel::serverIsTheProblem(std::int64_t exceptAccount) const
{
    return AccountIssue::serverIsTheProblem(
        m_computerOnline, std::ranges::any_of(m_dashboard.accounts, [&](const AccountRecord &other) {
            return other.id != exceptAccount && AccountIssue::reachesItsServer(other);
        }));
}

// Each status is taken at the same instant, so no two accounts are judged by different clocks
// within one summary.
OverallStatus AppModel::overall(Instant now) const
{
    std::vector<AccountStatus> statuses;
    statuses.reserve(m_dashboard.accounts.size());
    for (const AccountRecord &record : m_dashboard.accounts)
        statuses.push_back(status(record, now));
    return OverallStatus::of(statuses);
}

bool AppModel::destinationsUnavailable(const AccountRecord &record) const
{
    const std::vector<std::int64_t> ids = record.effectiveDestinationIDs(m_dashboard.sinks);
    // An account is affected only when each of its destinations is out of reach or behind; one
    // good destination is enough for false. The test for an empty list is needed because all_of()
    // is true on an empty range, which would report an account without destinations as cut off.
    return !ids.empty() && std::ranges::all_of(ids, [this](std::int64_t id) {
        const auto sink = std::ranges::find(m_dashboard.sinks, id, &SinkRecord::id);
        // An id the dashboard does not know says nothing about being out of reach, so it counts
        // against the problem and makes the whole answer false.
        if (sink == m_dashboard.sinks.end())
            return false;
        const DestinationState::Case state = destinationState(*sink).kind;
        return state == DestinationState::Case::unavailable || state == DestinationState::Case::behind;
    });
}

// Gathers what is known of one destination from the dashboard and from the model's own
// observations, and leaves the judgement to DestinationState::of(). Nothing is stored, so the
// answer is as fresh as those sources.
DestinationState AppModel::destinationState(const SinkRecord &sink) const
{
    DestinationState::Facts facts;
    if (const auto down = m_sinkDownSince.find(sink.id); down != m_sinkDownSince.end())
        facts.downSince = down->second;
    // An upload can be in both lists of an account, so it is taken once per run and account. With
    // run 12 of account 3 in both, the live entry is kept because that list is read first, and the
    // other is skipped.
    for (const AccountRecord &record : m_dashboard.accounts)
        for (const auto *uploads : {&record.liveUploads, &record.currentUploads})
            for (const RunSinkRecord &upload : *uploads)
                if (upload.sinkID == sink.id && std::ranges::none_of(facts.uploads, [&](const RunSinkRecord &known) {
                        return known.runID == upload.runID && known.accountID == upload.accountID;
                    }))
                    facts.uploads.push_back(upload);
    // Only the accounts it still serves: an account taken off it left no
    // copies wanting there.
    for (const AccountRecord &record : m_dashboard.accounts)
        if (std::ranges::find(sink.accountIDs, record.id) != sink.accountIDs.end())
            for (const RunSinkRecord &upload : record.lastUploads)
                if (upload.sinkID == sink.id)
                    facts.lastUploads.push_back(upload);
    // Set only when the folder has been looked at. With no entry the fact stays unset, which is
    // not the same as a folder found to be absent.
    if (const auto present = m_folderPresent.find(sink.id); present != m_folderPresent.end())
        facts.reachable = present->second;
    if (const auto missing = m_folderMissingSince.find(sink.id); missing != m_folderMissingSince.end())
        facts.missingSince = missing->second;
    return DestinationState::of(sink, facts);
}

// False for an unknown or offline account. Otherwise it is derived from status(), so this answer
// and the status shown for the account cannot disagree.
bool AppModel::isBackingUp(std::int64_t accountID) const
{
    const auto found = std::ranges::find(m_dashboard.accounts, accountID, &AccountRecord::id);
    if (found == m_dashboard.accounts.end() || found->isOffline())
        return false;
    const AccountStatus now =
        status(*found, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    // Uploading counts as backing up, so the answer stays true while copies are still being sent
    // after the run itself.
    return now.isRunning() || now.isUploading();
}

// --- Operations ------------------------------------------------------------------

QFuture<void> AppModel::backUpNow(std::int64_t accountID)
{
    // An error from an earlier attempt goes before the new one starts, so what is shown afterwards
    // belongs to this attempt.
    dismissError();
    Core *core = m_core.get();
    return runThenApply<void>(
        *core,
        [core, accountID]() -> Done {
            // The engine is chosen anew for each operation and not remembered, because which one
            // should serve can change between two calls.
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            return client->runNow(accountID);
        },
        [](AppModel &model, Done started) {
            if (!started) {
                model.show(started.error());
                // A backup the full disk kept from starting is in the
                // engine's jobs: the account reads as failed on it.
                model.refreshBusy();
                return;
            }
            // Marked as soon as the engine has accepted the job, without waiting for the next
            // reading of its status.
            model.markBackupStarted();
        });
}

// The same request as backUpNow() but for scope 0, which status() reads as all accounts. A failure
// is logged and not shown, and it leaves the error on display alone, since the next backup takes
// the copies along.
void AppModel::sendWaitingCopies()
{
    Core *core = m_core.get();
    runThenApply<void>(
        *core,
        [core]() -> Done {
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            return client->runNow(0);
        },
        [](AppModel &model, Done started) {
            if (!started) {
                qCInfo(appLog, "the waiting copies wait for the next backup: %s",
                       started.error().description().c_str());
                return;
            }
            model.markBackupStarted();
        });
}

// True only when the stop went through. False covers both a failure, which is shown, and a backup
// still stopping, which gets a notice instead.
QFuture<bool> AppModel::stopBackup(std::int64_t accountID)
{
    dismissError();
    Core *core = m_core.get();
    // Carries the result of the stop together with a reading of the flags made right after it, so
    // the two are judged as one.
    struct Outcome {
        Done stopped;
        BusyReading busy;
    };
    return runThenApply<bool>(
        *core,
        [core, accountID] {
            Outcome outcome;
            Result<EngineClient> client = core->choose();
            if (!client)
                outcome.stopped = std::unexpected(client.error());
            else
                outcome.stopped =
                    client->stopBackup(accountID, core->options.timing.stopPolls, core->options.timing.stopPause);
            // Read even when the stop failed or no engine could be chosen: the decision below
            // depends on whether something is still running.
            outcome.busy = core->readBusy();
            return outcome;
        },
        [](AppModel &model, Outcome outcome) {
            // Must come before the test of m_flags.busy further down, which would otherwise look
            // at the flags from before the stop.
            model.applyFlags(outcome.busy);
            if (outcome.stopped)
                return true;
            const BridgeError &error = outcome.stopped.error();
            // The stop was sent but the engine was still busy at the last
            // poll: not a failure, and not a stop either.
            if (error.engine() && error.code() == TolmError::Code::busy && model.m_flags.busy) {
                model.setNotice(AppModel::tr("The backup is still stopping"));
                return false;
            }
            model.show(error);
            return false;
        });
}

QFuture<std::optional<AccountStatistics>> AppModel::statistics(std::int64_t accountID)
{
    Core *core = m_core.get();
    // Held by the task, so the index being read stays open even if the model replaces its own in
    // the meantime.
    std::shared_ptr<TolmIndex> index = m_index;
    return runThenApply<std::optional<AccountStatistics>>(
        *core,
        [index, accountID]() -> std::optional<AccountStatistics> {
            if (!index)
                return std::nullopt;
            // A failed read gives the same empty answer as a missing index. Neither is shown as an
            // error.
            IndexResult<AccountStatistics> read = index->statistics(accountID);
            if (!read)
                return std::nullopt;
            return std::move(*read);
        },
        [](AppModel &, std::optional<AccountStatistics> read) { return read; });
}

// The work step gets the request as forSetup() returns it, not the one passed in, so a change to
// what is sent when adding an account belongs there. Failures go back in the result and are not
// shown here.
QFuture<Result<AccountAdded>> AppModel::addAccount(AccountRequest request)
{
    Core *core = m_core.get();
    return runThenApply<Result<AccountAdded>>(
        *core,
        [core, request = request.forSetup()]() -> Result<AccountAdded> {
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            return client->addAccount(request);
        },
        [](AppModel &, Result<AccountAdded> added) { return added; });
}

// The failure is returned and not shown, as in addAccount(), so the caller can put it next to the
// form being edited.
QFuture<Done> AppModel::updateAccount(AccountUpdate update)
{
    Core *core = m_core.get();
    return runThenApply<Done>(
        *core,
        [core, update = std::move(update)]() -> Done {
            Result<EngineClient> client = core->choose();
            if (!client)
                return std::unexpected(client.error());
            return client->updateAccount(update);
        },
        [](AppModel &, Done updated) { return updated; });
}

// --- Backups cut short by a quit ---------------------------------------------------

void AppModel::resumeCutBackups()
{
    // A chain of conditions, the cheap check for pending backups first. Each false ends this
    // attempt without a message to the user, and resume() is reached only when all of them have
    // passed.
    Core *core = m_core.get();
    runThenApply<void>(
        *core,
        [core] {
            const BackupResume resume = BackupResume::live();
            if (!resume.pending())
                return false;
            // The wait comes before the checks that follow, so that they see the conditions at the
            // moment of resuming and not those at launch.
            if (!core->sleep(core->options.timing.resumeDelay))
                return false;
            if (const std::optional<RunBlocker> blocker = core->options.blocker()) {
                qCInfo(appLog, "cut backups waiting: %s", RunConditions::rawValue(*blocker).data());
                return false;
            }
            if (core->agent) {
                // Only an answer with code 0 counts as an agent at work. With no answer or another
                // code the backups are resumed from here, through whichever engine is chosen.
                const std::optional<EngineResponse> reply = core->agent->ping();
                if (reply && reply->code == 0)
                    return false;  // the agent resumes them itself
            }
            Result<EngineClient> client = core->choose();
            if (!client)
                return false;
            return resume.resume(*client->transport());
        },
        [](AppModel &model, bool resumed) {
            // Backups that were not resumed leave the display untouched, because nothing has
            // started.
            if (resumed)
                model.markBackupStarted();
        });
}

// --- Quitting --------------------------------------------------------------------

void AppModel::requestQuit()
{
    // Ignores a second request while the question is open or the end has begun, so the user is
    // asked once and the shutdown does not run twice.
    if (m_quitting || m_confirmingQuit)
        return;
    TempCopies::purgeAtQuit(TempCopies::openInMailDirectory(), std::chrono::system_clock::now());
    // With no local engine started there is no job in this process to lose, so no question is
    // asked.
    if (!m_core->localReady) {
        emit readyToQuit();
        return;
    }
    Core *core = m_core.get();
    runThenApply<void>(
        *core, [core] { return core->localStatus(); },
        [](AppModel &model, std::optional<EngineStatus> status) {
            // A status that cannot be read may hide a job: ask as for one.
            if (status && !EngineRoute::localBusy(status)) {
                model.terminate();
                return;
            }
            // Set before the signal, so a view that answers straight from its handler finds the
            // question open and answerQuit() accepts it.
            model.assign(model.m_confirmingQuit, true, &AppModel::confirmingQuitChanged);
            emit model.quitConfirmationNeeded();
        });
}

void AppModel::answerQuit(bool quit)
{
    // An answer counts only while the question is open, which makes a second click or a late
    // answer harmless. Declining closes the question and leaves the application running.
    if (!m_confirmingQuit)
        return;
    assign(m_confirmingQuit, false, &AppModel::confirmingQuitChanged);
    if (quit)
        terminate();
}

void AppModel::terminate()
{
    // Reached from requestQuit() when nothing is running and from answerQuit() after a yes. The
    // flag is set once and not cleared here, so the steps below run a single time.
    if (m_quitting)
        return;
    m_quitting = true;
    assign(m_confirmingQuit, false, &AppModel::confirmingQuitChanged);
    // Done again although requestQuit() did it, since a message may have been opened in the mail
    // program while the question was on screen.
    TempCopies::purgeAtQuit(TempCopies::openInMailDirectory(), std::chrono::system_clock::now());
    if (!m_core->localReady) {
        emit readyToQuit();
        return;
    }
    Core *core = m_core.get();
    // The deadline and the engine's stop race each other. Whichever comes first turns the flag to
    // true and calls finishQuit(), and the other finds it set and does nothing. It is shared
    // because both callbacks run after this method has returned.
    auto finished = std::make_shared<bool>(false);
    // The engine gets the quit deadline to stop; then the process ends
    // whatever it still does.
    QTimer::singleShot(core->options.timing.quitDeadline, this, [this, finished] {
        if (!std::exchange(*finished, true))
            finishQuit(false);
    });
    runThenApply<void>(
        *core,
        [core] {
            const Result<EngineStatus> status = TolmCore::statusNow();
            if (status) {
                // The running backups are noted before they are cancelled, because afterwards the
                // status would no longer list them. The note is what resumeCutBackups() looks for
                // later.
                BackupResume::live().noteRunning(*status);
                // An engine that is already idle needs no cancelling. A status that could not be
                // read skips this test and goes on to the cancellation, since a job may be hidden
                // behind it.
                if (!EngineRoute::localBusy(std::optional<EngineStatus>(*status)))
                    return true;
            }
            // Any job, not only a backup: a restore, import, deletion or
            // check left running would race the process's exit.
            const TolmCore::StopOutcome outcome =
                TolmCore::cancelAndWaitNow(core->options.timing.quitPolls, core->options.timing.quitPause);
            // Any outcome other than idle is passed on as not stopped, and finishQuit() then ends
            // the process.
            return outcome == TolmCore::StopOutcome::idle;
        },
        [finished](AppModel &model, bool idle) {
            // When the deadline has already fired, this late result is dropped, so the quit is not
            // finished a second time.
            if (!std::exchange(*finished, true))
                model.finishQuit(idle);
        });
}

// An idle engine allows the ordinary way out through readyToQuit(). Otherwise a job may still be
// at work inside this process, and a normal teardown would run alongside it, so the process is
// ended directly.
void AppModel::finishQuit(bool idle)
{
    if (idle) {
        emit readyToQuit();
        return;
    }
    qCWarning(appLog, "the engine did not stop in time: ending the process");
    m_core->options.endProcess();
}

} // namespace tolm
