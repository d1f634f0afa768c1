// The records of a restore: the request sent to the engine (what to restore,
// where to and whether only to check), the reply to a started restore, and
// the report the finished job leaves in its result, with the totals the
// restore sheet shows. Also the words of the failure reasons a report groups
// its failed messages by.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

class JsonOut;
class JsonIn;

// Why messages of a restore failed, as the engine words it in a report's
// failure groups.
enum class RestoreFailureReason {
    serverRejected,
    folderMissing,
    tooLarge,
    invalidMessage,
    notAllowed,
    quota,
    throttled,
    connectionLost,
    unreadableCopy,
    notInDestination,
    folderUnusable,
};

std::string_view word(RestoreFailureReason reason);
// The reason with that word; nothing for a word this library does not know.
std::optional<RestoreFailureReason> restoreFailureReason(std::string_view word);

// Request of "restore" (written, never read).
struct RestoreRequest {
    // Which of the chosen messages are restored.
    enum class Selection {
        missing, // only those the server no longer holds
        all,     // every chosen message
    };

    // Names of the folders or labels made beneath the restore folder for the
    // messages of the source's system folders.
    struct LabelNames {
        std::string inbox{};
        std::string sent{};
        std::string drafts{};
        std::optional<std::string> allMail{};
        std::optional<std::string> trash{};
        std::optional<std::string> junk{};

        // All six names, translated into the current language.
        static LabelNames localized();

        void write(JsonOut &out) const;
        static LabelNames read(const JsonIn &in);
        bool operator==(const LabelNames &) const = default;
    };

    std::int64_t accountId = 0;
    std::vector<std::int64_t> folderIds{}; // either folders ...
    std::vector<std::int64_t> messageIds{}; // ... or single messages; the other list stays empty
    bool includeTrash = false;
    bool includeJunk = false;
    std::optional<std::string> month{}; // "YYYY-MM"
    std::optional<std::string> toFolder{}; // absent: the engine names the folder
    Selection selection = Selection::missing;
    bool dryRun = false;
    bool keepFolders = false; // recreate the archived folders beneath the restore folder
    std::optional<LabelNames> labelNames{};
    std::optional<std::int64_t> intoAccountId{}; // only for an archive without a server of its own

    void write(JsonOut &out) const;
    bool operator==(const RestoreRequest &) const = default;
};

std::string_view word(RestoreRequest::Selection selection);
std::optional<RestoreRequest::Selection> restoreSelection(std::string_view word);

// Reply of "restore".
struct RestoreStarted {
    std::int64_t jobId = 0;
    std::int64_t accountId = 0;
    std::string toFolder{}; // also when the engine chose it
    std::optional<bool> dryRun{};

    static RestoreStarted read(const JsonIn &in);
    bool operator==(const RestoreStarted &) const = default;
};

// The outcome of a restore or of a dry run: the result of a "restore" job.
struct RestoreReport {
    struct Folder {
        std::int64_t folderId = 0;
        std::string source{}; // its name in the archive
        std::string destination{}; // where its messages go on the server
        std::int64_t planned = 0;
        std::int64_t stillOnServer = 0;
        std::int64_t appended = 0;
        std::int64_t alreadyPresent = 0;
        std::int64_t failed = 0;
        std::int64_t flagsDropped = 0;
        // Appended with CRLF line ends where the archived copy had bare LF.
        std::int64_t lineEndsNormalised = 0;

        void write(JsonOut &out) const;
        static Folder read(const JsonIn &in);
        bool operator==(const Folder &) const = default;
    };

    struct Label {
        std::string destination{};
        std::int64_t applied = 0;
        std::int64_t alreadyPresent = 0;
        std::int64_t failed = 0;

        void write(JsonOut &out) const;
        static Label read(const JsonIn &in);
        bool operator==(const Label &) const = default;
    };

    // One folder of the target account that received messages.
    struct Destination {
        std::string destination{};
        std::int64_t added = 0;
        std::int64_t labelsApplied = 0;
        std::int64_t alreadyPresent = 0;
        std::int64_t failed = 0;

        const std::string &id() const { return destination; }

        void write(JsonOut &out) const;
        static Destination read(const JsonIn &in);
        bool operator==(const Destination &) const = default;
    };

    // Messages that failed for the same reason with the same server answer.
    struct FailureGroup {
        std::string reason{};
        std::optional<std::string> answer{};
        std::int64_t count = 0;
        std::vector<std::int64_t> messageIds{};

        // reason, "|", answer (nothing when absent): tells groups apart in lists.
        std::string id() const;
        // The reason this library knows by that word, serverRejected otherwise.
        RestoreFailureReason kind() const;

        void write(JsonOut &out) const;
        static FailureGroup read(const JsonIn &in);
        bool operator==(const FailureGroup &) const = default;
    };

    std::optional<std::int64_t> runId{};
    bool dryRun = false;
    std::string toFolder{};
    RestoreRequest::Selection selection = RestoreRequest::Selection::missing;
    std::vector<Folder> folders{};
    std::int64_t bytesAppended = 0;
    bool aborted = false;
    std::optional<std::string> interruption{};
    std::int64_t reconnects = 0;
    std::vector<FailureGroup> failures{};
    std::int64_t refusedButStored = 0;
    std::int64_t acceptedOnRetry = 0;
    std::string layout = "single_folder"; // or "keep_folders"
    std::vector<Label> labels{};
    std::vector<Destination> destinations{};
    // The engine's verdict: "ok", "partial" (some messages or labels were not
    // restored) or "failed".
    std::string status = "ok";

    // Totals over the lists, computed on every call.
    std::int64_t planned() const;
    std::int64_t stillOnServer() const;
    std::int64_t appended() const;
    std::int64_t alreadyPresent() const;
    std::int64_t failed() const; // folders' failures plus labels' failures
    std::int64_t notRestored() const; // the folders' failures alone: messages not in the account
    std::int64_t labelsApplied() const;
    bool keptFolders() const { return layout == "keep_folders"; }

    void write(JsonOut &out) const;
    static RestoreReport read(const JsonIn &in);
    bool operator==(const RestoreReport &) const = default;
};

} // namespace tolm
