// AccountStatus: the complete status of one account at one moment (state,
// last copy, next backup, first-copy estimate, issues in display order,
// whether its mail is only on this computer), computed afresh from its
// record and the few facts the index does not hold. Nothing is cached.
#pragma once

#include "index/account_issues.h"
#include "index/account_state.h"
#include "index/next_backup.h"
#include "index/stale_backup_health.h"
#include "index/upload_progress.h"
#include "index/dashboard.h"
#include "services/calendar.h"

#include <optional>
#include <vector>

namespace tolm {

struct AccountPill;

// What the programs know of an account's backup beyond the index.
struct AccountLive {
    // The engine stopped its backup because the disk was full; the run it
    // was making may still read "running", as nothing could be written any
    // more, and one it could not open at all is no row: the newest run is
    // then an older one, begun before `fullDiskStopSince` (the stopped
    // job's start, when known).
    bool stoppedOnFullDisk = false;
    std::optional<IndexDate> fullDiskStopSince{};
    // Its backup was cut short (a quit, a killed program) and is noted to go
    // on now: the run closed as failed is not the last word.
    bool resuming = false;
    // A backup job of the engine that covers it runs, since this moment:
    // before the job opens the account's run (it connects first, and a job
    // of all accounts takes them in turn) its newest run is an older one.
    std::optional<IndexDate> backupJobSince{};
    bool backupJobOfAll = false;
    // Every destination it sends copies to is unavailable, or back but not
    // sent to yet: its newest copies are only on this computer.
    bool destinationsUnavailable = false;
    // Its server cannot be reached while this computer is online
    // (AccountIssue::serverIsTheProblem): the server is named, not the
    // connection.
    bool serverIsTheProblem = false;
};

struct AccountStatus {
    using State = AccountState;
    using Pill = AccountPill;

    State state;
    bool offline = false;
    std::optional<Instant> lastCopy;
    NextBackup next;
    std::optional<FirstCopy> firstCopy;
    std::vector<AccountIssue> issues;
    bool onlyOnThisMac = false;
    // Its copies wait on this computer for a destination that is not there
    // (AccountLive::destinationsUnavailable), or that its last upload there
    // did not reach in full: not up to date, not safe.
    bool copiesWaiting = false;

    using Live = AccountLive;

    AccountStatus() = default;
    // `scheduled`: scheduled backups run on this computer. `sinks`: the
    // dashboard's destinations, absent when the caller has none. `diskFull`:
    // the data volume is full. `health`: the stale-backup settings, absent to
    // leave that check out.
    AccountStatus(const AccountRecord &record, bool scheduled, Instant now, const Calendar &calendar,
                  const std::optional<std::vector<SinkRecord>> &sinks, bool diskFull,
                  const std::optional<HealthContext> &health, Live live = {});

    // The phase of a backup about to go on where it was cut short, and of
    // an account waiting for its turn in a backup of all accounts.
    static constexpr const char *resumePhase = "resume";
    static constexpr const char *queuedPhase = "queued";

    static State stateOf(const AccountRecord &record) { return AccountState::from(record); }

    bool isRunning() const { return state.is(State::Case::running); }
    bool isUploading() const { return state.is(State::Case::uploading); }
    // Some issue needs attention, or the last backup failed.
    bool needsAttention() const;
    // What the overall line, the overview and the tray count as needing the
    // person: attention, or copies waiting while no backup runs.
    bool countsAsAttention() const { return needsAttention() || (copiesWaiting && !state.isBusy()); }
    // The one-word label of the account (defined with the pill).
    Pill pill() const;
    // What the upload summaries read of this status.
    AccountUploadState uploadState() const;

    bool operator==(const AccountStatus &) const = default;
};

} // namespace tolm
