// A planned restore as the restore sheet edits it, and the engine request it
// turns into for a dry run or for the real restore. Only what the request is
// made from lives here so far.
//
// Plain value; any thread.
#pragma once

#include "bridge/restore_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolm {

struct RestorePlan {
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

    // toFolder trimmed; absent when nothing is left or it holds a control
    // character.
    std::optional<std::string> cleanFolder() const;

    RestoreRequest request(bool dryRun) const;

    bool operator==(const RestorePlan &) const = default;
};

} // namespace tolm
