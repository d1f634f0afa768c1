// The dashboard: every account and destination with all the status logic
// derives from, read by TolmIndex::dashboard() in one read transaction so
// that a snapshot is one consistent state of the index. Plain values; the
// equality of snapshots lets observers skip unchanged reads.
#pragma once

#include "bridge/backup_schedule.h"
#include "index/index_date.h"
#include "index/run_sink_record.h"
#include "index/run_summary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

enum class AccountLifecycle { active, paused, stopped, deleting };

// An errors row about the whole account or one of its folders.
struct ErrorRecord {
    std::string kind{};    // "connect", "interrupted", "quota", "folder", ...
    std::string detail{};  // never message content, subjects or addresses
    int attempts = 0;
    std::optional<std::int64_t> folderID{};
    std::optional<IndexDate> lastAt{};

    bool operator==(const ErrorRecord &) const = default;
};

// A message the backup left out because the server gives its size beyond
// what Tolm takes (an errors row of kind "too_large" holding the size).
struct TooLargeRecord {
    std::string folder{};
    std::int64_t bytes = 0;

    bool operator==(const TooLargeRecord &) const = default;
};

struct SinkRecord {
    std::int64_t id = 0;
    std::string kind{};
    std::string label{};
    bool enabled = false;
    std::optional<std::string> path{};  // a local destination's folder
    std::optional<IndexDate> lastUpload{};
    int objects = 0;
    std::vector<std::int64_t> accountIDs{};  // routed accounts, ascending
    bool encrypted = false;

    bool operator==(const SinkRecord &) const = default;
};

struct AccountRecord {
    std::int64_t id = 0;
    std::string label{};
    std::string provider{};  // "mbox" for an offline account made by an import
    std::string authKind{};
    std::string username{};
    std::string host{};      // the mail server (empty for an offline account)
    bool enabled = false;
    BackupSchedule schedule = BackupSchedule::interval(360);
    int messages = 0;
    std::int64_t bytes = 0;
    std::int64_t bytesDownloaded = 0;  // backup and import runs
    int messagesDownloaded = 0;
    int deletedOnServer = 0;
    std::optional<RunSummary> lastRun{};      // newest backup or import run
    std::optional<RunSummary> lastCopy{};     // ... that ended "ok", "partial" or "stopped"
    std::optional<RunSummary> lastSettled{};  // ... that ended "ok", "partial" or "failed"
    std::optional<IndexDate> firstRunStarted{};
    bool hasCompleteCopy = false;
    std::optional<ProgressSummary> progress{};
    std::vector<ErrorRecord> errors{};
    int quarantined = 0;
    int retrying = 0;
    std::vector<TooLargeRecord> tooLarge{};  // largest first
    std::optional<std::int64_t> pendingDownload{};
    std::optional<IndexDate> stoppedAt{};
    std::optional<IndexDate> deleteStartedAt{};
    std::optional<std::string> slug{};
    std::vector<std::int64_t> destinationIDs{};  // ascending
    std::vector<RunSinkRecord> liveUploads{};
    std::vector<RunSinkRecord> currentUploads{};
    // Per destination, its newest finished upload (DestinationRouting).
    std::vector<RunSinkRecord> lastUploads{};
    std::optional<IndexDate> lastGoodBackup{};  // newest "ok"/"partial" backup (imports excluded)
    std::optional<IndexDate> createdAt{};
    int uploadFailures = 0;

    static constexpr std::string_view offlineProvider = "mbox";

    AccountLifecycle lifecycle() const;
    bool isOffline() const { return provider == offlineProvider; }
    // The routed destinations that `sinks` lists as enabled, in routing order.
    std::vector<std::int64_t> effectiveDestinationIDs(const std::vector<SinkRecord> &sinks) const;
    // The mail lies on this computer and on no enabled destination (never
    // for an account being deleted).
    bool onlyOnThisMac(const std::vector<SinkRecord> &sinks) const;
    // Its newest finished upload to an enabled destination of `sinks` that
    // it is routed to, and that left copies out ("failed" or "partial"):
    // the newest such upload, if any (none while its backup is deleted).
    std::optional<RunSinkRecord> copiesLeftOut(const std::vector<SinkRecord> &sinks) const;

    bool operator==(const AccountRecord &) const = default;
};

struct DashboardSnapshot {
    std::vector<AccountRecord> accounts{};  // ascending id
    std::vector<SinkRecord> sinks{};        // ascending id

    bool operator==(const DashboardSnapshot &) const = default;
};

// A schema_meta "pending_download:" value: a decimal integer with an
// optional sign, nothing else.
std::optional<std::int64_t> parsePendingDownload(const std::optional<std::string> &value);

} // namespace tolm
