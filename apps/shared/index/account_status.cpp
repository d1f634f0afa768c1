// Putting an account's status together, with the disk-full and stale-backup
// issues inserted where they belong.
#include "index/account_status.h"

#include "index/disk_rule.h"

#include <algorithm>

namespace tolm {

namespace {

DiskRule::Outcome diskOutcome(const AccountState &state, bool offline)
{
    using Case = AccountState::Case;
    if (offline)
        return DiskRule::Outcome::notBackingUp;
    switch (state.kind) {
    case Case::ok: return DiskRule::Outcome::ok;
    case Case::partial: return DiskRule::Outcome::partial;
    case Case::failed: return DiskRule::Outcome::failed;
    case Case::neverBackedUp: return DiskRule::Outcome::neverRun;
    default: return DiskRule::Outcome::notBackingUp;
    }
}

// The full disk stopped the run of this account (`stoppedHere`); otherwise
// a failure whose cause is known (no connection, a refused sign-in, the
// server's refusal) keeps it, also while the engine's last job stopped on a
// full disk (`jobStoppedOnFullDisk`).
DiskRule::Cause diskCause(const AccountRecord &record, const std::vector<AccountIssue> &issues, bool stoppedHere,
                          bool jobStoppedOnFullDisk)
{
    // The engine's own record of a run it stopped on the full disk.
    const bool recorded = std::ranges::any_of(record.errors, [](const ErrorRecord &error) {
        return error.kind == AccountIssue::Kind::diskFull && !error.folderID;
    });
    if (stoppedHere || recorded)
        return DiskRule::Cause::fullDisk;
    if (std::ranges::any_of(issues, &AccountIssue::hasCauseBeyondThisComputer))
        return DiskRule::Cause::elsewhere;
    return jobStoppedOnFullDisk ? DiskRule::Cause::fullDisk : DiskRule::Cause::thisComputer;
}

} // namespace

AccountStatus::AccountStatus(const AccountRecord &record, bool scheduled, Instant now, const Calendar &calendar,
                             const std::optional<std::vector<SinkRecord>> &sinks, bool diskFull,
                             const std::optional<HealthContext> &health, Live live)
    : state(AccountState::from(record)),
      offline(record.isOffline()),
      lastCopy(record.lastCopy ? record.lastCopy->date() : std::nullopt),
      next(NextBackup::compute(record, scheduled, now, calendar)),
      firstCopy(FirstCopy::compute(record, now, calendar)),
      issues(AccountIssue::issues(record)),
      onlyOnThisMac(sinks ? record.onlyOnThisMac(*sinks) : false),
      copiesWaiting((live.destinationsUnavailable || (sinks && record.copiesLeftOut(*sinks))) && !offline
                    && !onlyOnThisMac)
{
    // A run the full disk left open is over, though its row still reads
    // "running": the backup failed. So did the backup of an account whose
    // run the full disk kept from opening (its newest run is older than the
    // stopped job), whatever that older run said.
    bool stoppedHere = false;
    if (live.stoppedOnFullDisk && !offline) {
        const auto started = record.lastRun ? record.lastRun->started() : std::nullopt;
        const auto since = live.fullDiskStopSince;
        const bool olderRun = since && (!record.lastRun || (started && *started < *since));
        const bool noRunOpened = olderRun && record.lifecycle() == AccountLifecycle::active && !state.isBusy();
        stoppedHere = state.is(State::Case::running) || noRunOpened;
        if (stoppedHere)
            state = AccountState::of(State::Case::failed);
    }
    // A backup cut short that goes on now: its closed run is no failure yet.
    if (live.resuming && !offline && state.is(State::Case::failed) && !live.stoppedOnFullDisk)
        state = AccountState::running(resumePhase, 0, std::nullopt);
    // A backup job covers it and has not opened its run yet: it is backing
    // up (connecting, or waiting its turn), not resting on its last run.
    if (live.backupJobSince && !offline && record.lifecycle() == AccountLifecycle::active && !state.isBusy()) {
        const auto started = record.lastRun ? record.lastRun->started() : std::nullopt;
        // Runs are dated to the second: one begun in the job's own second
        // may be the run cut short just before it (a resumption within
        // the second); the job is what goes on now.
        if (!started || *started <= *live.backupJobSince)
            state = AccountState::running(live.backupJobOfAll ? queuedPhase : "connect", 0, std::nullopt);
    }
    if (live.serverIsTheProblem)
        for (AccountIssue &issue : issues)
            if (issue.type == AccountIssue::Type::offline)
                issue.server = record.host;
    const DiskRule::Told disk =
        DiskRule::told(diskFull, diskOutcome(state, offline), diskCause(record, issues, stoppedHere, live.stoppedOnFullDisk));
    if (disk == DiskRule::Told::asTheCause) {
        issues.insert(issues.begin(), AccountIssue::diskFull(false));
    } else if (disk == DiskRule::Told::beside) {
        // After the backup's own issues, which keep the lead (a server's
        // partial refusal is told first, though it needs no action).
        issues.push_back(AccountIssue::diskFull(true));
    }

    if (health && !state.isBusy()) {
        if (const auto days = AccountHealth::staleDays(record, health->staleAfterDays, now)) {
            // At the end of the leading group of issues that need attention.
            const auto place = std::ranges::find_if(issues, [](const AccountIssue &issue) {
                return !issue.needsAttention();
            });
            issues.insert(place, AccountIssue::noRecentBackup(*days, AccountHealth::reason(record, *health)));
        }
    }
}

bool AccountStatus::needsAttention() const
{
    return state.is(State::Case::failed)
        || std::ranges::any_of(issues, [](const AccountIssue &issue) { return issue.needsAttention(); });
}

} // namespace tolm
