// The condensed forms of status for places without room for a whole
// AccountStatus: the account's pill, the state of one destination, one
// overall line for all accounts, the overview page's counts and dates, and
// whether a backup may be started now.
#pragma once

#include "bridge/engine_status.h"
#include "index/account_status.h"
#include "index/dashboard.h"
#include "services/calendar.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tolm {

struct AccountPill {
    enum class Case {
        needsAttention,  // blocking
        upToDate,
        firstBackup,
        running,
        withProblems,
        failed,
        paused,
        stopped,
        deleting,
        neverBackedUp,
        offline,
    };

    Case kind = Case::neverBackedUp;
    bool blocking = false;  // needsAttention only

    static AccountPill needsAttention(bool blocking) { return {Case::needsAttention, blocking}; }
    static AccountPill of(Case kind) { return {kind, false}; }

    bool operator==(const AccountPill &) const = default;
};

struct DestinationState {
    enum class Case { ok, unavailable, disabled, neverUploaded };

    Case kind = Case::neverUploaded;
    std::optional<Instant> since;       // unavailable
    std::optional<Instant> lastUpload;  // ok (always), unavailable (when known)

    // `downSince`: since when the destination is known to be unreachable.
    static DestinationState of(const SinkRecord &sink, std::optional<Instant> downSince);

    bool operator==(const DestinationState &) const = default;
};

struct OverallStatus {
    enum class Case { running, needsAttention, ok, noAccounts, neverBackedUp, offlineOnly };

    Case kind = Case::noAccounts;
    int accounts = 0;                 // running, needsAttention
    std::optional<Instant> lastCopy;  // ok (the earliest last copy)

    static OverallStatus of(const std::vector<AccountStatus> &statuses);

    bool operator==(const OverallStatus &) const = default;
};

struct OverviewSummary {
    enum class Kind { noAccounts, noneBackedUp, needsAttention, running, waitingForFirstBackup, allSafe };

    struct Entry {
        std::int64_t id = 0;
        AccountLifecycle lifecycle = AccountLifecycle::active;
        AccountStatus status;
    };

    Kind kind = Kind::noAccounts;
    int total = 0;                          // counted accounts: active or paused server accounts
    int safe = 0;                           // counted, complete first copy, no attention needed
    std::vector<std::int64_t> attention;    // counted accounts needing attention, in input order
    int running = 0;
    int paused = 0;
    std::optional<Instant> nextBackup;      // the earliest expected backup
    bool nextBackupDue = false;             // some backup is due now
    std::optional<Instant> oldestLastCopy;

    static OverviewSummary of(const std::vector<Entry> &entries);
    template <typename StatusOf>
    static OverviewSummary of(const std::vector<AccountRecord> &records, StatusOf statusOf)
    {
        std::vector<Entry> entries;
        entries.reserve(records.size());
        for (const AccountRecord &record : records)
            entries.push_back({record.id, record.lifecycle(), statusOf(record)});
        return of(entries);
    }

    bool operator==(const OverviewSummary &) const = default;
};

namespace BackupAvailability {
// The engine is busy, or one of its jobs runs.
bool engineBusy(bool busy, const std::vector<EngineStatus::Job> &jobs);
bool canBackUp(bool started, bool engineBusy, bool accountEnabled);
} // namespace BackupAvailability

} // namespace tolm
