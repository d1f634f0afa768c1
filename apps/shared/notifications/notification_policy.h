// NotificationPolicy: which notices are due after a finished backup job or
// a stale-backup health check. Pure: the caller loads the NotificationState,
// lets the policy update it in place, stores it again (also when no notice
// results, because the state changes even then) and posts the notices.
//
// Each condition is announced once per occurrence: an account's first
// complete backup; a run of failed backups (after three, or at once when the
// disk is full, at most one disk-full notice per job); a full disk beside a
// backup's own cause or a backup that ended well (once while it stays full,
// by the rule the window's issues follow); a password the server refused
// (once per refusal); a destination failing
// for more than 48 hours; an account without a recent backup, with at most
// three reminders at least seven days apart and none within a day of a
// failure notice for that account. Callable from any thread.
#pragma once

#include "bridge/engine_status.h"
#include "index/stale_backup_health.h"
#include "notifications/notification_state.h"
#include "notifications/tolm_notice.h"

#include <cstdint>
#include <vector>

namespace tolm::NotificationPolicy {

inline constexpr int failuresBeforeNotice = 3;                // failed backups in a row before a failing notice
inline constexpr std::int64_t destinationGrace = 172'800;      // seconds a destination must fail beyond
inline constexpr std::int64_t staleReminderInterval = 604'800; // seconds between two stale notices of an account
inline constexpr int staleReminders = 3;                       // reminders after the first stale notice
inline constexpr std::int64_t afterFailureNotice = 86'400;     // seconds without stale notices after a failure notice

// One finished backup job: the account notices in the order of the result's
// accounts, then the destination notices in the order of its sinks.
// `diskFull`: the volume holding the archive is nearly full; it names the
// cause of an account's failure only when the disk may have caused it, and
// is told beside any other cause (DiskRule).
std::vector<TolmNotice> evaluate(const EngineStatus::Job::Result &result, NotificationState &state, Instant now,
                                 bool diskFull);

// One health check (all its incidents, announced or not): no-recent-backup
// notices sorted by account id.
std::vector<TolmNotice> evaluate(const std::vector<HealthIncident> &health, NotificationState &state, Instant now);

} // namespace tolm::NotificationPolicy
