// Backoff arithmetic. Durations are doubled exactly and saturate at the
// largest duration instead of overflowing, so a huge base still lands
// between cap / 2 and cap.
#include "jobs/retry/retry_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tolm::retry {

Duration Backoff::delay(std::uint32_t attempt, double jitter_value) const {
  const auto k = std::min<std::uint32_t>(attempt, 31);
  const auto largest = Duration::max().count();
  auto d = std::max<Duration::rep>(base.count(), 0);
  for (std::uint32_t i = 0; i < k; ++i) {
    if (d > largest / 2) {
      d = largest;
      break;
    }
    d *= 2;
  }
  d = std::min(d, std::max<Duration::rep>(cap.count(), 0));
  const auto half = d / 2;
  double x = jitter_value;
  if (!(x >= 0.0)) x = 0.0;  // also catches NaN
  if (x > 1.0) x = 1.0;
  const double rest_seconds = static_cast<double>(d - half) / 1e9;
  auto extra = static_cast<Duration::rep>(std::llround(rest_seconds * x * 1e9));
  extra = std::clamp<Duration::rep>(extra, 0, d - half);
  return Duration(half + extra);
}

Duration RetryPolicy::delay(Interruption interruption, std::uint32_t attempt, double jitter_value) const {
  const Backoff& scale = interruption == Interruption::Throttled ? long_backoff : short_backoff;
  return scale.delay(attempt, jitter_value);
}

double jitter() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const std::uint64_t bits = generator() >> 11;  // 53 bits
  return static_cast<double>(bits) * 0x1.0p-53;
}

}  // namespace tolm::retry
