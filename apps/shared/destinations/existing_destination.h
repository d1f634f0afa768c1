// ExistingDestination: the failure of adding a folder destination at a place
// that already is one. It carries the destination found there, so that the
// folder sheet can offer it instead; SetupProblem reads it as
// destinationExists.
#pragma once

#include "destinations/destination_entry.h"

namespace tolm {

struct ExistingDestination {
    DestinationEntry entry;

    bool operator==(const ExistingDestination &) const = default;
};

} // namespace tolm
