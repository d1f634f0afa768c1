// The pauses of the backup run and the restore go through a Sleeper, so that
// cancelling a job ends a pause at once and tests can replace the waiting
// with a recorder. A Sleeper is cheap to copy (the copies share one function
// object) and may be used from any thread; each call is its own pause.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace tolm::retry {

class Sleeper {
 public:
  // Waits at least the duration, or less when stop is requested. Returns
  // true when the full pause passed, false when it was cut short by stop.
  using Function = std::function<bool(std::chrono::nanoseconds, std::stop_token)>;

  // The real sleeper: waits on a condition variable that a stop request wakes.
  Sleeper();
  explicit Sleeper(Function function);

  bool sleep(std::chrono::nanoseconds duration, std::stop_token stop) const;

 private:
  std::shared_ptr<const Function> function_;
};

}  // namespace tolm::retry
