/*
 * Settles how many sessions to open, then turns batch timings into a choice between one session
 * and several. The caller loops: next names a side and size, the caller sends and times that
 * batch, and record adds it to that side's tally and lets decide compare. Once verdict_ is set it
 * stays, so next returns none and record ignores later batches.
 */
#include "jobs/restore/session_count.h"

#include <algorithm>

namespace tolm::restore {

std::size_t session_count(const imap::ServerCaps& caps, std::optional<std::uint8_t> connections) {
  if (connections) return std::max<std::size_t>(1, *connections);
  if (caps.literal_plus) return 1;
  return 4;
}

SessionTrial::SessionTrial(std::size_t one_batch, std::size_t spread_batch)
    : one_batch_(std::max<std::size_t>(1, one_batch)), spread_batch_(std::max<std::size_t>(1, spread_batch)) {}

std::optional<SessionTrial::Next> SessionTrial::next() const {
  if (verdict_) return std::nullopt;
  if (one_.messages == 0) return Next{Side::One, std::min(kFirstSample, one_batch_)};
  if (spread_.messages == 0) return Next{Side::Spread, spread_batch_};
  // Turns: the side with fewer timed messages goes next.
  if (spread_.messages < one_.messages) return Next{Side::Spread, spread_batch_};
  return Next{Side::One, one_batch_};
}

void SessionTrial::record(const Next& asked, std::size_t messages, double seconds, std::uint64_t left) {
  // Asked for 8, a batch of 4 counts but one of 3 does not; the tallies then stay as they were and
  // next asks for the same side again.
  if (verdict_ || messages == 0 || messages * 2 < asked.messages) return;
  Tally& tally = asked.side == Side::One ? one_ : spread_;
  tally.messages += messages;
  tally.seconds += std::max(seconds, 0.0);
  decide(left);
}

void SessionTrial::decide(std::uint64_t left) {
  if (spread_.messages == 0) {
    const auto per = one_seconds_per_message();
    // At 0.05 seconds per message with 100 left, the rest takes 5 seconds, under kWorthSeconds, so
    // one session stays.
    if (per && (*per < kQuickAppend || static_cast<double>(left) * *per < kWorthSeconds)) verdict_ = false;
    return;
  }
  if (one_.messages == 0) return;
  const double ratio = spread_.rate() / one_.rate();
  if (ratio >= kClear) {
    verdict_ = true;
  } else if (ratio * kClear <= 1.0) {
    verdict_ = false;
  } else if (one_.messages >= kEnough && spread_.messages >= kEnough) {
    verdict_ = ratio > kMargin;
  }
}

std::optional<double> SessionTrial::one_seconds_per_message() const {
  if (one_.messages == 0) return std::nullopt;
  return one_.seconds / static_cast<double>(one_.messages);
}

}  // namespace tolm::restore
