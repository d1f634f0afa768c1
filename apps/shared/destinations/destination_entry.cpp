// DestinationEntry: protection and the folder look-up.
#include "destinations/destination_entry.h"

#include "services/folder_grants.h"

namespace tolm {

std::optional<BucketProtection> DestinationEntry::protection() const
{
    // Checked before caps, so a folder has a verdict even when no caps were read for it.
    if (kind.value() == DestinationKind::Case::local)
        return BucketProtection::of(BucketProtection::Case::local);
    if (!caps)
        return std::nullopt;
    return caps->protection(kind);
}

std::optional<DestinationEntry> folderAt(const std::vector<DestinationEntry> &entries, const std::string &path)
{
    // Both sides go through the same key function, so "/Volumes/A" and "/Volumes/A/" count as one
    // folder. The wanted key does not change and is computed once.
    const std::string wanted = FolderGrants::key(path);
    for (const auto &entry : entries) {
        // The location test must come before the dereference below. Other kinds are skipped
        // because their location is not a path.
        if (entry.kind.value() != DestinationKind::Case::local || !entry.location)
            continue;
        if (FolderGrants::key(*entry.location) == wanted)
            return entry;
    }
    return std::nullopt;
}

} // namespace tolm
