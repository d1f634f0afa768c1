// The statistics of one account's archive as the account page shows them:
// messages, bytes and deletions on the server, the spread over folders and
// years, the run history with what each run moved and how its uploads went,
// and what the account occupies on each destination. Read by
// TolmIndex::statistics(); the history alone by TolmIndex::runs().
//
// Plain values; any thread. The derived members of Run are pure.
#pragma once

#include "index/dashboard.h"
#include "index/destination_usage.h"
#include "index/index_date.h"
#include "index/run_sink_record.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolm {

struct AccountStatistics {
    // The length of the run history.
    static constexpr int runLimit = 100;

    struct Folder {
        std::int64_t id = 0;
        std::string name{};
        std::optional<std::string> specialUse{};  // "all", "archive", "drafts", "flagged", "junk", "sent", "trash"
        bool included = false;                    // takes part in backups
        std::int64_t messages = 0;                // archived messages that are or were in the folder
        std::int64_t bytes = 0;

        bool operator==(const Folder &) const = default;
    };

    struct Year {
        int year = 0;
        std::int64_t messages = 0;
        std::int64_t bytes = 0;

        bool operator==(const Year &) const = default;
    };

    // What a restore run restored, from where, to where.
    struct RestoreRecord {
        std::string sourceKind{};  // "local" or "sink"
        std::optional<std::int64_t> sourceSinkID{};
        std::optional<std::string> sourceSinkLabel{};
        std::int64_t sourceAccountID = 0;
        std::optional<std::string> sourceAccountLabel{};  // current label; absent when the account is gone
        std::optional<std::int64_t> destAccountID{};
        std::optional<std::string> destAccountLabel{};    // as recorded at the restore
        std::string toFolder{};
        std::string layout{};     // "keep_folders", "single_folder"
        std::string selection{};  // "missing", "all"
        std::int64_t folders = 0;
        std::optional<std::string> month{};  // "YYYY-MM"
        std::optional<std::int64_t> messages{};

        // The stored scope JSON ({"folders", "month", "messages"}, each
        // optional); text that is not such an object is an empty scope.
        struct Scope {
            std::optional<std::int64_t> folders{};
            std::optional<std::string> month{};
            std::optional<std::int64_t> messages{};

            static Scope decode(const std::string &json);
            bool operator==(const Scope &) const = default;
        };

        bool fromThisMac() const { return sourceKind == "local"; }
        bool intoOtherAccount() const { return destAccountID && *destAccountID != sourceAccountID; }
        bool operator==(const RestoreRecord &) const = default;
    };

    // One row of the run history.
    struct Run {
        // How a run ended, or that it still runs.
        struct Result {
            enum class Kind { problems, running, completed, stopped, failed };
            Kind kind = Kind::completed;
            std::int64_t count = 0;  // problems only: the errors, 0 for trouble on the upload side

            static Result problems(std::int64_t count) { return {Kind::problems, count}; }
            static Result running() { return {Kind::running, 0}; }
            static Result completed() { return {Kind::completed, 0}; }
            static Result stopped() { return {Kind::stopped, 0}; }
            static Result failed() { return {Kind::failed, 0}; }
            bool operator==(const Result &) const = default;
        };

        // The run's result combined with the state of its uploads.
        struct Outcome {
            Result result{};  // what to show
            Result read{};    // from the run's own status alone
            std::vector<std::string> failedOn{};  // labels, ascending destination id
            std::vector<std::string> partlyOn{};
            bool uploading = false;

            bool uploadTrouble() const { return !failedOn.empty() || !partlyOn.empty(); }
            bool operator==(const Outcome &) const = default;
        };

        // What a run moved.
        struct Transfer {
            enum class Kind { downloaded, read, uploaded, sent };
            Kind kind = Kind::downloaded;
            std::int64_t bytes = 0;
            bool operator==(const Transfer &) const = default;
        };

        std::int64_t id = 0;
        std::string kind{};    // "backup", "import", "restore", "upload", ...
        std::string status{};  // "running", "ok", "partial", "failed", "stopped"
        std::optional<IndexDate> started{};
        std::optional<IndexDate> finished{};
        std::int64_t newMessages = 0;
        std::int64_t bytesDown = 0;
        std::int64_t bytesUp = 0;
        std::int64_t errors = 0;  // errors rows of the run, quarantined ones included
        std::optional<std::int64_t> accountID{};  // the owner; a restore's source account
        std::vector<RunSinkRecord> destinations{};  // ascending destination id
        std::optional<RestoreRecord> restore{};
        // The first account-level error row the run left (why it failed),
        // while the index still holds it: a later run of the same failure
        // takes the row over, and a good run clears it.
        std::optional<ErrorRecord> failure{};

        Result result() const;
        Outcome outcome() const;
        std::optional<Transfer> transfer() const;
        std::optional<std::int64_t> sentToDestinations() const;
        std::optional<double> duration() const;  // seconds
        bool restoredIntoThisAccount(std::int64_t accountID) const;

        bool operator==(const Run &) const = default;
    };

    std::int64_t messages = 0;
    std::int64_t bytes = 0;
    std::int64_t deletedOnServer = 0;
    std::vector<Folder> folders{};  // most messages first, then by name
    std::vector<Year> years{};      // oldest first
    std::vector<Run> runs{};        // newest first, at most runLimit
    std::vector<DestinationUsage> destinations{};  // ascending destination id

    bool operator==(const AccountStatistics &) const = default;
};

} // namespace tolm
