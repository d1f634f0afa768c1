// The records of the two deletion jobs: deleting an account's saved backup
// (locally and, when asked, on its destinations), and deleting one
// account's files from one destination. The requests start a job; the
// started records name it; the report is the finished job's "result" in the
// engine status (a DeletionReport for "delete_backup", one
// DeletionReport::Sink for "delete_from_destination").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

class JsonOut;
class JsonIn;

// The request of "account_delete_backup".
struct DeleteBackupRequest {
    std::int64_t accountId = 0;
    bool fromDestinations = false; // always written, also when false

    void write(JsonOut &out) const;
    bool operator==(const DeleteBackupRequest &) const = default;
};

// The request of "account_sink_delete".
struct AccountSinkDeleteRequest {
    std::int64_t accountId = 0;
    std::int64_t sinkId = 0;

    void write(JsonOut &out) const;
    bool operator==(const AccountSinkDeleteRequest &) const = default;
};

// The reply of "account_delete_backup" (its "kind" is not kept).
struct DeleteBackupStarted {
    std::int64_t jobId = 0;
    std::int64_t accountId = 0;
    bool fromDestinations = false;

    static DeleteBackupStarted read(const JsonIn &in);
    bool operator==(const DeleteBackupStarted &) const = default;
};

// The reply of "account_sink_delete" (its "kind" is not kept).
struct AccountSinkDeleteStarted {
    std::int64_t jobId = 0;
    std::int64_t accountId = 0;
    std::int64_t sinkId = 0;

    static AccountSinkDeleteStarted read(const JsonIn &in);
    bool operator==(const AccountSinkDeleteStarted &) const = default;
};

// The result of a "delete_backup" job.
struct DeletionReport {
    // The outcome on one destination.
    struct Sink {
        enum class Status { ok, refused, partial, failed };

        std::int64_t sinkId = 0;
        Status status = Status::ok;
        std::int64_t deleted = 0;          // files deleted there
        std::int64_t left = 0;             // files still there
        std::string versioning{};
        bool objectLock = false;
        bool versionsRemain = false;       // earlier versions of deleted files stay
        bool manifestRewritten = false;
        std::optional<std::string> error{};

        // "ok", "refused", "partial", "failed"; nothing for another word.
        static std::string_view word(Status status);
        static std::optional<Status> statusFromWord(std::string_view word);

        void write(JsonOut &out) const;
        static Sink read(const JsonIn &in);
        bool operator==(const Sink &) const = default;
    };

    std::int64_t accountId = 0;
    bool complete = false;         // false when a destination held the deletion back
    bool fromDestinations = false;
    std::int64_t messages = 0;
    std::int64_t bytes = 0;
    std::int64_t localFiles = 0;
    std::int64_t localBytes = 0;
    std::vector<Sink> sinks{};

    void write(JsonOut &out) const;
    static DeletionReport read(const JsonIn &in);
    bool operator==(const DeletionReport &) const = default;
};

} // namespace tolm
