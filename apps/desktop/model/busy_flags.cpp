// Activity flags from an engine status.
#include "busy_flags.h"

#include "index/status_pill.h"

namespace tolm {

// Reduces an engine status to three flags and smooths them over a sequence of readings; jobs that
// are not running never set uploading or backingUp.
BusyFlags BusyFlags::of(const EngineStatus &status)
{
    BusyFlags flags;
    flags.busy = BackupAvailability::engineBusy(status.busy, status.jobs);
    for (const EngineStatus::Job &job : status.jobs) {
        if (!job.isRunning())
            continue;
        if (job.phase && *job.phase == "upload")
            flags.uploading = true;
        if (job.kind == "backup")
            flags.backingUp = true;
    }
    return flags;
}

BusyFlags BusyReadings::take(const BusyReading &reading)
{
    switch (reading.kind) {
    case BusyReading::Kind::status:
        m_failures = 0;
        m_last = BusyFlags::of(*reading.status);
        return m_last;
    case BusyReading::Kind::failed:
        // With keptFailures at 2, failures one and two return the last flags and the third clears
        // them. A good status restarts the count.
        if (++m_failures <= keptFailures)
            return m_last;
        m_last = {};
        return m_last;
    case BusyReading::Kind::noSource:
        break;
    }
    m_failures = 0;
    m_last = {};
    return m_last;
}

} // namespace tolm
