// HealthChannel: where the incidents of one stale-backup check go. The
// local channel turns them into user notifications through the notification
// policy; the job supervisor hands every check's incidents to each channel.
#pragma once

#include "index/stale_backup_health.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolm {

class HealthChannel {
public:
    // Account id to the account's label, for notification texts.
    using Labels = std::map<std::int64_t, std::string>;

    virtual ~HealthChannel() = default;
    virtual std::string name() const = 0;
    // All incidents of one check, announced or not, and the time of the
    // check. Blocks until delivered; must not throw. Checks run one at a
    // time, so a channel may read and write shared state without a lock of
    // its own.
    virtual void deliver(const std::vector<HealthIncident> &incidents, const Labels &labels, Instant now) = 0;
};

} // namespace tolm
