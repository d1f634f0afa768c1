// SetupDestinations: what a discarded setup leaves to remove.
#include "destinations/setup_destinations.h"

namespace tolm {

std::vector<DestinationEntry> SetupDestinations::discardable(const std::vector<DestinationEntry> &entries) const
{
    std::vector<DestinationEntry> out;
    for (const auto &entry : entries)
        if (added.contains(entry.id) && entry.accountIDs.empty())
            out.push_back(entry);
    return out;
}

} // namespace tolm
