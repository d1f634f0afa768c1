// The pause between a lost IMAP connection and the next reconnection, used
// alike by the backup run and the restore: an exponential backoff with a cap
// and jitter, a short scale for ordinary losses and a long one when the
// server throttles, and the two limits on losses that the callers count
// against. This module only says how long to wait; the callers count losses
// and decide when to give up. Plain values, any thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "jobs/retry/interruption.h"

namespace tolm::retry {

using Duration = std::chrono::nanoseconds;

struct Backoff {
  Duration base{};
  Duration cap{};

  // Between half and all of min(base × 2^min(attempt, 31), cap); jitter is
  // clamped to [0, 1] and picks the point in that range.
  Duration delay(std::uint32_t attempt, double jitter) const;
};

struct RetryPolicy {
  Backoff short_backoff{std::chrono::seconds(5), std::chrono::seconds(300)};
  Backoff long_backoff{std::chrono::seconds(60), std::chrono::seconds(900)};
  std::uint32_t max_consecutive = 5;  // losses in a row without progress
  std::uint32_t max_total = 20;       // losses in one run or restore

  // The long backoff for Throttled, the short one for everything else.
  Duration delay(Interruption interruption, std::uint32_t attempt, double jitter) const;
};

// Uniform in [0, 1), from a per-thread generator (not cryptographic).
double jitter();

}  // namespace tolm::retry
