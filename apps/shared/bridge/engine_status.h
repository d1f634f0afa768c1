// EngineStatus: the typed copy of the engine's status reply (tolm_status):
// whether an engine runs in the process, its job history with each job's
// result read by the job's kind, and the last failing engine call.
//
// Read job by job: a job whose result does not read as its kind's record
// keeps its own fields, carries no result and is marked resultUnreadable
// (logged once per job). One odd report among the remembered jobs must not
// blind every reader of the status (supervisor, quit, route choice).
#pragma once

#include "bridge/deletion_records.h"
#include "bridge/import_records.h"
#include "bridge/restore_records.h"
#include "bridge/tolm_error.h"
#include "bridge/verify_records.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

class JsonIn;

struct EngineStatus {
    struct Job {
        static constexpr std::string_view deleteFromDestination = "delete_from_destination";

        struct Failure {
            std::int32_t code = 0;
            std::string message;
            std::optional<std::string> reason;

            TolmError error() const { return TolmError(code, message, reason); }
            static Failure read(const JsonIn &in);
            bool operator==(const Failure &) const = default;
        };

        // The result of a backup job.
        struct Result {
            struct Account {
                std::int64_t accountId = 0;
                std::optional<std::int64_t> runId;
                std::string status;
                std::int64_t newMessages = 0;
                // Why the account failed, when the engine says (a connection
                // or sign-in that failed, a storage failure).
                std::optional<Failure> error{};

                static Account read(const JsonIn &in);
                bool operator==(const Account &) const = default;
            };
            struct SinkAccount {
                std::int64_t accountId = 0;
                std::optional<std::int64_t> runId;
                std::string status;
                std::int64_t filesTotal = 0;
                std::int64_t uploaded = 0;
                std::int64_t unchanged = 0;
                std::int64_t failed = 0;
                std::int64_t bytesUp = 0;

                static SinkAccount read(const JsonIn &in);
                bool operator==(const SinkAccount &) const = default;
            };
            struct Sink {
                std::int64_t sinkId = 0;
                std::string status;
                std::optional<std::vector<SinkAccount>> accounts;

                static Sink read(const JsonIn &in);
                bool operator==(const Sink &) const = default;
            };

            std::optional<std::vector<Account>> accounts;
            std::optional<std::vector<Sink>> sinks;

            static Result read(const JsonIn &in);
            bool operator==(const Result &) const = default;
        };

        std::int64_t jobId = 0;
        std::string kind;
        std::int64_t accountId = 0;
        std::string state;
        std::optional<std::string> phase;
        std::string startedAt;
        std::optional<std::string> finishedAt;
        std::optional<Failure> error;
        // At most one of the six is present, chosen by the exact kind text.
        std::optional<Result> result;                       // "backup"
        std::optional<RestoreReport> restore;               // "restore" (dry runs too)
        std::optional<DeletionReport> deletion;             // "delete_backup"
        std::optional<ImportJobResult> imported;            // "import"
        std::optional<VerifyResult> verified;               // "verify"
        std::optional<DeletionReport::Sink> sinkDeletion;   // "delete_from_destination"
        // The job's kind has a result record but its "result" did not read as one.
        bool resultUnreadable = false;

        bool isRunning() const { return state == "running"; }
        // When the job started, to the whole second; nothing when
        // `startedAt` does not read.
        std::optional<std::chrono::sys_seconds> startedSecond() const;
        // A backup that ended because the disk with the engine's data is
        // full; the run it was making may still read "running" in the
        // index, which could not be written any more.
        bool stoppedOnFullDisk() const
        {
            return kind == "backup" && state == "failed" && error && error->error().isDiskFull();
        }

        static Job read(const JsonIn &in);
        bool operator==(const Job &) const = default;
    };

    struct LastError {
        std::string function;
        std::int32_t code = 0;
        std::string message;
        std::optional<std::string> reason;

        static LastError read(const JsonIn &in);
        bool operator==(const LastError &) const = default;
    };

    bool initialized = false;
    std::string version;
    std::string sqliteVersion;
    std::optional<std::string> dataDir;
    std::optional<std::string> indexPath;
    std::optional<std::string> keychain;
    bool busy = false;
    std::vector<Job> jobs;
    std::optional<LastError> lastError;

    static EngineStatus read(const JsonIn &in);
    bool operator==(const EngineStatus &) const = default;

    // A backup job: its account scope (an id, or 0 for all accounts) and
    // its start to the whole second.
    struct BackupJobScope {
        std::int64_t scope = 0;
        std::optional<std::chrono::sys_seconds> since;
        bool operator==(const BackupJobScope &) const = default;
    };
    using RunningBackup = BackupJobScope;
    // The newest backup job of the history when it stopped on a full disk;
    // nothing when it did not, or while a backup runs.
    static std::optional<BackupJobScope> fullDiskStop(const std::vector<Job> &jobs);
    // The backup job that runs now; nothing when none runs.
    static std::optional<RunningBackup> runningBackup(const std::vector<Job> &jobs);
};

} // namespace tolm
