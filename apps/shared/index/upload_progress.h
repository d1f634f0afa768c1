// Upload progress: run-sink records turned into what the windows and the
// menu bar show. DestinationProgress is one row per destination (uploading
// with counters, partly failed, failed with a failure class, waiting, done,
// stopped, turned off) with the rules for a short list; UploadActivity is a
// one-line summary of what is being uploaded now. All pure functions.
#pragma once

#include "index/dashboard.h"
#include "index/run_sink_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolm {

enum class UploadFailure {
    unavailable,  // the destination could not be reached or is not available
    encryption,   // encrypting for the destination's recipients failed
    other,
};

// The class of an upload's error text, by whole words after lower-casing:
// "unavailable", "unreachable" or "not available" is `unavailable`; a word
// beginning with "encrypt" or "recipient", or the word "age" (the encryption
// tool), is `encryption`; the first group wins. Words, not substrings, so
// that "storage error", "message too large" or "usage limit" are not taken
// for an encryption failure.
UploadFailure uploadFailure(const std::optional<std::string> &error);

struct DestinationProgress {
    struct Uploading {
        std::int64_t filesDone = 0;
        std::int64_t filesTotal = 0;
        std::int64_t bytesDone = 0;
        std::int64_t bytesTotal = 0;
        bool operator==(const Uploading &) const = default;
    };
    struct Partial {
        std::int64_t failed = 0;  // files not sent, never negative
        bool operator==(const Partial &) const = default;
    };
    struct Failed {
        UploadFailure failure = UploadFailure::other;
        bool operator==(const Failed &) const = default;
    };
    struct Waiting { bool operator==(const Waiting &) const = default; };
    struct Done { bool operator==(const Done &) const = default; };
    struct Stopped { bool operator==(const Stopped &) const = default; };
    struct TurnedOff { bool operator==(const TurnedOff &) const = default; };
    using Phase = std::variant<Uploading, Partial, Failed, Waiting, Done, Stopped, TurnedOff>;

    std::int64_t sinkID = 0;
    std::string label{};  // as recorded for the run
    std::string kind{};
    Phase phase = Waiting{};

    DestinationProgress() = default;
    DestinationProgress(std::int64_t sinkID, std::string label, std::string kind, Phase phase)
        : sinkID(sinkID), label(std::move(label)), kind(std::move(kind)), phase(std::move(phase))
    {
    }
    explicit DestinationProgress(const RunSinkRecord &record);

    std::int64_t id() const { return sinkID; }
    // Share done of an upload with a known total, at most 1.0.
    std::optional<double> fraction() const;
    // Uploading or waiting.
    bool isLive() const;

    // One row per record, by destination id (equal ids keep their order).
    static std::vector<DestinationProgress> list(const std::vector<RunSinkRecord> &records);

    struct Compact {
        std::vector<DestinationProgress> shown{};  // in input order
        std::size_t more = 0;                    // rows left out
        bool operator==(const Compact &) const = default;
    };
    // At most `limit` rows, keeping uploads, then failures, then waiting,
    // then stopped or turned off, then done.
    static Compact compact(const std::vector<DestinationProgress> &rows, std::size_t limit);

    bool operator==(const DestinationProgress &) const = default;
};

// What the upload summaries need of an account's status; the status rules
// give it (the account's state and its status pill).
struct AccountUploadState {
    enum class Activity {
        running,    // a backup or import run of the account is in progress
        uploading,  // only its uploads are
        other,
    };
    Activity activity = Activity::other;
    bool pillRunningOrFirstBackup = false;  // the pill is `running` or `firstBackup`

    bool operator==(const AccountUploadState &) const = default;
};

struct UploadMenuBar;

struct UploadActivity {
    struct One {
        std::string label{};
        std::int64_t filesDone = 0;
        std::int64_t filesTotal = 0;
        bool operator==(const One &) const = default;
    };
    struct Many {
        int destinations = 0;
        bool operator==(const Many &) const = default;
    };
    struct Starting { bool operator==(const Starting &) const = default; };
    using Case = std::variant<One, Many, Starting>;

    Case value;

    // Nothing when no record is live.
    static std::optional<UploadActivity> of(const std::vector<RunSinkRecord> &records);
    // Every account's live uploads; `starting` when there are none but the
    // engine reports an upload.
    static std::optional<UploadActivity> overall(const std::vector<AccountRecord> &accounts, bool engineUploading);

    struct Busy {
        const AccountRecord *account = nullptr;
        AccountUploadState status{};
    };
    // Only when every busy account is only uploading.
    static std::optional<UploadActivity> headline(const std::vector<Busy> &pairs);
    static std::optional<UploadActivity> line(const AccountRecord &account, const AccountUploadState &status);
    // At most one of header and detail; `overallRunning`: the overall
    // status says that accounts are running.
    static UploadMenuBar menuBar(bool overallRunning, const std::vector<Busy> &pairs, bool engineUploading);

    bool operator==(const UploadActivity &) const = default;
};

// The menu bar's upload lines.
struct UploadMenuBar {
    std::optional<UploadActivity> header{};
    std::optional<UploadActivity> detail{};
    bool operator==(const UploadMenuBar &) const = default;
};

} // namespace tolm
