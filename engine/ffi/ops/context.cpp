/*
 * Opens the store and index handles that operations work with and turns their failures into the
 * engine's own error type. Readers get one attempt, while a writer is retried for a bounded time
 * as long as the lock is the only obstacle. Every function takes its paths from the context, so
 * the damaged mark lands on the same index file that the openers use.
 */
#include "ffi/ops/context.h"

#include "core/error/log.h"
#include "ffi/errors.h"

#include <thread>

namespace tolm::ffi::ops {

std::expected<store::LocalStore, FfiError> open_store(const Ctx& ctx) {
  auto opened = store::LocalStore::open(ctx.store_dir());
  if (!opened) return std::unexpected(FfiError(ErrorCode::Storage, "store: " + opened.error().message()));
  return std::move(*opened);
}

std::expected<std::unique_ptr<index::Index>, FfiError> open_reader(const Ctx& ctx) {
  auto opened = index::Index::open_read_only(ctx.index_path());
  if (!opened) return std::unexpected(from_index_error(opened.error()));
  return std::make_unique<index::Index>(std::move(*opened));
}

std::expected<std::unique_ptr<index::Index>, FfiError> open_writer(const Ctx& ctx) {
  using Clock = std::chrono::steady_clock;
  // With a pause of 20 ms and a patience of 5000 ms there are at most about 250 further tries. The
  // time is checked before the pause, so the last try can fall slightly after the bound.
  constexpr std::chrono::milliseconds kPoll{20};
  const auto start = Clock::now();
  auto opened = index::Index::open(ctx.index_path());
  bool waited = false;
  // flock has no timed wait; the lock is tried again until the bound.
  while (!opened && opened.error().kind() == index::IndexError::Kind::Locked && Clock::now() - start < kWriterPatience) {
    if (!waited)
      log::event(log::Level::Info, "tolm_ffi::ops", "index writer held elsewhere; waiting",
                 {{"patience_ms", static_cast<std::int64_t>(kWriterPatience.count())}});
    waited = true;
    std::this_thread::sleep_for(kPoll);
    opened = index::Index::open(ctx.index_path());
  }
  // Reached after success and failure alike; an open that never met the lock logs nothing.
  if (waited) {
    const auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    log::event(log::Level::Info, "tolm_ffi::ops", opened ? "index writer taken after a wait" : "index writer still held",
               {{"waited_ms", static_cast<std::int64_t>(waited_ms)}});
  }
  if (!opened) return std::unexpected(from_index_error(opened.error()));
  return std::make_unique<index::Index>(std::move(*opened));
}

void note_damaged_index(const Ctx& ctx) {
  if (auto marked = index::Index::mark_damaged(ctx.index_path()); !marked) {
    log::event(log::Level::Error, "tolm_ffi::ops", "could not mark the damaged index",
               {{"error", marked.error().message()}});
    // Returns here so that the log never claims a mark that was not made.
    return;
  }
  log::event(log::Level::Error, "tolm_ffi::ops", "index damaged: no longer written",
             {{"path", ctx.index_path().string()}});
}

}  // namespace tolm::ffi::ops
