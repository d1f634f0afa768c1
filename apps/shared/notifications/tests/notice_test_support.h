// Building backup results, incidents and instants for the notification
// tests, and printing notices readably when an expectation fails.
#pragma once

#include "notifications/notification_policy.h"

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tolm {

// GoogleTest finds this by the namespace of its argument, so it has to stay in tolm, beside
// TolmNotice, and not move into `test`.
inline void PrintTo(const TolmNotice &notice, std::ostream *out)
{
    // Indexed by the numeric value of the kind, so the names must stand in the order of
    // TolmNotice::Kind. A kind added there needs its name here, or the lookup reads past the end
    // of the array.
    static const char *const names[] = {"firstCopyFinished", "failingAccount", "diskFull", "destinationUnavailable",
                                        "noRecentBackup", "passwordRefused"};
    *out << names[static_cast<int>(notice.kind)] << "(account " << notice.accountID << ", sink " << notice.sinkID
         << ", failures " << notice.failures << ", since " << notice.since.time_since_epoch().count() << ", days "
         << notice.days << ", reason " << (notice.reason ? std::string(rawValue(*notice.reason)) : "none")
         << (notice.aside ? ", aside" : "") << ")";
}

namespace test {

inline constexpr std::int64_t kHour = 3600;
inline constexpr std::int64_t kDay = 86'400;

// 2026-01-01 00:00:00 UTC, and `seconds` after it.
inline Instant at(std::int64_t seconds = 0)
{
    // Negative offsets give earlier instants: at(-5 * kDay) is 432000 seconds before the new year,
    // at(kHour) one hour into it.
    return Instant{std::chrono::seconds{1'767'225'600 + seconds}};
}

using Statuses = std::vector<std::pair<std::int64_t, std::string>>;

// A backup job's result with these account statuses and sink statuses.
inline EngineStatus::Job::Result backupResult(const Statuses &accounts, const Statuses &sinks = {})
{
    EngineStatus::Job::Result result;
    // An empty list leaves the optional unset, so the result says nothing about accounts, which is
    // different from holding an empty list. The sinks below follow the same rule.
    if (!accounts.empty()) {
        result.accounts.emplace();
        for (const auto &[id, status] : accounts)
            result.accounts->push_back({id, std::nullopt, status, 0});
    }
    if (!sinks.empty()) {
        result.sinks.emplace();
        for (const auto &[id, status] : sinks)
            result.sinks->push_back({id, status, std::nullopt});
    }
    return result;
}

// `days` is taken as given and not worked out from `since`, so the caller keeps the two in step,
// as in incident(1, at(-4 * kDay), 4).
inline HealthIncident incident(std::int64_t account, Instant since, int days, bool announce = true,
                               std::optional<StaleReason> reason = std::nullopt)
{
    HealthIncident incident;
    incident.accountID = account;
    incident.since = since;
    incident.days = days;
    incident.reason = reason;
    incident.announce = announce;
    return incident;
}

} // namespace test
} // namespace tolm
