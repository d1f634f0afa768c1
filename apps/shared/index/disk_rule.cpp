// The disk rule.
#include "index/disk_rule.h"

namespace tolm::DiskRule {

Told told(bool diskFull, Outcome outcome, Cause cause)
{
    const bool ended = outcome == Outcome::failed || outcome == Outcome::partial;
    // The engine's word that the disk stopped it stands even once room is
    // made: the backup goes on from there by itself.
    if (cause == Cause::fullDisk && ended)
        return Told::asTheCause;
    if (!diskFull || outcome == Outcome::notBackingUp)
        return Told::no;
    if (outcome == Outcome::failed && cause != Cause::elsewhere)
        return Told::asTheCause;
    return Told::beside;
}

} // namespace tolm::DiskRule
