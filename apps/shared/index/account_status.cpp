// Putting an account's status together, with the disk-full and stale-backup
// issues inserted where they belong.
#include "index/account_status.h"

#include <algorithm>

namespace tolm {

AccountStatus::AccountStatus(const AccountRecord &record, bool scheduled, Instant now, const Calendar &calendar,
                             const std::optional<std::vector<SinkRecord>> &sinks, bool diskFull,
                             const std::optional<HealthContext> &health, bool stoppedOnFullDisk)
    : state(AccountState::from(record)),
      offline(record.isOffline()),
      lastCopy(record.lastCopy ? record.lastCopy->date() : std::nullopt),
      next(NextBackup::compute(record, scheduled, now, calendar)),
      firstCopy(FirstCopy::compute(record, now, calendar)),
      issues(AccountIssue::issues(record)),
      onlyOnThisMac(sinks ? record.onlyOnThisMac(*sinks) : false)
{
    // A run the full disk left open is over, though its row still reads
    // "running": the backup failed.
    if (stoppedOnFullDisk && !offline && state.is(State::Case::running))
        state = AccountState::of(State::Case::failed);
    const bool failedOrPartial = state.is(State::Case::partial) || state.is(State::Case::failed);
    if ((diskFull || stoppedOnFullDisk) && failedOrPartial && !offline)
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
