// How many sessions a restore appends over, from what the target server
// announced after the first login, and the trial that keeps the faster of
// one session and all of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sources/imap/imap_source.h"

namespace tolm::restore {

// The connections setting when one is given (at least 1). Otherwise one
// session when the server takes pipelined APPENDs (LITERAL+): one session
// then keeps the line full at any distance. Every other server waits a round
// trip for each APPEND's continuation, so four sessions are opened and the
// restore times them against one (SessionTrial): some servers store APPENDs
// that arrive side by side into one folder one after the other, and there
// one session is as fast.
std::size_t session_count(const imap::ServerCaps& caps, std::optional<std::uint8_t> connections);

// The timing that decides whether the batches of a restore go over all live
// sessions or over the primary alone. Batches over one side and the other
// take turns, timed whole, and the tallies are compared as messages per
// second: a small sample over one session first (over a distance it costs
// several times what it would over all sessions), then full batches. A clear
// difference (half as fast again either way) decides at once; otherwise the turns
// go on until each side has timed enough messages that a loaded machine's
// noise from one batch to the next evens out, and several sessions are kept
// only when they were faster by a tenth. One session is kept without trying
// several when an APPEND over it takes only a few milliseconds (no round
// trip worth overlapping: the server's own storing sets the pace), or when
// the rest of the restore would take only a few seconds over it: several
// cannot win back what a batch of them risks on a server where they wait on
// each other (about a second each time on Courier).
class SessionTrial {
 public:
  enum class Side { One, Spread };
  struct Next {
    Side side = Side::One;
    std::size_t messages = 0;  // at most this many messages in the batch
  };

  // Messages in the first batch over one session.
  static constexpr std::size_t kFirstSample = 8;
  // Messages each side has to have timed before a close call is made.
  static constexpr std::size_t kEnough = 96;
  // What several sessions must gain in a close call.
  static constexpr double kMargin = 1.1;
  // A ratio of rates beyond this (either way) decides at once.
  static constexpr double kClear = 1.5;
  // Below this many seconds of the rest over one session, no trial.
  static constexpr double kWorthSeconds = 10.0;
  // Below this many seconds per APPEND over one session, no trial.
  static constexpr double kQuickAppend = 0.010;

  // The batch limits of the restore over one session and over all of them
  // (0 counts as 1): the trial times batches as the restore sends them.
  SessionTrial(std::size_t one_batch, std::size_t spread_batch);

  // The next batch to time; none once decided.
  std::optional<Next> next() const;
  // A batch asked for as `asked` took `seconds` for `messages` messages
  // (fewer when the folder ran out: a batch of less than half is not
  // counted); `left` messages of the restore wait after it.
  void record(const Next& asked, std::size_t messages, double seconds, std::uint64_t left);
  // The decision: all live sessions (true) or the primary alone (false).
  std::optional<bool> spreads() const { return verdict_; }
  // Seconds per message over one session, once timed.
  std::optional<double> one_seconds_per_message() const;
  // The messages per second timed on each side so far (0 when none).
  double one_rate() const { return one_.rate(); }
  double spread_rate() const { return spread_.rate(); }

 private:
  struct Tally {
    std::size_t messages = 0;
    double seconds = 0;
    double rate() const { return messages == 0 ? 0.0 : static_cast<double>(messages) / std::max(seconds, 1e-6); }
  };
  void decide(std::uint64_t left);

  std::size_t one_batch_;
  std::size_t spread_batch_;
  Tally one_;
  Tally spread_;
  std::optional<bool> verdict_;
};

}  // namespace tolm::restore
