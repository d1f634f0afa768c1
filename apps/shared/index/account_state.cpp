// The state of one account from its record.
#include "index/account_state.h"

namespace tolm {

namespace {

// Bytes done and to do over the uploads still going on; none when no upload
// is live.
std::optional<AccountState> liveUploadSum(const AccountRecord &record)
{
    // Tracked apart from the sums, because a live upload may still have 0 of 0 bytes and must not
    // be taken for no upload.
    bool any = false;
    std::int64_t done = 0;
    std::int64_t total = 0;
    for (const RunSinkRecord &upload : record.liveUploads) {
        if (!RunSinkRecord::isLiveStatus(upload.status))
            continue;
        any = true;
        done += upload.bytesDone;
        total += upload.bytesTotal;
    }
    if (!any)
        return std::nullopt;
    return AccountState::uploading(done, total);
}

AccountState runningFrom(const AccountRecord &record, const char *phaseWithoutProgress)
{
    // Without a progress record the caller's phase is shown with nothing done and an empty total,
    // which means unknown rather than zero.
    if (record.progress)
        return AccountState::running(record.progress->phase, record.progress->done, record.progress->total);
    return AccountState::running(phaseWithoutProgress, 0, std::nullopt);
}

AccountState judgedBy(const std::string &status)
{
    if (status == "ok")
        return AccountState::of(AccountState::Case::ok);
    if (status == "partial")
        return AccountState::of(AccountState::Case::partial);
    // Any status other than "ok" and "partial" counts as failed, so running and stopped runs must
    // be dealt with before this is called.
    return AccountState::of(AccountState::Case::failed);
}

} // namespace

AccountState AccountState::from(const AccountRecord &record)
{
    // The lifecycle decides first: a paused account is shown as disabled even while a run or an
    // upload is in progress.
    switch (record.lifecycle()) {
    case AccountLifecycle::paused:
        return of(Case::disabled);
    case AccountLifecycle::stopped:
        return of(Case::stopped);
    case AccountLifecycle::deleting:
        return of(Case::deleting);
    case AccountLifecycle::active:
        break;
    }

    const bool runInProgress = record.lastRun && record.lastRun->status == "running";
    if (record.isOffline()) {
        if (runInProgress)
            return runningFrom(record, "import");
        if (auto uploading = liveUploadSum(record))
            return *uploading;
        // An offline account is never judged by its last run, so one whose import failed is still
        // shown as offline.
        return of(Case::offline);
    }

    if (runInProgress)
        return runningFrom(record, "connect");
    // Live uploads hide the outcome of the last run until they end; a failed run with an upload
    // going on is shown as uploading.
    if (auto uploading = liveUploadSum(record))
        return *uploading;
    if (!record.lastRun)
        return of(Case::neverBackedUp);
    // A stopped run says nothing about how backups go: the last run that
    // settled does.
    if (record.lastRun->status == "stopped") {
        if (!record.lastSettled)
            return of(Case::neverBackedUp);
        return judgedBy(record.lastSettled->status);
    }
    return judgedBy(record.lastRun->status);
}

} // namespace tolm
