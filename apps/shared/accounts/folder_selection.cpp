// FolderSelection: the rules of the folder checklist.
#include "accounts/folder_selection.h"

namespace tolm::FolderSelection {

bool isIncluded(const AccountAdded::Folder &folder, const FolderInclusion &map)
{
    // An entry holding false is not the same as no entry: false overrides a folder reported as
    // included, while a missing id falls back to that report.
    const auto found = map.constFind(folder.id);
    return found != map.constEnd() ? *found : folder.included;
}

State state(const std::vector<AccountAdded::Folder> &folders, const FolderInclusion &map)
{
    std::size_t included = 0;
    for (const auto &folder : folders)
        included += isIncluded(folder, map) ? 1 : 0;
    // Tested before the comparison with size(), because an empty list has 0 == 0 and would
    // otherwise come out as all.
    if (included == 0)
        return State::none;
    return included == folders.size() ? State::all : State::some;
}

FolderInclusion setting(bool included, const std::vector<AccountAdded::Folder> &folders, FolderInclusion map)
{
    for (const auto &folder : folders)
        map.insert(folder.id, included);
    return map;
}

bool leavesNothing(const std::vector<AccountAdded::Folder> &folders, const FolderInclusion &map)
{
    // state() also answers none for an empty list, so that case has to be excluded here.
    return !folders.empty() && state(folders, map) == State::none;
}

} // namespace tolm::FolderSelection
