// Change observation of the index: tells the caller when the engine has
// committed, by polling "PRAGMA data_version" (one cheap read per span while
// nothing is written). observeChanges is blocking: run it on a worker
// thread (for example a std::jthread) and stop it through the stop token;
// a pending sleep then ends at once.
//
// On the first pass, and after every pass on which the data version moved,
// it calls `read` with the index and hands the value to `yield` unless it
// equals the value handed out last. It returns nothing when stopped and the
// error when the version read or `read` fails: the loop ends at the first
// error and makes no retry; the caller decides whether to observe again
// (with a back-off). `yield` runs on the observing thread.
#pragma once

#include "index/tolm_index.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tolm {

template <typename T>
std::optional<IndexReadError> observeChanges(const TolmIndex &index, std::chrono::milliseconds every,
                                             const std::function<IndexResult<T>(const TolmIndex &)> &read,
                                             const std::function<void(const T &)> &yield, std::stop_token stop)
{
    std::optional<T> last{};
    std::optional<std::int64_t> actedOn{};
    std::mutex mutex{};
    std::condition_variable_any wake{};
    while (!stop.stop_requested()) {
        const IndexResult<std::int64_t> version = index.dataVersion();
        if (!version)
            return version.error();
        if (!actedOn || *actedOn != *version) {
            IndexResult<T> value = read(index);
            if (!value)
                return value.error();
            if (!last || !(*last == *value)) {
                last = std::move(*value);
                yield(*last);
            }
        }
        actedOn = *version;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, every, [] { return false; });
    }
    return std::nullopt;
}

} // namespace tolm
