// BucketProtection: the short verdict on how well a destination keeps what
// was written to it, from what the engine learnt at its last write test:
// object lock, versioning on, versioning off or suspended, the provider did
// not say, or a folder (no bucket rules apply). The windows turn it into
// texts and warn for the two weak cases.
#pragma once

#include "bridge/destination_records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolm {

struct BucketProtection {
    enum class Case { objectLock, versioned, unversioned, unknown, local };

    Case value = Case::unknown;
    // Object lock's default retention, each as reported (objectLock only).
    std::optional<std::string> mode{};
    std::optional<std::int64_t> days{};
    std::optional<std::int64_t> years{};

    static BucketProtection objectLock(std::optional<std::string> mode, std::optional<std::int64_t> days,
                                       std::optional<std::int64_t> years)
    {
        return BucketProtection{Case::objectLock, std::move(mode), days, years};
    }
    static BucketProtection of(Case value) { return BucketProtection{value}; }

    // The verdict of a destination as added or tested: a folder is `local`;
    // otherwise an object lock wins, then versioning "enabled" is versioned,
    // "disabled" and "suspended" unversioned, any other word unknown.
    static BucketProtection from(const SinkAdded &sink);

    // The two verdicts the windows warn about: unversioned and unknown.
    bool warns() const { return value == Case::unversioned || value == Case::unknown; }

    bool operator==(const BucketProtection &) const = default;
};

} // namespace tolm
