// The index observation thread: data-version polling, snapshots, back-off
// and reopening.
#include "index_observer.h"

#include "services/log_categories.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace tolm {

namespace {

// SQLite's "unable to open database file", for a file that is gone.
constexpr int cantOpen = 14;

// Watches the index file from one thread and reports what changed. Each pass first compares the
// file's device and inode with those remembered at opening, then the data version, and reads a
// full snapshot only when the version moved. A failed pass drops the remembered snapshot and
// version, reports the error and waits with growing delays. The thread and the observer share one
// State, in which only the retry flag is touched from both sides while the thread runs.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

// A file renamed over the old one keeps the path but has another inode, which is how a replacement
// shows. Any stat failure counts as no file.
std::optional<FileIdentity> identityOf(const std::string &path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

} // namespace

// All or nothing: the first read that fails ends the call with its error, so a partly filled
// snapshot is never handed on.
IndexResult<IndexSnapshot> IndexSnapshot::read(const TolmIndex &index)
{
    IndexSnapshot snapshot;
    auto accounts = index.overview();
    if (!accounts)
        return std::unexpected(accounts.error());
    auto sinks = index.sinks();
    if (!sinks)
        return std::unexpected(sinks.error());
    auto dashboard = index.dashboard();
    if (!dashboard)
        return std::unexpected(dashboard.error());
    auto library = index.destinationLibrary();
    if (!library)
        return std::unexpected(library.error());
    snapshot.accounts = std::move(*accounts);
    snapshot.sinks = std::move(*sinks);
    snapshot.dashboard = std::move(*dashboard);
    snapshot.library = std::move(*library);
    return snapshot;
}

struct IndexObserver::State {
    Timing timing;
    Events events;
    Open open;
    std::string path;

    std::mutex mutex;
    std::condition_variable_any wake;
    // Guarded by `mutex`; set by retryNow and cleared at the end of each wait.
    bool retryRequested = false;

    // Owned by the observer thread.
    std::shared_ptr<TolmIndex> index;
    std::optional<FileIdentity> identity;
    std::optional<IndexSnapshot> last;
    // The data version whose snapshot was last read successfully; empty forces a fresh read.
    std::optional<std::int64_t> actedOn;

    // Waits `span`; true when it ended early because of a retry request.
    void wait(std::chrono::milliseconds span, std::stop_token stop, bool retryEnds)
    {
        std::unique_lock lock(mutex);
        // The stop token ends the wait early in either mode. With retryEnds, a request made before
        // the wait began ends it at once; without it, the request is ignored and then cleared.
        wake.wait_for(lock, stop, span, [&] { return retryEnds && retryRequested; });
        retryRequested = false;
    }

    // On failure the old index and identity stay in place, so a replaced file still differs and
    // the next pass tries again.
    bool reopen()
    {
        IndexResult<std::shared_ptr<TolmIndex>> opened = open();
        if (!opened) {
            qCWarning(appLog, "index could not be opened again: code %d", opened.error().code);
            return false;
        }
        index = std::move(*opened);
        identity = identityOf(path);
        // Version and snapshot belong to the previous connection; keeping them could make the new
        // file look unchanged.
        last.reset();
        actedOn.reset();
        qCInfo(appLog, "index opened again");
        if (events.reopened)
            events.reopened(index);
        return true;
    }

    std::optional<IndexReadError> pass()
    {
        const std::optional<FileIdentity> now = identityOf(path);
        if (!now)
            return IndexReadError{cantOpen, "the index file is missing"};
        // Also true when the file was missing at construction, since an empty identity differs
        // from a present one.
        if (now != identity && !reopen())
            return IndexReadError{cantOpen, "the index file was replaced and cannot be opened"};
        const IndexResult<std::int64_t> version = index->dataVersion();
        if (!version)
            return version.error();
        if (!actedOn || *actedOn != *version) {
            IndexResult<IndexSnapshot> snapshot = IndexSnapshot::read(*index);
            if (!snapshot)
                return snapshot.error();
            // The version can move without altering anything the snapshot holds; such a change is
            // not passed on.
            if (!last || !(*last == *snapshot)) {
                last = std::move(*snapshot);
                events.snapshot(*last);
            }
        }
        // Reached only after a successful read. The version was fetched before the snapshot, so a
        // write landing between the two shows up as a new version in the next pass.
        actedOn = *version;
        return std::nullopt;
    }

    void run(std::stop_token stop)
    {
        int failures = 0;
        while (!stop.stop_requested()) {
            const std::optional<IndexReadError> error = pass();
            if (!error) {
                failures = 0;
                wait(timing.every, stop, false);
                continue;
            }
            ++failures;
            const std::chrono::milliseconds delay = backOff(failures, timing);
            qCWarning(appLog, "index observation failed: code %d, trying again in %lld ms", error->code,
                      static_cast<long long>(delay.count()));
            // The next good pass hands its snapshot on even when nothing
            // changed, so the receiver learns that the observation is back.
            last.reset();
            actedOn.reset();
            if (events.failed)
                events.failed(*error, delay);
            wait(delay, stop, true);
            if (stop.stop_requested())
                break;
            // With reopenAfter at 3 this happens after failures 3, 6, 9 and so on; zero turns it
            // off and avoids a division by zero. The result can be ignored because the next pass
            // reports any remaining trouble.
            if (timing.reopenAfter > 0 && failures % timing.reopenAfter == 0)
                reopen();
        }
    }
};

IndexObserver::IndexObserver(std::shared_ptr<TolmIndex> index, Timing timing, Events events, Open open)
    : m_state(std::make_shared<State>())
{
    m_state->timing = timing;
    m_state->events = std::move(events);
    // The path has to be taken before `index` is moved away below.
    m_state->path = index->path();
    m_state->open = open ? std::move(open) : Open([path = m_state->path] { return TolmIndex::open(path); });
    m_state->index = std::move(index);
    m_state->identity = identityOf(m_state->path);
    // Started last, because the thread uses the state immediately. Its own copy of the shared
    // pointer keeps the state alive.
    m_thread = std::jthread([state = m_state](std::stop_token stop) { state->run(stop); });
}

// Must not run on the observer's thread, for instance from a callback, as a thread cannot join
// itself.
IndexObserver::~IndexObserver()
{
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

void IndexObserver::retryNow()
{
    {
        // Setting the flag under the lock keeps the request from slipping in between the waiter's
        // check and its sleep.
        std::lock_guard lock(m_state->mutex);
        m_state->retryRequested = true;
    }
    m_state->wake.notify_all();
}

std::chrono::milliseconds IndexObserver::backOff(int failures, const Timing &timing)
{
    std::chrono::milliseconds delay = timing.firstRetry;
    // With the default timing, failures 1 to 5 give 1, 2, 4, 8 and 16 seconds; the sixth reaches
    // 32 and is cut to 30. Stopping at maxRetry also keeps the doubling from overflowing.
    for (int i = 1; i < failures && delay < timing.maxRetry; ++i)
        delay *= 2;
    return std::min(delay, timing.maxRetry);
}

} // namespace tolm
