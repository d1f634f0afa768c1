// BusyFlags: the three engine activity flags the windows show (a job runs, a
// backup runs, a running job uploads), derived from one engine status, and
// BusyReadings, which turns a sequence of status reads into flags. A read
// that fails keeps the flags of the last good read for two failures in a
// row, so one slow reply of the agent does not make "Stop Backup" flicker
// away; the third failure in a row clears them. No source at all (no engine
// started here, no agent) clears them at once.
//
// Plain values; BusyReadings is owned by the application model on the GUI
// thread.
#pragma once

#include "bridge/engine_status.h"

#include <cstdint>
#include <optional>

namespace tolm {

struct BusyFlags {
    bool busy = false;       // the engine says busy, or a job runs
    bool uploading = false;  // a running job is in its "upload" phase
    bool backingUp = false;  // a job of kind "backup" runs

    static BusyFlags of(const EngineStatus &status);
    bool operator==(const BusyFlags &) const = default;
};

// What one refresh found.
struct BusyReading {
    enum class Kind { status, failed, noSource };
    Kind kind = Kind::noSource;
    std::optional<EngineStatus> status{};  // Kind::status only
    // The order in which the readings were started (AppModel's readBusy
    // numbers them): one posted late must not undo a newer one.
    std::uint64_t serial = 0;

    static BusyReading of(EngineStatus status) { return {Kind::status, std::move(status), 0}; }
    static BusyReading failed() { return {Kind::failed, std::nullopt, 0}; }
    static BusyReading noSource() { return {Kind::noSource, std::nullopt, 0}; }
};

class BusyReadings {
public:
    // Failed reads in a row whose flags are the last good ones.
    static constexpr int keptFailures = 2;

    BusyFlags take(const BusyReading &reading);
    // Flags set by the model itself when it started a job: what a failed
    // read keeps from now on.
    void assume(const BusyFlags &flags) { m_last = flags; }

private:
    BusyFlags m_last{};
    int m_failures = 0;
};

} // namespace tolm
