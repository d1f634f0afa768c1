// IndexObserver: follows the engine's index for the application model. A
// thread of its own polls the database's data version every interval and,
// when it moved, reads a snapshot (overview, destinations, dashboard, the
// destination library) and
// hands it on when it differs from the last one.
//
// The observation never ends on its own. A failing read (a lock held longer
// than the busy wait, an I/O error, a schema being changed) or an index file
// that is gone or was replaced is reported, the last data stays with the
// receiver, and the observer tries again after a back-off that doubles from
// `firstRetry` up to `maxRetry`; after `reopenAfter` failures in a row it
// opens the index file afresh (again after each further `reopenAfter`). A
// replaced file is reopened at once. The first good snapshot after failures
// resets the back-off.
//
// Threads: the callbacks run on the observer's thread; the receiver posts
// them to its own. retryNow may be called from any thread. The destructor
// stops the thread and joins it (a read in progress finishes first, at most
// the index's busy wait).
#pragma once

#include "destinations/destination_entry.h"
#include "index/dashboard.h"
#include "index/index_read_error.h"
#include "index/tolm_index.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tolm {

// What the application model takes from the index on each change.
struct IndexSnapshot {
    std::vector<AccountOverview> accounts{};
    std::vector<SinkSummary> sinks{};
    DashboardSnapshot dashboard{};
    std::vector<DestinationEntry> library{};

    static IndexResult<IndexSnapshot> read(const TolmIndex &index);
    bool operator==(const IndexSnapshot &) const = default;
};

class IndexObserver {
public:
    struct Timing {
        std::chrono::milliseconds every{1000};
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds maxRetry{30000};
        int reopenAfter = 3;
    };

    using Open = std::function<IndexResult<std::shared_ptr<TolmIndex>>()>;

    struct Events {
        std::function<void(const IndexSnapshot &)> snapshot;
        // A failure, and how long the observer waits before it tries again.
        std::function<void(const IndexReadError &, std::chrono::milliseconds retryIn)> failed;
        // The index was opened afresh; the receiver's reads should use it.
        std::function<void(const std::shared_ptr<TolmIndex> &)> reopened;
    };

    // `open` opens the index file again (TolmIndex::open of its path when
    // not given).
    IndexObserver(std::shared_ptr<TolmIndex> index, Timing timing, Events events, Open open = {});
    ~IndexObserver();
    IndexObserver(const IndexObserver &) = delete;
    IndexObserver &operator=(const IndexObserver &) = delete;

    // Ends a back-off wait at once (the user pressed Retry).
    void retryNow();

    // The back-off before the attempt that follows `failures` failures in a
    // row (1 for the first failure).
    static std::chrono::milliseconds backOff(int failures, const Timing &timing);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::jthread m_thread;
};

} // namespace tolm
