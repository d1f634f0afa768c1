// DestinationRouting: which destinations each account is mirrored to and
// back, and for every account the uploads in progress, read once per
// dashboard read inside its transaction. An index made before routing and
// run-sink rows existed reads as having none. Also the account's
// upload-failure streak.
#pragma once

#include "index/run_sink_record.h"

#include <cstdint>
#include <map>
#include <vector>

namespace tolm {

namespace indexsql { class Database; }

struct DestinationRouting {
    std::map<std::int64_t, std::vector<std::int64_t>> destinationsByAccount{};  // ascending ids
    std::map<std::int64_t, std::vector<std::int64_t>> accountsBySink{};         // ascending ids
    // Per destination of the account, its newest live upload there.
    std::map<std::int64_t, std::vector<RunSinkRecord>> liveByAccount{};
    // Per destination of the account, the upload to show now: the newest
    // run's, except that a live upload is never hidden by a later finished
    // one on the same destination.
    std::map<std::int64_t, std::vector<RunSinkRecord>> currentByAccount{};
    // Per destination of the account, its newest finished upload there
    // ("ok", "partial" or "failed"; backup and upload runs only): whether
    // the account's copies went up, and the destination's words when not.
    std::map<std::int64_t, std::vector<RunSinkRecord>> lastByAccount{};

    static DestinationRouting read(const indexsql::Database &db);

    bool operator==(const DestinationRouting &) const = default;
};

// The most uploads in a row, newest first, that ended "failed" or
// "partial" on any enabled destination of the account (backup and upload
// runs only; at most 16).
int uploadFailures(const indexsql::Database &db, std::int64_t account);

inline constexpr int kUploadFailureWindow = 16;

} // namespace tolm
