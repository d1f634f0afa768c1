// BucketProtection: the verdict rules.
#include "destinations/bucket_protection.h"

namespace tolm {

BucketProtection BucketProtection::from(const SinkAdded &sink)
{
    // Comes first, so a folder is local whatever lock or versioning values its record carries.
    if (sink.kind == "local")
        return of(Case::local);
    // A lock is tested before versioning: a locked bucket reported as "suspended" still gets
    // objectLock.
    if (sink.objectLock)
        return objectLock(sink.objectLock->mode, sink.objectLock->days, sink.objectLock->years);
    if (sink.versioning == "enabled")
        return of(Case::versioned);
    if (sink.versioning == "disabled" || sink.versioning == "suspended")
        return of(Case::unversioned);
    // The words are compared exactly, so "Enabled" ends here, and warns() is true for it.
    return of(Case::unknown);
}

} // namespace tolm
