// The records of importing mailbox files into an offline account: the import
// request, the reply to a started import, the discovery of the files under
// chosen paths, and the result a finished import job leaves in its status.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

class JsonOut;
class JsonIn;

// How the engine reads the files. `automatic` is the engine's "auto": a
// Google Takeout export is recognised by its labels, any other file becomes
// a folder named after it.
enum class ImportFormat {
    automatic,
    takeout,
    plain,
};

std::string_view word(ImportFormat format);
std::optional<ImportFormat> importFormat(std::string_view word);

// Request of "import".
struct ImportRequest {
    std::optional<std::int64_t> accountId{}; // an existing offline account ...
    std::optional<std::string> accountName{}; // ... or the name of a new one
    std::vector<std::string> paths{};
    ImportFormat format = ImportFormat::automatic;
    std::optional<bool> upload{};
    std::optional<std::vector<std::int64_t>> sinkIds{}; // a new account's destinations; empty: only on this computer

    // Every field but `upload`, which stays absent.
    static ImportRequest make(std::optional<std::int64_t> accountId, std::optional<std::string> accountName,
                              std::vector<std::string> paths, ImportFormat format,
                              std::optional<std::vector<std::int64_t>> sinkIds);

    void write(JsonOut &out) const;
    bool operator==(const ImportRequest &) const = default;
};

// Reply of "import".
struct ImportStarted {
    std::int64_t jobId = 0;
    std::int64_t accountId = 0; // the new account when one was made
    bool created = false;
    std::int64_t files = 0;
    std::int64_t totalBytes = 0;

    static ImportStarted read(const JsonIn &in);
    bool operator==(const ImportStarted &) const = default;
};

// Reply of the import discovery: the mailbox files found under the paths.
struct ImportDiscovery {
    struct File {
        // Where the file comes from, as the import sheet shows it.
        enum class Source {
            takeout,   // part of a Google Takeout export
            appleMail, // a file "mbox" inside a folder "<name>.mbox", as Apple Mail exports a mailbox
            mbox,      // any other mailbox file
        };

        std::int64_t input = 0; // which chosen path it was found under
        std::string path{};
        std::string folder{}; // the folder it becomes, levels separated by "/"
        std::int64_t size = 0;
        bool takeout = false;

        // The last component of the path.
        std::string name() const;
        Source source() const;
        // An Apple Mail mailbox by its folder ("Inbox.mbox"), any other file
        // by its name.
        std::string displayName() const;

        static File read(const JsonIn &in);
        bool operator==(const File &) const = default;
    };

    std::vector<File> files{};
    std::int64_t totalBytes = 0;
    bool takeout = false;

    // A discovery of these files alone: their sizes summed, a Takeout export
    // when any file belongs to one.
    static ImportDiscovery fromFiles(std::vector<File> files);

    static ImportDiscovery read(const JsonIn &in);
    bool operator==(const ImportDiscovery &) const = default;
};

// What one import run did.
struct ImportReport {
    struct File {
        std::string folder{};
        std::optional<std::string> format{};
        bool alreadyImported = false;
        bool complete = false;
        std::int64_t messages = 0;
        std::int64_t imported = 0;
        std::int64_t duplicates = 0;
        std::int64_t unparseable = 0;
        std::optional<std::string> error{};

        static File read(const JsonIn &in);
        bool operator==(const File &) const = default;
    };

    // One entry skipped as unreadable.
    struct Rejected {
        std::int64_t file = 0; // as the engine numbers the files
        std::int64_t offset = 0;
        std::string reason{};

        static Rejected read(const JsonIn &in);
        bool operator==(const Rejected &) const = default;
    };

    std::string status{};
    std::vector<File> files{};
    std::int64_t messages = 0;
    std::int64_t imported = 0;
    std::int64_t duplicates = 0;
    std::int64_t updated = 0;
    std::int64_t undated = 0;
    std::int64_t unparseable = 0;
    std::map<std::string, std::int64_t> unparseableByReason{};
    std::vector<Rejected> unparseableList{};
    std::int64_t bytesRead = 0;
    bool cancelled = false;

    // Entries skipped for one reason.
    struct ReasonCount {
        std::string reason{};
        std::int64_t count = 0;
        bool operator==(const ReasonCount &) const = default;
    };

    // Files that could not be read (an error), files imported before.
    int unreadableFiles() const;
    int alreadyImportedFiles() const;
    // The skipped entries per engine reason word, most first, then by word.
    // The words are put back into snake_case: a reply decoder that turns
    // keys into camelCase reaches the keys of this map too.
    std::vector<ReasonCount> reasons() const;
    // "notAMessage" -> "not_a_message"; text without capitals unchanged.
    static std::string snakeCase(std::string_view text);

    static ImportReport read(const JsonIn &in);
    bool operator==(const ImportReport &) const = default;
};

// Result of a finished "import" job.
struct ImportJobResult {
    struct Sink {
        std::int64_t sinkId = 0;
        std::string status{}; // the engine's word for the upload to that destination

        static Sink read(const JsonIn &in);
        bool operator==(const Sink &) const = default;
    };

    std::int64_t accountId = 0;
    ImportReport report{};
    std::vector<Sink> sinks{};

    static ImportJobResult read(const JsonIn &in);
    bool operator==(const ImportJobResult &) const = default;
};

} // namespace tolm
