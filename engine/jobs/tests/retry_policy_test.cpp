/*
 * Checks how long a retry waits and how that wait is slept. An interruption kind and an attempt
 * number select a doubling, capped ceiling, and a jitter value between 0 and 1 picks a point
 * between half that ceiling and all of it. Passing the jitter in as an argument makes the expected
 * durations exact. The remaining tests cover the random jitter source, the mapping from IMAP
 * source errors to interruption kinds, and a sleeper that can be replaced or stopped early.
 */
#include "jobs/retry/retry_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

#include "jobs/retry/interruption.h"
#include "jobs/retry/sleeper.h"
#include "sources/imap/imap_error.h"

namespace tolm::retry {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(Backoff, ShortScaleRangesPerAttempt) {
  const RetryPolicy policy;
  struct Case {
    std::uint32_t attempt;
    nanoseconds low;
    nanoseconds high;
  };
  // The ceiling is 5s doubled per attempt: attempt 3 gives 5s * 8 = 40s, so 20s to 40s. Attempt 6
  // would give 320s and is capped at 300s. Attempts 31 and 4000 show that a huge count stays at
  // the cap.
  const std::vector<Case> cases = {{0, 2500ms, 5s},  {1, 5s, 10s},    {2, 10s, 20s},   {3, 20s, 40s},
                                   {4, 40s, 80s},    {5, 80s, 160s},  {6, 150s, 300s}, {7, 150s, 300s},
                                   {31, 150s, 300s}, {4000, 150s, 300s}};
  for (const auto& c : cases) {
    EXPECT_EQ(policy.delay(Interruption::Connection, c.attempt, 0.0), c.low) << c.attempt;
    EXPECT_EQ(policy.delay(Interruption::Connection, c.attempt, 1.0), c.high) << c.attempt;
    EXPECT_EQ(policy.delay(Interruption::Quota, c.attempt, 1.0), c.high) << c.attempt;
    EXPECT_EQ(policy.delay(Interruption::LoginRejected, c.attempt, 0.0), c.low) << c.attempt;
  }
}

TEST(Backoff, ThrottlingUsesTheLongScale) {
  const RetryPolicy policy;
  EXPECT_EQ(policy.delay(Interruption::Throttled, 0, 0.0), 30s);
  EXPECT_EQ(policy.delay(Interruption::Throttled, 0, 1.0), 60s);
  EXPECT_EQ(policy.delay(Interruption::Throttled, 3, 0.0), 240s);
  EXPECT_EQ(policy.delay(Interruption::Throttled, 3, 1.0), 480s);
  // 60s * 16 = 960s exceeds the 900s cap, so the lower bound is half the cap, not 480s.
  EXPECT_EQ(policy.delay(Interruption::Throttled, 4, 0.0), 450s);
  EXPECT_EQ(policy.delay(Interruption::Throttled, 4, 1.0), 900s);
}

TEST(Backoff, JitterIsClampedAndInterpolates) {
  const Backoff backoff{5s, 300s};
  EXPECT_EQ(backoff.delay(0, -3.0), 2500ms);
  EXPECT_EQ(backoff.delay(0, 7.0), 5s);
  // Halfway between 2.5s and 5s: 2.5s + 0.5 * 2.5s = 3.75s.
  EXPECT_EQ(backoff.delay(0, 0.5), 3750ms);
}

TEST(Backoff, OverflowingBaseStaysWithinTheCap) {
  // A third of the range still fits when doubled once; the second doubling would overflow, so the
  // result has to settle at the cap.
  const Backoff backoff{nanoseconds(nanoseconds::max().count() / 3), 900s};
  for (std::uint32_t attempt : {0u, 1u, 2u, 31u, 100u}) {
    const auto d = backoff.delay(attempt, 0.3);
    EXPECT_GE(d, 450s);
    EXPECT_LE(d, 900s);
  }
  const Backoff uncapped{nanoseconds(nanoseconds::max().count() / 3), nanoseconds::max()};
  EXPECT_EQ(uncapped.delay(5, 0.0), nanoseconds(nanoseconds::max().count() / 2));
  EXPECT_EQ(uncapped.delay(31, 0.0), uncapped.delay(40, 0.0));
}

TEST(Backoff, OddNanosecondsRoundTheHalfDown) {
  const Backoff backoff{nanoseconds(7), nanoseconds(1000)};
  // Integer halving turns 7 into 3, yet full jitter must still reach 7.
  EXPECT_EQ(backoff.delay(0, 0.0), nanoseconds(3));
  EXPECT_EQ(backoff.delay(0, 1.0), nanoseconds(7));
}

TEST(Jitter, StaysInTheUnitInterval) {
  double lowest = 1.0;
  double highest = 0.0;
  for (int i = 0; i < 10000; ++i) {
    const double x = jitter();
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
  }
  // With 10000 evenly spread draws, missing either outer tenth is practically impossible, so a
  // failure points to a skewed or constant source.
  EXPECT_LT(lowest, 0.1);
  EXPECT_GT(highest, 0.9);
}

TEST(Interruption, TextsAndMappingFromSourceErrors) {
  EXPECT_EQ(interruption_text(Interruption::Connection), "connection lost");
  EXPECT_EQ(interruption_text(Interruption::Throttled), "server throttling");
  EXPECT_EQ(interruption_text(Interruption::Quota), "server quota exceeded");
  EXPECT_EQ(interruption_text(Interruption::LoginRejected), "login rejected on reconnection");

  using Kind = imap::ImapError::Kind;
  EXPECT_EQ(session_loss(imap::SourceError::from(imap::ImapError::simple(Kind::Throttled))), Interruption::Throttled);
  EXPECT_EQ(session_loss(imap::SourceError::from(imap::ImapError::simple(Kind::QuotaExceeded))), Interruption::Quota);
  EXPECT_EQ(session_loss(imap::SourceError::from(imap::ImapError::simple(Kind::LoginRejected))),
            Interruption::LoginRejected);
  EXPECT_EQ(session_loss(imap::SourceError::connection(std::string("gone"))), Interruption::Connection);
  const auto changed = imap::SourceError::from(imap::ImapError::uid_validity_changed(1, 2));
  // Changed UIDVALIDITY is not a lost session, hence no value here, while interruption_of falls
  // back to Connection.
  EXPECT_EQ(session_loss(changed), std::nullopt);
  EXPECT_EQ(interruption_of(changed), Interruption::Connection);
}

TEST(Sleeper, ReplacedSleeperReceivesThePolicyDurations) {
  std::vector<nanoseconds> seen;
  // Captures by reference, so calls through copies of the sleeper land in the same vector, which
  // must outlive them.
  const Sleeper sleeper([&](nanoseconds d, std::stop_token) {
    seen.push_back(d);
    return true;
  });
  const RetryPolicy policy;
  std::vector<nanoseconds> expected;
  for (std::uint32_t attempt = 0; attempt < 4; ++attempt) {
    const auto d = policy.delay(Interruption::Connection, attempt, 0.25);
    expected.push_back(d);
    const Sleeper copy = sleeper;
    EXPECT_TRUE(copy.sleep(d, {}));
  }
  EXPECT_EQ(seen, expected);
}

TEST(Sleeper, StopRequestEndsTheDefaultPauseEarly) {
  const Sleeper sleeper;
  std::stop_source stop;
  const auto started = std::chrono::steady_clock::now();
  // Declared after the stop source, so it is joined before that source is destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  // False means the pause was cut short, true that it ran its full length.
  EXPECT_FALSE(sleeper.sleep(300s, stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_FALSE(sleeper.sleep(1s, stop.get_token()));  // already stopped: returns at once
  EXPECT_TRUE(sleeper.sleep(1ms, {}));
}

}  // namespace
}  // namespace tolm::retry
