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
#include <string>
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
        copiesWaiting,  // backed up, but its destinations are unavailable
    };

    Case kind = Case::neverBackedUp;
    bool blocking = false;  // needsAttention only

    static AccountPill needsAttention(bool blocking) { return {Case::needsAttention, blocking}; }
    static AccountPill of(Case kind) { return {kind, false}; }

    bool operator==(const AccountPill &) const = default;
};

struct DestinationState {
    // Beyond the four of a destination at rest: `uploading` while a backup
    // sends it files (files done and total summed over its live uploads),
    // `behind` for a folder that is there again after it was found
    // unavailable, whose copies go up with the next backup, and
    // `copiesMissing` when the last upload of one of its accounts there
    // failed or left files out.
    enum class Case { ok, unavailable, disabled, neverUploaded, uploading, behind, copiesMissing };

    Case kind = Case::neverUploaded;
    std::optional<Instant> since;       // unavailable
    std::optional<Instant> lastUpload;  // ok (always), unavailable, behind and copiesMissing (when known)
    std::int64_t filesDone = 0;         // uploading
    std::int64_t filesTotal = 0;        // uploading
    // unavailable and copiesMissing: the destination's own words for why
    // its last upload failed, when it gave any.
    std::optional<std::string> reason{};

    // What the application knows of a destination besides its record.
    struct Facts {
        // Since when uploads to it have failed (the notification state).
        std::optional<Instant> downSince;
        // Its uploads of the accounts' newest runs (the dashboard's live and
        // current uploads).
        std::vector<RunSinkRecord> uploads;
        // A folder destination's folder was looked at: whether it is there
        // with its marker, and since when it has not been.
        std::optional<bool> reachable;
        std::optional<Instant> missingSince;
        // The newest finished upload there of each account routed to it.
        std::vector<RunSinkRecord> lastUploads{};
    };

    // `downSince`: since when the destination is known to be unreachable.
    static DestinationState of(const SinkRecord &sink, std::optional<Instant> downSince);
    static DestinationState of(const SinkRecord &sink, const Facts &facts);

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
    int waitingForPassword = 0;             // counted accounts no schedule retries until a new password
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
