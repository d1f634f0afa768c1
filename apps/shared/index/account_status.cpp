// Putting an account's status together, with the disk-full and stale-backup
// issues inserted where they belong.
#include "index/account_status.h"

#include <algorithm>

namespace tolm {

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
      copiesWaiting(live.destinationsUnavailable && !offline && !onlyOnThisMac)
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
    // A full disk is named for the backup it stopped, and otherwise only
    // for a failure it can have caused: one whose cause is known (no
    // connection, a refused sign-in, the server's refusal) keeps that cause.
    const bool failedOrPartial = state.is(State::Case::partial) || state.is(State::Case::failed);
    const bool causeKnown = std::ranges::any_of(issues, &AccountIssue::hasCauseBeyondThisComputer);
    const bool diskAtFault = stoppedHere || ((live.stoppedOnFullDisk || diskFull) && !causeKnown);
    if (diskAtFault && failedOrPartial && !offline)
        issues.insert(issues.begin(), AccountIssue::of(AccountIssue::Type::diskFull));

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
