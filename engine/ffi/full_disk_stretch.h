// The backups a full disk kept from opening their runs, told in the history.
//
// While the disk with the data is full the index cannot take a write, so a
// backup refused there (or stopped before it could open its run) leaves no
// run behind. The engine keeps the fact here, in memory, and writes it as
// one failed backup run per account, with an account-level "disk_full"
// error, once a write goes through. One run stands for a whole stretch of
// refusals: later refusals of the stretch move its end, they add no row.
// The stretch ends with the first backup job that finishes.
//
// Not thread-safe: the engine holds it under its job table's lock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>

#include "core/error/ffi_error.h"

namespace tolm::index {
class Index;
}

namespace tolm::ffi {

// The error kind of the runs written here.
inline constexpr const char* kDiskFullErrorKind = "disk_full";

class FullDiskStretch {
 public:
  using Time = std::chrono::system_clock::time_point;

  // One more backup of `account_id` (0: every account) that the full disk
  // kept from opening runs; `since` is when it began.
  void note(std::int64_t account_id, Time since, Time now);
  bool empty() const { return !all_ && accounts_.empty(); }
  // The stretch is over: a backup went through.
  void end() {
    all_.reset();
    accounts_.clear();
  }

  // Writes what is not written yet (and moves the end of what is): for each
  // account the refusals concern whose newest backup run began before them,
  // a failed run from the first refusal to the last. Kept for a later try
  // when the index refuses.
  std::expected<void, FfiError> write(index::Index& writer);

 private:
  struct Span {
    Time first;
    Time last;
    void widen(const Span& other) {
      first = std::min(first, other.first);
      last = std::max(last, other.last);
    }
  };
  struct Entry {
    Span span;
    std::optional<std::int64_t> run_id;  // the run written for it
    bool written = false;                // the run shows the whole span
  };
  // Refusals of a backup of every account, spread over the accounts at
  // the next write (the index tells which they are).
  std::optional<Span> all_;
  std::map<std::int64_t, Entry> accounts_;
};

}  // namespace tolm::ffi
