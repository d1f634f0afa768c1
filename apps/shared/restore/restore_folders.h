// What the restore sheet reads from the index: the source account's folders
// that hold saved messages, the months that hold saved messages, and the
// progress row of the restore that is running.
//
// Threads: the reads block on the index (tolm_index.h); keep them off the
// GUI thread.
#pragma once

#include "index/index_read_error.h"
#include "index/run_summary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

class TolmIndex;

// One row of the restore sheet's folder list.
struct RestoreFolderChoice {
    std::int64_t id = 0;
    std::string name{};                     // the folder's name on the server
    std::optional<std::string> specialUse{}; // lower case: "trash", "junk", "sent", ...
    std::int64_t messages = 0;              // distinct saved messages located in it
    std::int64_t deletedOnServer = 0;       // of those, deleted on the server

    // The name without a leading "[Gmail]/" or "[Google Mail]/".
    std::string displayName() const;
    // A choice of all folders leaves out the trash and the junk folder.
    bool leftOutOfAllFolders() const;

    bool operator==(const RestoreFolderChoice &) const = default;
};

// Folders of the account with at least one located message, by folder id.
IndexResult<std::vector<RestoreFolderChoice>> restoreFolders(const TolmIndex &index, std::int64_t accountID);
// "YYYY-MM" months holding messages of the account (of one folder when
// given), newest first, each once.
IndexResult<std::vector<std::string>> restoreMonths(const TolmIndex &index, std::int64_t accountID,
                                                    std::optional<std::int64_t> folderID);
// The account's progress row of the phase "restore".
IndexResult<std::optional<ProgressSummary>> restoreProgress(const TolmIndex &index, std::int64_t accountID);

} // namespace tolm
