// The statistics change key of one account.
#include "index/account_statistics_key.h"

#include <functional>

namespace tolm {

// The key stores and hashes this text, so two lifecycles sharing a name would make a switch
// between them invisible to a comparison of keys.
std::string_view lifecycleName(AccountLifecycle lifecycle)
{
    switch (lifecycle) {
    case AccountLifecycle::active: return "active";
    case AccountLifecycle::paused: return "paused";
    case AccountLifecycle::stopped: return "stopped";
    case AccountLifecycle::deleting: return "deleting";
    }
    // Reached only by a value outside the four cases.
    return "active";
}

// Without a last run, all three run fields stay empty. Destinations keep the order given, so the
// same records in another order make an unequal key.
AccountStatisticsKey::AccountStatisticsKey(const AccountRecord &account, const std::vector<SinkRecord> &sinks)
    : id(account.id)
    , messages(account.messages)
    , lastRun(account.lastRun ? std::optional(account.lastRun->id) : std::nullopt)
    , lastRunStatus(account.lastRun ? std::optional(account.lastRun->status) : std::nullopt)
    , lastRunFinishedAt(account.lastRun ? account.lastRun->finishedAt : std::nullopt)
    , lifecycle(lifecycleName(account.lifecycle()))
{
    uploads.reserve(sinks.size());
    for (const SinkRecord &sink : sinks)
        uploads.push_back(Upload{sink.id, sink.objects, sink.lastUpload});
    // Run 12, destination 3 and status "ok" give "12:3:ok".
    live.reserve(account.liveUploads.size());
    for (const RunSinkRecord &row : account.liveUploads)
        live.push_back(std::to_string(row.runID) + ":" + std::to_string(row.sinkID) + ":" + row.status);
}

} // namespace tolm

// Equal keys must hash equally, so this may mix in only what operator== compares.
std::size_t std::hash<tolm::AccountStatisticsKey>::operator()(const tolm::AccountStatisticsKey &key) const noexcept
{
    std::size_t seed = 0;
    // Folding in the shifted seed makes the result depend on order; plain XOR would cancel two
    // equal values.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    // Absent mixes 0 and present the hash plus 1, which keeps a value hashing to 0 apart from no
    // value.
    auto optional = [&](const auto &value, auto hashOf) { mix(value ? hashOf(*value) + 1 : 0); };
    mix(std::hash<std::int64_t>{}(key.id));
    mix(std::hash<int>{}(key.messages));
    optional(key.lastRun, std::hash<std::int64_t>{});
    optional(key.lastRunStatus, std::hash<std::string>{});
    optional(key.lastRunFinishedAt, std::hash<std::string>{});
    mix(std::hash<std::string>{}(key.lifecycle));
    for (const auto &upload : key.uploads) {
        mix(std::hash<std::int64_t>{}(upload.sink));
        mix(std::hash<int>{}(upload.objects));
        optional(upload.lastUpload, [](tolm::IndexDate date) { return std::hash<std::int64_t>{}(date.time_since_epoch().count()); });
    }
    for (const auto &row : key.live)
        mix(std::hash<std::string>{}(row));
    return seed;
}
