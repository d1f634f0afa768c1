// Destination capability records read from their stored JSON.
#include "index/destination_usage.h"

#include "bridge/json_io.h"

namespace tolm {

// Turns a destination's stored capability JSON into a record and answers questions about it.
// decode() goes through this reader, where versioning and warnings are required and the other two
// keys may be absent.
DestinationCaps DestinationCaps::read(const JsonIn &in)
{
    return DestinationCaps{
        .versioning = in.req<std::string>("versioning"),
        .objectLock = in.opt<SinkAdded::ObjectLock>("object_lock"),
        .warnings = in.req<std::vector<std::string>>("warnings"),
        .testedAt = in.opt<std::string>("tested_at"),
    };
}

bool DestinationCaps::keepsVersions() const
{
    return objectLock.has_value() || versioning == "enabled" || versioning == "suspended";
}

BucketProtection DestinationCaps::protection(const DestinationKind &kind) const
{
    // Only the kind, versioning, lock and warnings carry information into the verdict; the time of
    // the test plays no part.
    return BucketProtection::from(SinkAdded{.sinkId = 0, .kind = kind.raw(), .prefix = {}, .versioning = versioning,
                                            .objectLock = objectLock, .warnings = warnings});
}

std::optional<DestinationCaps> DestinationCaps::decode(const std::optional<std::string> &json)
{
    if (!json)
        return std::nullopt;
    // A decoding error is dropped here, so callers cannot tell it from absent text.
    auto caps = decodeRecord<DestinationCaps>(*json);
    if (!caps)
        return std::nullopt;
    return std::move(*caps);
}

} // namespace tolm
