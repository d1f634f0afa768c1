// The values of the dashboard read that the account status rules work from:
// one account with its runs, progress, errors and uploads, one destination,
// and the index's timestamp rule. Only the fields the rules read are here;
// they carry the same names as the dashboard records.
#pragma once

#include "bridge/backup_schedule.h"
#include "services/calendar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

// An index timestamp ("2025-03-09T07:00:00Z", or with a numeric offset) as an
// instant; text that does not have that form gives no instant.
std::optional<Instant> rfc3339(std::optional<std::string_view> text);

// One runs row; the times stay text as stored.
struct RunSummary {
    std::int64_t id = 0;
    std::string kind = "backup";
    std::string status;
    std::string startedAt;
    std::optional<std::string> finishedAt;
    int newMessages = 0;
    std::int64_t bytesDown = 0;
    std::int64_t bytesUp = 0;

    // The finish time, or the start time when there is none.
    std::optional<Instant> date() const { return rfc3339(finishedAt ? *finishedAt : startedAt); }
    std::optional<Instant> started() const { return rfc3339(startedAt); }

    bool operator==(const RunSummary &) const = default;
};

// The progress row of an account while one of its jobs runs.
struct ProgressSummary {
    std::string phase;
    std::int64_t done = 0;
    std::optional<std::int64_t> total;
    std::string updatedAt;
    bool operator==(const ProgressSummary &) const = default;
};

// One upload of a run to one destination.
struct RunSinkRecord {
    // The statuses of an upload that is still going on.
    static constexpr std::string_view liveStatuses[] = {"pending", "uploading"};
    static bool isLive(std::string_view status);

    std::int64_t runID = 0;
    std::int64_t sinkID = 0;
    std::string status;
    std::int64_t bytesTotal = 0;
    std::int64_t bytesDone = 0;
    bool operator==(const RunSinkRecord &) const = default;
};

// An error of the whole account or of one of its folders.
struct ErrorRecord {
    std::string kind;
    std::string detail;
    int attempts = 1;
    std::optional<std::int64_t> folderID;
    std::optional<Instant> lastAt;
    bool operator==(const ErrorRecord &) const = default;
};

// One destination.
struct SinkRecord {
    std::int64_t id = 0;
    std::string kind = "local";
    std::string label;
    bool enabled = true;
    std::optional<std::string> path;
    std::optional<Instant> lastUpload;
    int objects = 0;
    std::vector<std::int64_t> accountIDs;
    bool encrypted = false;
    bool operator==(const SinkRecord &) const = default;
};

enum class AccountLifecycle { active, paused, stopped, deleting };

// One account as the dashboard reads it.
struct AccountRecord {
    static constexpr std::string_view offlineProvider = "mbox";

    std::int64_t id = 0;
    std::string label;
    std::string provider = "imap";
    std::string authKind = "password";
    std::string username;
    bool enabled = true;
    BackupSchedule schedule = BackupSchedule::defaultSchedule();
    int messages = 0;
    std::int64_t bytes = 0;
    std::int64_t bytesDownloaded = 0;
    int messagesDownloaded = 0;
    int deletedOnServer = 0;
    std::optional<RunSummary> lastRun;
    std::optional<RunSummary> lastCopy;
    std::optional<RunSummary> lastSettled;
    std::optional<Instant> firstRunStarted;
    bool hasCompleteCopy = false;
    std::optional<ProgressSummary> progress;
    std::vector<ErrorRecord> errors;
    int quarantined = 0;
    int retrying = 0;
    std::optional<int> pendingDownload;
    std::optional<Instant> stoppedAt;
    std::optional<Instant> deleteStartedAt;
    std::optional<std::string> slug;
    std::vector<std::int64_t> destinationIDs;
    std::vector<RunSinkRecord> liveUploads;
    std::vector<RunSinkRecord> currentUploads;
    std::optional<Instant> lastGoodBackup;
    std::optional<Instant> createdAt;
    int uploadFailures = 0;

    // Being deleted, else stopped, else active or paused by `enabled`.
    AccountLifecycle lifecycle() const;
    // An account made by importing mbox files: it has no server.
    bool isOffline() const { return provider == offlineProvider; }
    // The routed destinations that `sinks` holds as enabled, in routing order.
    std::vector<std::int64_t> effectiveDestinationIDs(const std::vector<SinkRecord> &sinks) const;
    // The mail lies on this computer and on no enabled destination (never
    // for an account being deleted).
    bool onlyOnThisComputer(const std::vector<SinkRecord> &sinks) const;

    bool operator==(const AccountRecord &) const = default;
};

} // namespace tolm
