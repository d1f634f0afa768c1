// ImportGrants: the mailbox files and folders picked for an import, kept so
// that the import can open them again after the picking. Like a folder grant
// (folder_grants.h), a grant here is the item's canonical path, and items
// are named by their folder keys: the "paths" of the import request.
//
// "importBookmarks" in the application's own settings maps folder key to
// grant, read by the rule of the folder grants (one value that is not binary
// data empties the whole dictionary).
//
// Threads: no state of its own; any thread, with a QSettings object used by
// one thread at a time.
#pragma once

#include "services/tolm_paths.h"

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSettings;

namespace tolm::ImportGrants {

struct Remembered {
    std::vector<std::string> paths;   // folder keys, one per item, in order
    std::vector<QByteArray> grants;   // the grants to send with the import
    bool operator==(const Remembered &) const = default;
};

// Stores a grant for every item, all or nothing: when one item cannot be
// opened the error comes back and the dictionary stays as it was.
PathResult<Remembered> remember(const std::vector<std::filesystem::path> &items, QSettings &defaults);
// The grants of the stored items that open now, in the order of `paths`;
// items without a stored grant, or that do not open, have none.
std::vector<QByteArray> grants(const std::vector<std::string> &paths, QSettings &defaults);
// Removes the given keys (the dictionary is written back in any case).
void forget(const std::vector<std::string> &paths, QSettings &defaults);
// Opens the stored items of the given keys, in their order; what has no
// grant is skipped, what does not open is logged and left out. Give the
// access back with FolderGrants::stop.
std::vector<std::filesystem::path> start(const std::vector<std::string> &paths, QSettings &defaults);
// The "paths" of an import request's JSON text; empty for absent text, text
// that is not a JSON object, or "paths" that is not a list of strings.
std::vector<std::string> paths(std::optional<std::string_view> requestJson);

} // namespace tolm::ImportGrants
