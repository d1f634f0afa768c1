// DestinationEntry: one destination of the library as read from the index
// (TolmIndex::destinationLibrary): its kind and label, whether it is in use,
// the accounts routed to it, where it is, what it holds and what the engine
// learnt about it at its last write test. Rebuilt on every read and compared
// by value.
#pragma once

#include "destinations/bucket_protection.h"
#include "destinations/destination_kind.h"
#include "index/destination_usage.h"
#include "index/index_date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

struct DestinationEntry {
    std::int64_t id = 0;
    DestinationKind kind = DestinationKind::local();
    std::string label{};
    bool inUse = false;                      // the enabled flag: no uploads while off
    std::vector<std::int64_t> accountIDs{};  // routed accounts, ascending
    // A folder's path; a bucket's name and endpoint host joined by " · ";
    // nothing for other kinds.
    std::optional<std::string> location{};
    std::optional<std::string> prefix{};
    std::optional<DestinationCaps> caps{};
    std::int64_t files = 0;   // distinct object keys recorded
    std::int64_t bytes = 0;   // content size of the latest record of each
    std::optional<IndexDate> lastUpload{};  // newest upload of any record
    bool encrypted = false;

    // `local` for a folder whatever its caps; nothing for another kind
    // without caps; otherwise the verdict of its caps.
    std::optional<BucketProtection> protection() const;

    bool operator==(const DestinationEntry &) const = default;
};

// The folder destination at `path`: the first local entry whose location
// has the same folder key (FolderGrants::key: absolute, symbolic links
// followed, no trailing "/"). Nothing when no folder entry is there.
std::optional<DestinationEntry> folderAt(const std::vector<DestinationEntry> &entries, const std::string &path);

} // namespace tolm
