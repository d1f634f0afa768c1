// Stale-backup health checks: whether an account has gone too long without
// a successful backup, how many days it is overdue, the likely reason, and
// whether the user may be told now (HealthIncident). AwakeTracker keeps the
// owner's notion of how long the computer has been awake, so that sleep or
// a switched-off computer is not blamed for missed backups, and paces the
// checks to one every 15 minutes.
#pragma once

#include "index/account_issues.h"
#include "index/dashboard.h"
#include "services/calendar.h"
#include "services/calendar.h"
#include "services/stale_after_days.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tolm {

// What holds scheduled work back now (the run conditions' blocker).
enum class RunBlocker { onBattery, meteredNetwork };

struct HealthContext {
    int staleAfterDays = AccountHealth::defaultStaleAfterDays;
    bool backgroundOff = false;  // the background agent is not on
    std::optional<RunBlocker> blocker;
    bool operator==(const HealthContext &) const = default;
};

struct HealthIncident {
    enum class Kind { noRecentBackup };
    static constexpr std::string_view rawValue(Kind) { return "no_recent_backup"; }

    Kind kind = Kind::noRecentBackup;
    std::int64_t accountID = 0;
    Instant since;  // the last good backup, or the account's creation
    int days = 1;   // whole days since then
    std::optional<StaleReason> reason;
    bool announce = false;  // the user may be told now
    bool operator==(const HealthIncident &) const = default;
};

namespace AccountHealth {

inline constexpr std::int64_t awakeGrace = 7200;     // seconds awake before anything is announced
inline constexpr std::int64_t sleepGap = 300;        // a longer gap between ticks means the computer slept
inline constexpr std::int64_t dueGrace = 900;        // time the scheduler gets to start a due backup
inline constexpr std::int64_t checkInterval = 900;   // at most one check this often

// The schedule's nominal gap in seconds; none for a manual schedule.
std::optional<std::int64_t> period(const BackupSchedule &schedule);
// Seconds without a good backup after which an account is stale: the period
// plus a day, or the chosen days if longer; none when the checks are off
// (0 days or less) or the schedule is manual.
std::optional<std::int64_t> threshold(int staleAfterDays, const BackupSchedule &schedule);
// Active, not offline, not manual.
bool watches(const AccountRecord &record);
// The last good backup, else the account's creation.
std::optional<Instant> lastGood(const AccountRecord &record);
// Whole days since lastGood() when beyond the threshold; none otherwise.
std::optional<int> staleDays(const AccountRecord &record, int staleAfterDays, Instant now);
// The likely cause of a stale backup: a sign-in or password problem first,
// then the agent being off, then what holds scheduled work back.
std::optional<StaleReason> reason(const AccountRecord &record, const HealthContext &context);
// A scheduled backup became due within the last dueGrace seconds.
bool justDue(const AccountRecord &record, Instant now, const Calendar &calendar);
// One incident per stale account, in the accounts' order; `awakeSince` from
// the owner's AwakeTracker.
std::vector<HealthIncident> evaluate(const std::vector<AccountRecord> &accounts, const HealthContext &context,
                                     std::optional<Instant> awakeSince, Instant now, const Calendar &calendar);

} // namespace AccountHealth

// Owned by one periodic loop, which must tick more often than every
// sleepGap seconds.
struct AwakeTracker {
    std::optional<Instant> awakeSince;
    std::optional<Instant> lastTick;
    std::optional<Instant> lastCheck;

    void tick(Instant now);
    // True at most once per checkInterval (and at once after the clock went
    // back); records the check.
    bool shouldCheck(Instant now);

    bool operator==(const AwakeTracker &) const = default;
};

} // namespace tolm
