// What one account occupies on each destination: the account's current
// files per destination as the upload bookkeeping of the index records
// them, with the capabilities the engine found at the destination's last
// write test (the schema_meta row "sink_caps:<id>").
//
// Plain values; any thread. Read by TolmIndex::destinationUsage().
#pragma once

#include "bridge/destination_records.h"
#include "destinations/bucket_protection.h"
#include "destinations/destination_kind.h"
#include "index/index_date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

// The capability record of one destination.
struct DestinationCaps {
    std::string versioning{};  // "enabled", "suspended", "disabled", or another word of the probe
    std::optional<SinkAdded::ObjectLock> objectLock{};
    std::vector<std::string> warnings{};
    std::optional<std::string> testedAt{};  // RFC 3339, as stored

    // The stored JSON read; no text, or text that does not read as the
    // record (not JSON, a required key missing, a wrong type), is no caps.
    static std::optional<DestinationCaps> decode(const std::optional<std::string> &json);

    // The time of the test, when the stored text is a date.
    std::optional<IndexDate> tested() const { return rfc3339(testedAt); }
    // Whether deleted files may survive as old versions: an object lock is
    // reported, or versioning is "enabled" or "suspended" (suspended still
    // keeps the versions made before).
    bool keepsVersions() const;
    // The verdict of a destination of this kind with these capabilities.
    BucketProtection protection(const DestinationKind &kind) const;

    static DestinationCaps read(const class JsonIn &in);
    bool operator==(const DestinationCaps &) const = default;
};

// One account's files on one destination.
struct DestinationUsage {
    std::int64_t sinkID = 0;
    std::string label{};
    std::string kind{};  // as stored: "local", "s3", ...
    std::int64_t files = 0;  // object keys under the account's folder, newest record of each
    std::int64_t bytes = 0;  // the sum of their recorded sizes
    std::optional<IndexDate> lastUpload{};
    std::optional<DestinationCaps> caps{};

    std::int64_t id() const { return sinkID; }
    bool operator==(const DestinationUsage &) const = default;
};

} // namespace tolm
