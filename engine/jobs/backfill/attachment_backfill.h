// Fills in the attachment kinds (and the attachment-names full-text row) of
// messages known to have attachments whose kinds the index lacks (stored
// before the index kept them). Reads the archive files front to back, in
// (file, offset) order, a page of at most 200 messages per step, and stops
// at the first check after its time budget.
//
// Resumable through "attachment_backfill_after:<account>" in schema_meta:
// the place of the last message handled, or, once a pass reached the end,
// "done:<n>" with the number of messages still pending then (unreadable
// ones). A done pass is not started again until more messages are pending
// than it left, so the same unreadable messages are not read on every run.
//
// Calling order: start; step until it returns false; finish. An error of
// any of them ends the pass.
//
// Threads: the job thread of the backup that holds the index writer; the
// object belongs to that caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/index/index.h"
#include "core/store/local_store.h"

namespace tolm::backfill {

// The monotonic clock that the budget is measured on; tests pass their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct AttachmentSummary {
  std::uint64_t filled = 0;
  std::uint64_t unreadable = 0;
  std::uint64_t bytes = 0;    // bytes of messages read
  std::uint64_t pending = 0;  // messages still lacking their kinds after the pass
  bool done = false;
  friend bool operator==(const AttachmentSummary&, const AttachmentSummary&) = default;
};

class AttachmentBackfill {
 public:
  // Without a budget the pass starts from the beginning and has no
  // deadline; with one it resumes at the stored cursor, and a zero budget
  // makes it finished at once.
  static index::Result<AttachmentBackfill> start(index::Index& index, std::int64_t account_id,
                                                 std::optional<std::chrono::steady_clock::duration> budget,
                                                 MonotonicClock clock = {});

  // One page; true when another step should follow.
  index::Result<bool> step(index::Index& index, const store::LocalStore& store);

  index::Result<AttachmentSummary> finish(index::Index& index);

  std::int64_t account_id() const noexcept { return account_id_; }
  const index::AttachmentCursor& cursor() const noexcept { return cursor_; }
  std::uint64_t filled() const noexcept { return filled_; }
  std::uint64_t unreadable() const noexcept { return unreadable_; }
  std::uint64_t bytes() const noexcept { return bytes_; }
  bool done() const noexcept { return done_; }
  bool finished() const noexcept { return finished_; }

 private:
  AttachmentBackfill(std::int64_t account_id, MonotonicClock clock)
      : account_id_(account_id), clock_(std::move(clock)) {}

  bool past_deadline() const;
  index::Result<void> write(index::Index& index, const std::vector<index::AttachmentItem>& items);

  std::int64_t account_id_ = 0;
  MonotonicClock clock_;
  index::AttachmentCursor cursor_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::uint64_t filled_ = 0;
  std::uint64_t unreadable_ = 0;
  std::uint64_t bytes_ = 0;
  bool done_ = false;
  bool finished_ = false;
};

}  // namespace tolm::backfill
