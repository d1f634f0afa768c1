// The notification policy's two evaluations.
#include "notifications/notification_policy.h"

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
    if (result.accounts) {
        for (const auto &account : *result.accounts) {
            const std::int64_t id = account.accountId;
            if (account.status == "ok") {
                if (state.firstCopyDone.insert(id).second)
                    notices.push_back(TolmNotice::firstCopyFinished(id));
                endRunOfFailures(state, id);
            } else if (account.status == "failed") {
                // A full disk is named only for a failure it can have
                // caused; a failed connection or sign-in keeps its cause.
                accountFailed(id, state, now, diskFull && account.mayHaveFailedOnTheDisk(), notices);
            } else {
                endRunOfFailures(state, id);
            }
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
