// A planned restore as the restore sheet edits it, and the engine request it
// turns into for a dry run or for the real restore, and the plan made from
// a selection of search results.
//
// Plain value; any thread.
#pragma once

#include "bridge/restore_records.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolm {

struct SearchHit;

struct RestorePlan {
    // The most messages a restore of selected messages may carry.
    static constexpr std::size_t maxMessages = 10'000;

    // Why a selection of search results cannot become a plan.
    enum class SelectionProblem {
        empty,
        severalAccounts,
        tooMany,
    };

    // Which archived messages are restored.
    struct Scope {
        // Whole folders (an empty list: all of them), optionally only one month.
        struct Folders {
            std::vector<std::int64_t> ids;
            std::optional<std::string> month; // "YYYY-MM"
            bool operator==(const Folders &) const = default;
        };
        // Hand-picked messages.
        struct Messages {
            std::vector<std::int64_t> ids;
            bool operator==(const Messages &) const = default;
        };

        static Scope folders(std::vector<std::int64_t> ids, std::optional<std::string> month = std::nullopt);
        static Scope messages(std::vector<std::int64_t> ids);

        std::variant<Folders, Messages> value;
        bool operator==(const Scope &) const = default;
    };

    std::int64_t accountID = 0; // the source account
    Scope scope{};
    std::string toFolder{}; // as the user typed it
    bool includeStillOnServer = false;
    bool keepFolders = false;
    RestoreRequest::LabelNames labelNames{};
    std::optional<std::int64_t> intoAccountID{}; // absent: the source account itself

    // "Restored Tolm" in the current language: the start of the suggested
    // restore folder's name.
    static std::string defaultFolderName();
    // "<name> YYYY-MM-DD" with the date of `now` in UTC.
    static std::string defaultFolder(std::chrono::system_clock::time_point now, const std::string &name);

    // A plan of the selected messages (repeats dropped, first-seen order),
    // into their folders beneath `toFolder`, with the localized label names.
    static std::expected<RestorePlan, SelectionProblem> fromSelection(const std::vector<SearchHit> &hits,
                                                                      std::string toFolder);

    // toFolder trimmed; absent when nothing is left or it holds a control
    // character.
    std::optional<std::string> cleanFolder() const;

    RestoreRequest request(bool dryRun) const;

    bool operator==(const RestorePlan &) const = default;
};

} // namespace tolm
