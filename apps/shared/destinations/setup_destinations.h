// SetupDestinations: the destinations created while one account setup runs,
// so that a discarded setup can remove those that no account ended up
// using (and forget a folder's saved access). A plain value.
#pragma once

#include "destinations/destination_entry.h"

#include <cstdint>
#include <set>
#include <vector>

namespace tolm {

struct SetupDestinations {
    std::set<std::int64_t> added{};

    void noteAdded(std::int64_t id) { added.insert(id); }
    // The entries, whole and in list order, added during this setup that
    // serve no account.
    std::vector<DestinationEntry> discardable(const std::vector<DestinationEntry> &entries) const;

    bool operator==(const SetupDestinations &) const = default;
};

} // namespace tolm
