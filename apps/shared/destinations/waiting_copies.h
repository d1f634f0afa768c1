// WaitingCopies: when the copies waiting on this computer for a destination
// go up by themselves. A destination whose last upload left copies behind
// (its newest finished upload for an account it backs up ended "failed" or
// "partial": a folder that turned read-only, a bucket that refused a file, a
// disk that was not connected) is tried again with a backup, without the
// person pressing Back Up All: a folder that was away and is there again at
// once, otherwise after a pause that doubles with every try that did not get
// them through. After `triesBeforeWaiting` such tries the copies wait for the
// next scheduled backup (a destination that keeps failing is told by its
// notice). Tries start only when a backup may start now (no job runs; a
// backup that runs sends them itself). Both programs use it: the application
// while its window is open, the agent whether or not it is.
//
// The look at the folders blocks on the file system (a hung network share
// may hold it) and `read` on the index: call both off the GUI thread. One
// object per watcher; not thread-safe.
#pragma once

#include "index/index_read_error.h"
#include "services/calendar.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tolm {

class TolmIndex;

class WaitingCopies {
public:
    using Folders = std::vector<std::pair<std::int64_t, std::filesystem::path>>;
    // A number in [0, 1] that picks each pause within its range.
    using Jitter = std::function<double()>;

    // The pause before try n + 1 lies between half and all of
    // min(firstPause × 2^n, longestPause): the engine's reconnection backoff.
    static constexpr std::chrono::seconds firstPause{5};
    static constexpr std::chrono::seconds longestPause{300};
    static constexpr int triesBeforeWaiting = 20;

    static std::chrono::seconds pause(int tries, double jitter);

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

    // The enabled destinations with copies waiting, from the index's
    // upload rows (the accounts whose deletion has begun left out).
    static IndexResult<std::set<std::int64_t>> read(const TolmIndex &index);

    explicit WaitingCopies(Jitter jitter = {});

    // One look at `now`: `waiting` as `read` gives it, `present` the folder
    // destinations as lookAt gives them (a destination it leaves out, a
    // bucket, counts as reachable). True when a backup is to start now for
    // the waiting copies; the tries it makes are counted then. With
    // `mayStart` false nothing is counted, so a later look starts it.
    bool due(const std::set<std::int64_t> &waiting, const std::map<std::int64_t, bool> &present, bool mayStart,
             Instant now);

private:
    struct Tries {
        int made = 0;
        std::optional<Instant> next{};  // none: at once, once reachable
    };
    Jitter m_jitter;
    std::map<std::int64_t, Tries> m_tries;
};

} // namespace tolm
