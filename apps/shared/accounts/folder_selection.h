// FolderSelection: how the ticks of a folder checklist are read and written.
// The ticks live in an inclusion map from folder id to Boolean; a folder the
// map does not mention keeps the inclusion the engine reported for it. Used
// by the add-account step and by account editing.
//
// Pure functions of their arguments; any thread.
#pragma once

#include "bridge/account_records.h"

#include <QHash>

#include <cstdint>
#include <vector>

namespace tolm {

// Folder id to "backed up". Ids of folders not in the list at hand are kept
// and ignored.
using FolderInclusion = QHash<std::int64_t, bool>;

namespace FolderSelection {

enum class State { all, none, some };

// The map's value for the folder, or the folder's own inclusion.
bool isIncluded(const AccountAdded::Folder &folder, const FolderInclusion &map);
// none when no folder is included (also for an empty list), all when every
// one is, some otherwise.
State state(const std::vector<AccountAdded::Folder> &folders, const FolderInclusion &map);
// A copy of the map in which every listed folder maps to `included`; other
// entries stay as they were.
FolderInclusion setting(bool included, const std::vector<AccountAdded::Folder> &folders, FolderInclusion map);
// Whether the selection would leave nothing to back up: false for an empty
// list, otherwise true exactly when no folder is included.
bool leavesNothing(const std::vector<AccountAdded::Folder> &folders, const FolderInclusion &map);

} // namespace FolderSelection

} // namespace tolm
