// The notification policy's two evaluations.
#include "notifications/notification_policy.h"

#include "index/disk_rule.h"
#include "index/next_backup.h"

#include <algorithm>
#include <map>

namespace tolm::NotificationPolicy {

namespace {

constexpr std::int64_t secondsBetween(Instant from, Instant to)
{
    return (to - from).count();
}

void endRunOfFailures(NotificationState &state, std::int64_t account)
{
    state.failures.erase(account);
    state.failuresNotified.erase(account);
}

bool holdsDiskFull(const std::vector<TolmNotice> &notices)
{
    return std::any_of(notices.begin(), notices.end(),
                       [](const TolmNotice &notice) { return notice.kind == TolmNotice::Kind::diskFull; });
}

using Account = EngineStatus::Job::Result::Account;

DiskRule::Outcome outcomeOf(const Account &account)
{
    if (account.status == "ok")
        return DiskRule::Outcome::ok;
    if (account.status == "partial")
        return DiskRule::Outcome::partial;
    if (account.status == "failed")
        return DiskRule::Outcome::failed;
    return DiskRule::Outcome::notBackingUp;
}

DiskRule::Cause causeOf(const Account &account)
{
    if (!account.error)
        return DiskRule::Cause::thisComputer;
    const TolmError error = account.error->error();
    if (error.isDiskFull())
        return DiskRule::Cause::fullDisk;
    return error.code() == TolmError::Code::storage ? DiskRule::Cause::thisComputer : DiskRule::Cause::elsewhere;
}

// The server refused the account's password at this backup.
bool passwordRefused(const Account &account)
{
    return account.status == "failed" && account.error && account.error->reason
        && NextBackup::isRefusedLogin(*account.error->reason);
}

// Once while the disk stays full, for the first account of the spell:
// beside the cause of its backup, or beside a backup that ended well, as
// the next backup stops on it.
void diskBeside(std::int64_t account, NotificationState &state, std::vector<TolmNotice> &notices)
{
    if (state.diskFullNotified.insert(account).second && !holdsDiskFull(notices))
        notices.push_back(TolmNotice::diskFull(account, true));
}

void accountFailed(std::int64_t account, NotificationState &state, Instant now, bool diskFull,
                   std::vector<TolmNotice> &notices)
{
    const int failures = (state.failures.contains(account) ? state.failures[account] : 0) + 1;
    state.failures[account] = failures;
    if (!diskFull && failures < failuresBeforeNotice)
        return;
    // One notice per run of failures: a disk-full notice early in the run
    // also stands in for the failing notice.
    if (!state.failuresNotified.insert(account).second)
        return;
    state.failuresNotifiedAt[account] = now;
    if (!diskFull)
        notices.push_back(TolmNotice::failingAccount(account, failures));
    else if (!holdsDiskFull(notices))
        notices.push_back(TolmNotice::diskFull(account));
}

void sinkFailed(std::int64_t sink, NotificationState &state, Instant now, std::vector<TolmNotice> &notices)
{
    const auto known = state.sinkDownSince.find(sink);
    const Instant since = known == state.sinkDownSince.end() ? now : known->second;
    state.sinkDownSince[sink] = since;
    if (secondsBetween(since, now) > destinationGrace && state.sinkNotified.insert(sink).second)
        notices.push_back(TolmNotice::destinationUnavailable(sink, since));
}

// Whether the stale notice of `account` may go out now; counts a reminder
// when it may.
bool staleNoticeAllowed(std::int64_t account, NotificationState &state, Instant now)
{
    const auto failureNotice = state.failuresNotifiedAt.find(account);
    if (failureNotice != state.failuresNotifiedAt.end() && failureNotice->second <= now
        && secondsBetween(failureNotice->second, now) < afterFailureNotice)
        return false;

    const auto last = state.staleNotifiedAt.find(account);
    if (last == state.staleNotifiedAt.end())
        return true;  // the first notice of this stale period
    const int count = state.staleReminders.contains(account) ? state.staleReminders[account] : 0;
    if (count >= staleReminders || last->second > now || secondsBetween(last->second, now) < staleReminderInterval)
        return false;
    state.staleReminders[account] = count + 1;
    return true;
}

} // namespace

std::vector<TolmNotice> evaluate(const EngineStatus::Job::Result &result, NotificationState &state, Instant now,
                                 bool diskFull)
{
    std::vector<TolmNotice> notices;
    if (!diskFull)
        state.diskFullNotified.clear();
    if (result.accounts) {
        for (const auto &account : *result.accounts) {
            const std::int64_t id = account.accountId;
            const DiskRule::Told disk = DiskRule::told(diskFull, outcomeOf(account), causeOf(account));
            // Once per refusal: the next backup of the account comes with a
            // new password (refused accounts wait for one).
            if (!passwordRefused(account))
                state.passwordRefused.erase(id);
            else if (state.passwordRefused.insert(id).second)
                notices.push_back(TolmNotice::passwordRefused(id));
            if (account.status == "ok") {
                if (state.firstCopyDone.insert(id).second)
                    notices.push_back(TolmNotice::firstCopyFinished(id));
                endRunOfFailures(state, id);
            } else if (account.status == "failed") {
                accountFailed(id, state, now, disk == DiskRule::Told::asTheCause, notices);
            } else {
                endRunOfFailures(state, id);
            }
            if (disk == DiskRule::Told::asTheCause)
                state.diskFullNotified.insert(id);
            else if (disk == DiskRule::Told::beside)
                diskBeside(id, state, notices);
        }
    }
    if (result.sinks) {
        for (const auto &sink : *result.sinks) {
            if (sink.status == "failed") {
                sinkFailed(sink.sinkId, state, now, notices);
            } else {
                state.sinkDownSince.erase(sink.sinkId);
                state.sinkNotified.erase(sink.sinkId);
            }
        }
    }
    return notices;
}

std::vector<TolmNotice> evaluate(const std::vector<HealthIncident> &health, NotificationState &state, Instant now)
{
    // The first incident of an account counts; a std::map keeps them sorted
    // by account id.
    std::map<std::int64_t, const HealthIncident *> byAccount;
    for (const HealthIncident &incident : health)
        byAccount.emplace(incident.accountID, &incident);

    // An account no longer stale starts its next stale period afresh.
    std::erase_if(state.staleNotifiedAt, [&](const auto &entry) { return !byAccount.contains(entry.first); });
    std::erase_if(state.staleReminders, [&](const auto &entry) { return !byAccount.contains(entry.first); });

    std::vector<TolmNotice> notices;
    for (const auto &[account, incident] : byAccount) {
        if (!incident->announce)
            continue;
        const auto last = state.staleNotifiedAt.find(account);
        if (last != state.staleNotifiedAt.end() && incident->since > last->second) {
            state.staleNotifiedAt.erase(last);
            state.staleReminders.erase(account);
        }
        if (!staleNoticeAllowed(account, state, now))
            continue;
        state.staleNotifiedAt[account] = now;
        notices.push_back(TolmNotice::noRecentBackup(account, incident->days, incident->reason));
    }
    return notices;
}

} // namespace tolm::NotificationPolicy
