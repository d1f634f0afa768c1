// AccountStatisticsKey: when an account's statistics are worth reading
// again. Built from the account's dashboard record and the destination
// records, it changes exactly when something the statistics show may have
// changed (message count, last run and its status or end, lifecycle, a
// destination's object count or last upload, the live upload rows) and
// stays equal for everything else (labels, byte counts, progress rows).
// A caller keeps the last key and refreshes when a new one differs.
//
// A plain value; any thread.
#pragma once

#include "index/dashboard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

struct AccountStatisticsKey {
    struct Upload {
        std::int64_t sink = 0;
        int objects = 0;
        std::optional<IndexDate> lastUpload{};

        bool operator==(const Upload &) const = default;
    };

    std::int64_t id = 0;
    int messages = 0;
    std::optional<std::int64_t> lastRun{};
    std::optional<std::string> lastRunStatus{};
    std::optional<std::string> lastRunFinishedAt{};
    std::string lifecycle{};  // "active", "paused", "stopped", "deleting"
    std::vector<Upload> uploads{};  // one per destination record, in the order given
    std::vector<std::string> live{};  // "<run id>:<destination id>:<status>" per live upload row

    AccountStatisticsKey() = default;
    AccountStatisticsKey(const AccountRecord &account, const std::vector<SinkRecord> &sinks);

    bool operator==(const AccountStatisticsKey &) const = default;
};

// The case name of a lifecycle.
std::string_view lifecycleName(AccountLifecycle lifecycle);

} // namespace tolm

template <>
struct std::hash<tolm::AccountStatisticsKey> {
    std::size_t operator()(const tolm::AccountStatisticsKey &key) const noexcept;
};
