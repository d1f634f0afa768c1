// The staleness rules, the incidents of one check, and the awake clock.
#include "index/stale_backup_health.h"

#include "index/account_state.h"
#include "index/next_backup.h"

#include <algorithm>

namespace tolm {

namespace AccountHealth {

namespace {

// Works out which accounts have gone too long without a good backup and whether the user may hear
// of it now. evaluate() sets the time since lastGood() against threshold(), which builds on
// period(), and takes the likely cause from reason(). These functions keep no state and get the
// time as an argument. AwakeTracker holds the state between rounds: tick() has to run regularly so
// that the awakeSince handed to evaluate() is current, and shouldCheck() paces the checks.
constexpr std::int64_t kDay = 86400;

// Negative when `from` lies after `to`, as when the clock was set back. Callers then see a fresh
// backup, or a computer that has only just woken.
std::int64_t secondsBetween(Instant from, Instant to)
{
    return (to - from).count();
}

bool hasIssue(const std::vector<AccountIssue> &issues, AccountIssue::Type type)
{
    return std::ranges::any_of(issues, [type](const AccountIssue &issue) { return issue.type == type; });
}

} // namespace

std::optional<std::int64_t> period(const BackupSchedule &schedule)
{
    return std::visit(
        [](const auto &value) -> std::optional<std::int64_t> {
            using T = std::decay_t<decltype(value)>;
            // Zero or negative minutes count as one, so the shortest period is 60 seconds. Monthly
            // takes the longest month, so that an on-time backup after 31 days is still within its
            // period.
            if constexpr (std::is_same_v<T, BackupSchedule::Interval>)
                return std::int64_t{std::max(value.minutes, 1)} * 60;
            else if constexpr (std::is_same_v<T, BackupSchedule::Daily>)
                return kDay;
            else if constexpr (std::is_same_v<T, BackupSchedule::Weekly>)
                return 7 * kDay;
            else if constexpr (std::is_same_v<T, BackupSchedule::Monthly>)
                return 31 * kDay;
            else
                return std::nullopt;
        },
        schedule.value());
}

std::optional<std::int64_t> threshold(int staleAfterDays, const BackupSchedule &schedule)
{
    if (staleAfterDays <= 0)
        return std::nullopt;
    const auto gap = period(schedule);
    if (!gap)
        return std::nullopt;
    // With 3 days chosen, a daily schedule gives max(2, 3) = 3 days and a weekly one max(8, 3) = 8
    // days. Without the first operand the weekly account would turn stale between two punctual
    // backups.
    return std::max(*gap + kDay, std::int64_t{staleAfterDays} * kDay);
}

bool watches(const AccountRecord &record)
{
    return record.lifecycle() == AccountLifecycle::active && !record.isOffline() && !record.schedule.isManual();
}

std::optional<Instant> lastGood(const AccountRecord &record)
{
    // The fallback lets an account that was never backed up grow stale too. With neither time
    // known, callers treat it as not stale.
    return record.lastGoodBackup ? record.lastGoodBackup : record.createdAt;
}

std::optional<int> staleDays(const AccountRecord &record, int staleAfterDays, Instant now)
{
    if (!watches(record))
        return std::nullopt;
    const auto last = lastGood(record);
    const auto limit = threshold(staleAfterDays, record.schedule);
    if (!last || !limit)
        return std::nullopt;
    const std::int64_t elapsed = secondsBetween(*last, now);
    if (elapsed <= *limit)
        return std::nullopt;
    // The division drops the part day, so 8.9 days give 8. threshold() is always above one day, so
    // the result is at least 1.
    return static_cast<int>(elapsed / kDay);
}

std::optional<StaleReason> reason(const AccountRecord &record, const HealthContext &context)
{
    const auto issues = AccountIssue::issues(record);
    if (hasIssue(issues, AccountIssue::Type::signInAgain))
        return StaleReason::needsSignIn;
    if (hasIssue(issues, AccountIssue::Type::wrongPassword) || hasIssue(issues, AccountIssue::Type::gmailAppPasswordNeeded))
        return StaleReason::needsPassword;
    if (context.backgroundOff)
        return StaleReason::backgroundOff;
    // A stale account may have no known cause; evaluate() still reports it, with an empty reason.
    if (!context.blocker)
        return std::nullopt;
    // Any blocker but onBattery ends up as meteredNetwork, so a new RunBlocker value needs its own
    // branch here.
    return *context.blocker == RunBlocker::onBattery ? StaleReason::waitingForPower : StaleReason::meteredNetwork;
}

bool justDue(const AccountRecord &record, Instant now, const Calendar &calendar)
{
    // Looks for the next backup as seen 900 seconds ago. At 10:10 the question is put as of 09:55,
    // so a backup due at 10:00 counts as just due.
    const NextBackup next =
        NextBackup::compute(record, true, now - std::chrono::seconds{dueGrace}, calendar);
    return next.kind == NextBackup::Case::at && *next.date <= now;
}

std::vector<HealthIncident> evaluate(const std::vector<AccountRecord> &accounts, const HealthContext &context,
                                     std::optional<Instant> awakeSince, Instant now, const Calendar &calendar)
{
    // Right after waking (or starting) missed backups are the sleep's doing.
    const bool drowsy = !awakeSince || secondsBetween(*awakeSince, now) < awakeGrace;
    std::vector<HealthIncident> incidents;
    for (const AccountRecord &account : accounts) {
        // The account tests are those of watches() written out; a change to which accounts are
        // watched has to be made in both places.
        if (account.deleteStartedAt || account.stoppedAt || !account.enabled || account.isOffline()
            || account.schedule.isManual() || context.staleAfterDays <= 0)
            continue;
        const auto last = lastGood(account);
        const auto limit = threshold(context.staleAfterDays, account.schedule);
        if (!last || !limit)
            continue;
        const std::int64_t elapsed = secondsBetween(*last, now);
        if (elapsed <= *limit)
            continue;

        // Being busy, drowsy or just due only withholds the announcement. The incident is still
        // returned with its days and reason.
        const bool busy = AccountState::from(account).isBusy();
        const bool announce = !busy && !drowsy && !justDue(account, now, calendar);
        incidents.push_back(HealthIncident{HealthIncident::Kind::noRecentBackup, account.id, *last,
                                           static_cast<int>(elapsed / kDay), reason(account, context), announce});
    }
    return incidents;
}

} // namespace AccountHealth

void AwakeTracker::tick(Instant now)
{
    // After a tick at 1000, one at 1300 continues the waking time and one at 1301 restarts it. A
    // clock that went back also restarts it, since the time awake can no longer be measured.
    const bool gap = lastTick
        && ((now - *lastTick).count() > AccountHealth::sleepGap || now < *lastTick);
    if (gap || !awakeSince)
        awakeSince = now;
    lastTick = now;
}

bool AwakeTracker::shouldCheck(Instant now)
{
    // Without the `now >= *lastCheck` test, a clock set back from 5000 to 4000 would give -1000,
    // which is below the interval, and block checks until the clock caught up.
    if (lastCheck && now >= *lastCheck && (now - *lastCheck).count() < AccountHealth::checkInterval)
        return false;
    // Only a granted check is recorded, so refused calls do not push the next one further away.
    lastCheck = now;
    return true;
}

} // namespace tolm
