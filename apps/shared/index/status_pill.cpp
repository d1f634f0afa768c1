// Pill, destination state, overall status, overview summary and backup
// availability.
#include "index/status_pill.h"

#include <algorithm>

namespace tolm {

namespace {

using StateCase = AccountState::Case;

// Keeps a running minimum; an empty `earliest` means nothing was seen yet, so the first candidate
// is taken as it is.
void keepEarliest(std::optional<Instant> &earliest, Instant candidate)
{
    if (!earliest || candidate < *earliest)
        earliest = candidate;
}

// The account has a complete copy to rely on: a copy was made and no first
// copy is still under way.
bool hasFirstCopy(const AccountStatus &status)
{
    return status.lastCopy && !status.firstCopy;
}

} // namespace

AccountPill AccountStatus::pill() const
{
    using Case = AccountPill::Case;
    // These states answer before the issues are looked at, so a disabled account with a password
    // problem shows as paused, not as needing attention.
    switch (state.kind) {
    case StateCase::disabled: return AccountPill::of(Case::paused);
    case StateCase::stopped: return AccountPill::of(Case::stopped);
    case StateCase::deleting: return AccountPill::of(Case::deleting);
    case StateCase::offline: return AccountPill::of(Case::offline);
    default: break;
    }
    // Comes before the issue and first-copy tests, so an offline account with work under way shows
    // running whatever those would say.
    if (offline && state.isBusy())
        return AccountPill::of(Case::running);

    const bool attention = std::ranges::any_of(issues, [](const AccountIssue &issue) { return issue.needsAttention(); });
    if (attention) {
        // The second test looks at all issues again, so the one that blocks backups need not be
        // the one that asked for attention.
        const bool blocking = state.is(StateCase::failed)
            || std::ranges::any_of(issues, [](const AccountIssue &issue) { return issue.blocksBackups(); });
        return AccountPill::needsAttention(blocking);
    }

    // While the first copy is under way, running and uploading both show as firstBackup; only a
    // failure shows through.
    if (firstCopy)
        return AccountPill::of(state.is(StateCase::failed) ? Case::failed : Case::firstBackup);
    switch (state.kind) {
    case StateCase::running:
    case StateCase::uploading: return AccountPill::of(Case::running);
    case StateCase::ok: return AccountPill::of(copiesWaiting ? Case::copiesWaiting : Case::upToDate);
    // A backup whose only shortfall is copies a destination did not take.
    case StateCase::partial:
        // Issues that need attention have returned above, but a lesser one can remain. It then
        // explains part of the shortfall, so the pill says withProblems even if copies wait.
        return AccountPill::of(copiesWaiting && issues.empty() ? Case::copiesWaiting : Case::withProblems);
    case StateCase::failed: return AccountPill::of(Case::failed);
    default: return AccountPill::of(Case::neverBackedUp);
    }
}

DestinationState DestinationState::of(const SinkRecord &sink, std::optional<Instant> downSince)
{
    // With the other facts unknown, the result can only be disabled, unavailable, ok or
    // neverUploaded.
    return of(sink, Facts{downSince, {}, std::nullopt, std::nullopt});
}

DestinationState DestinationState::of(const SinkRecord &sink, const Facts &facts)
{
    if (!sink.enabled)
        return {Case::disabled, std::nullopt, std::nullopt};
    // Files going up now: it is reachable, and not up to date yet.
    DestinationState sending{Case::uploading, std::nullopt, sink.lastUpload};
    // A flag of its own is needed because a live upload may still have zero files in total. For
    // the sums, 3 of 10 and 5 of 20 files give 8 of 30.
    bool live = false;
    for (const RunSinkRecord &upload : facts.uploads)
        if (upload.sinkID == sink.id && upload.isLive()) {
            live = true;
            sending.filesDone += upload.filesDone;
            sending.filesTotal += upload.filesTotal;
        }
    if (live)
        return sending;
    // The newest upload of some account that left its copies out; its
    // words say why.
    const RunSinkRecord *leftOut = nullptr;
    // The higher runID counts as newer: if runs 7 and 9 both failed here, the words of run 9 are
    // used. A successful upload of another account does not cancel a failed one.
    for (const RunSinkRecord &upload : facts.lastUploads)
        if (upload.sinkID == sink.id && (upload.status == "failed" || upload.status == "partial")
            && (!leftOut || upload.runID > leftOut->runID))
            leftOut = &upload;
    std::optional<std::string> reason = leftOut ? leftOut->error : std::nullopt;
    // An empty `reachable` does not equal false, so a folder nobody looked at is not reported as
    // missing by this test.
    if (facts.reachable == false)
        return {Case::unavailable, facts.downSince ? facts.downSince : facts.missingSince, sink.lastUpload, 0, 0, reason};
    // Reached when the folder was found or was not looked at. Only in the second case do failed
    // uploads alone make the destination unavailable; a found folder goes on to the tests below.
    if (facts.downSince && facts.reachable != true)
        return {Case::unavailable, facts.downSince, sink.lastUpload, 0, 0, reason};
    // Tested ahead of `behind`, so a folder that is back but whose newest upload for some account
    // failed shows copiesMissing.
    if (leftOut)
        return {Case::copiesMissing, std::nullopt, sink.lastUpload, 0, 0, reason};
    // A folder found there again, with its marker, after its uploads
    // failed: the copies wait for the next backup.
    if (facts.downSince)
        return {Case::behind, std::nullopt, sink.lastUpload};
    if (sink.lastUpload)
        return {Case::ok, std::nullopt, sink.lastUpload};
    return {Case::neverUploaded, std::nullopt, std::nullopt};
}

OverallStatus OverallStatus::of(const std::vector<AccountStatus> &statuses)
{
    std::vector<const AccountStatus *> counted;
    // Only disabled and offline accounts are left out; stopped and deleting ones still count.
    for (const AccountStatus &status : statuses)
        if (!status.state.is(StateCase::disabled) && !status.state.is(StateCase::offline))
            counted.push_back(&status);

    if (counted.empty()) {
        // all_of is true for an empty list, hence the extra test. One disabled and one offline
        // account together give noAccounts, not offlineOnly.
        const bool allOffline = !statuses.empty()
            && std::ranges::all_of(statuses, [](const AccountStatus &status) { return status.state.is(StateCase::offline); });
        return {allOffline ? Case::offlineOnly : Case::noAccounts, 0, std::nullopt};
    }

    // Copies waiting for an unavailable destination are not up to date.
    const auto attention =
        std::ranges::count_if(counted, [](const AccountStatus *status) { return status->countsAsAttention(); });
    // Attention outranks running, so an account at work does not hide another one's problem.
    if (attention > 0)
        return {Case::needsAttention, static_cast<int>(attention), std::nullopt};
    const auto busy = std::ranges::count_if(counted, [](const AccountStatus *status) { return status->state.isBusy(); });
    if (busy > 0)
        return {Case::running, static_cast<int>(busy), std::nullopt};

    // The oldest of the last copies is the date that holds for each counted account with a copy.
    // Accounts without one are passed over, so neverBackedUp means that none has any.
    std::optional<Instant> earliest;
    for (const AccountStatus *status : counted)
        if (status->lastCopy)
            keepEarliest(earliest, *status->lastCopy);
    if (earliest)
        return {Case::ok, 0, earliest};
    return {Case::neverBackedUp, 0, std::nullopt};
}

OverviewSummary OverviewSummary::of(const std::vector<Entry> &entries)
{
    OverviewSummary summary;
    bool someWithoutFirstCopy = false;
    for (const Entry &entry : entries) {
        // Skipped accounts leave before the total is raised, so the figures below all describe the
        // same set of accounts.
        const bool countedLifecycle =
            entry.lifecycle == AccountLifecycle::active || entry.lifecycle == AccountLifecycle::paused;
        if (!countedLifecycle || entry.status.offline)
            continue;
        const AccountStatus &status = entry.status;
        // An account goes into `attention`, into `safe` or into neither, so the two need not add
        // up to the total.
        ++summary.total;
        // An account still without its first copy is not safe yet, nor one
        // whose copies wait for its destinations; the latter is named.
        if (status.countsAsAttention())
            summary.attention.push_back(entry.id);
        else if (hasFirstCopy(status) && !status.copiesWaiting)
            ++summary.safe;
        // Running and paused are counted apart from safety: a busy account that needs attention is
        // in both figures.
        if (status.state.isBusy())
            ++summary.running;
        if (entry.lifecycle == AccountLifecycle::paused)
            ++summary.paused;
        // Only Case::at has its date read here. A backup due now sets a flag instead, and so
        // leaves the earliest date alone.
        if (status.next.kind == NextBackup::Case::at)
            keepEarliest(summary.nextBackup, *status.next.date);
        if (status.next.kind == NextBackup::Case::now)
            summary.nextBackupDue = true;
        if (status.next.kind == NextBackup::Case::newPassword)
            ++summary.waitingForPassword;
        if (status.lastCopy)
            keepEarliest(summary.oldestLastCopy, *status.lastCopy);
        someWithoutFirstCopy = someWithoutFirstCopy || !hasFirstCopy(status);
    }

    // The first match decides, so one account needing attention outranks any that are running.
    // noneBackedUp means that there are entries but each was skipped above.
    if (entries.empty())
        summary.kind = Kind::noAccounts;
    else if (summary.total == 0)
        summary.kind = Kind::noneBackedUp;
    else if (!summary.attention.empty())
        summary.kind = Kind::needsAttention;
    else if (summary.running > 0)
        summary.kind = Kind::running;
    else if (someWithoutFirstCopy)
        summary.kind = Kind::waitingForFirstBackup;
    else
        summary.kind = Kind::allSafe;
    return summary;
}

namespace BackupAvailability {

bool engineBusy(bool busy, const std::vector<EngineStatus::Job> &jobs)
{
    // Either source is enough, so a running job counts even while the `busy` flag is still false.
    // Jobs in other states do not.
    return busy || std::ranges::any_of(jobs, [](const EngineStatus::Job &job) { return job.state == "running"; });
}

bool canBackUp(bool started, bool engineBusy, bool accountEnabled)
{
    // The parameter hides the function of the same name; callers work out the engine's state first
    // and pass it in.
    return started && accountEnabled && !engineBusy;
}

} // namespace BackupAvailability

} // namespace tolm

namespace tolm {

AccountUploadState AccountStatus::uploadState() const
{
    AccountUploadState upload;
    if (isRunning())
        upload.activity = AccountUploadState::Activity::running;
    else if (isUploading())
        upload.activity = AccountUploadState::Activity::uploading;
    // The pill is asked separately because it can differ from the activity: a running account that
    // needs attention has the needsAttention pill, which leaves this flag false.
    const auto kind = pill().kind;
    upload.pillRunningOrFirstBackup = kind == AccountPill::Case::running || kind == AccountPill::Case::firstBackup;
    return upload;
}

} // namespace tolm
