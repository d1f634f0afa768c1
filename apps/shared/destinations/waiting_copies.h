// WaitingCopies: when the copies waiting on this computer for a folder
// destination go up by themselves. A folder destination whose uploads
// failed (the notification state's sinkDownSince) and that is there again
// gets its copies at once rather than with the next backup: once per
// absence, and only when a backup may start now (no job runs; a backup that
// runs sends them itself). Both programs use it: the application while its
// window is open, the agent whether or not it is.
//
// The look at the folders blocks on the file system (a hung network share
// may hold it): call `lookAt` off the GUI thread. One object per watcher;
// not thread-safe.
#pragma once

#include "services/calendar.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace tolm {

class WaitingCopies {
public:
    using Folders = std::vector<std::pair<std::int64_t, std::filesystem::path>>;

    // The enabled folder destinations among `sinks` (the index's
    // SinkRecord or SinkSummary), with their folders.
    template <class Sinks>
    static Folders folderDestinations(const Sinks &sinks)
    {
        Folders folders;
        for (const auto &sink : sinks)
            if (sink.kind == "local" && sink.enabled && sink.path)
                folders.emplace_back(sink.id, *sink.path);
        return folders;
    }
    // Each folder destination and whether it is there now.
    static std::map<std::int64_t, bool> lookAt(const Folders &folders);

    // One look: `present` as lookAt gives it, `downSince` the destinations
    // whose uploads failed. True when the waiting copies are to be sent now;
    // a destination counts once until its uploads have gone through again
    // (it leaves `downSince`). With `mayStart` false nothing is counted, so
    // a later look sends them.
    bool returned(const std::map<std::int64_t, bool> &present, const std::map<std::int64_t, Instant> &downSince,
                  bool mayStart);

private:
    std::set<std::int64_t> m_sent;
};

} // namespace tolm
