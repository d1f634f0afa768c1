// NotificationState: what the notification policy has already announced
// (first copies, runs of failures, destination outages, stale-backup
// notices and their reminders), kept in the shared settings so that the
// application and the agent share one memory and nothing is announced twice.
//
// Stored form: one JSON object with the keys firstCopyDone, failures,
// failuresNotified, sinkDownSince, sinkNotified, failuresNotifiedAt,
// staleNotifiedAt, staleReminders, diskFullNotified and passwordRefused,
// all always written. A set is an array
// of ids; a map keyed by id is a flat array alternating key and value
// ([id, value, id, value, ...]); a date is a number of seconds since
// 2001-01-01 00:00:00 UTC. Each key is read on its own: one that is missing
// or does not read leaves only that field empty.
#pragma once

#include "services/calendar.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tolm {

class TolmSettings;

struct NotificationState {
    std::set<std::int64_t> firstCopyDone;                 // accounts whose first backup was announced
    std::map<std::int64_t, int> failures;                 // account → failed backups in a row
    std::set<std::int64_t> failuresNotified;              // accounts told about the current run of failures
    std::map<std::int64_t, Instant> sinkDownSince;        // destination → start of its current outage
    std::set<std::int64_t> sinkNotified;                  // destinations announced in the current outage
    std::map<std::int64_t, Instant> failuresNotifiedAt;   // account → last failing or disk-full notice
    std::map<std::int64_t, Instant> staleNotifiedAt;      // account → last no-recent-backup notice
    std::map<std::int64_t, int> staleReminders;           // account → reminders in the current stale period
    std::set<std::int64_t> diskFullNotified;              // accounts told of the full disk while it stays full
    std::set<std::int64_t> passwordRefused;               // accounts told of the refusal of their password

    std::string toJson() const;
    // Anything that is not a JSON object gives the empty state.
    static NotificationState fromJson(std::string_view text);

    // The state kept in `settings`; the empty state when nothing readable is
    // stored (bad data stay stored until the next store()).
    static NotificationState load(const TolmSettings &settings);
    void store(TolmSettings &settings) const;

    bool operator==(const NotificationState &) const = default;
};

} // namespace tolm
