// The default sleeper: a condition-variable wait that std::stop_token wakes.
#include "jobs/retry/sleeper.h"

#include <condition_variable>
#include <mutex>

namespace tolm::retry {
namespace {

bool wait_unless_stopped(std::chrono::nanoseconds duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  // Tested after the stop request, so a zero or negative pause still returns false once stop was
  // requested.
  if (duration <= std::chrono::nanoseconds::zero()) return true;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate never holds, so a spurious wakeup goes on waiting; wait_for returns false after
  // a timeout and a stop alike, and the token tells them apart.
  const auto stopped = wake.wait_for(lock, stop, duration, [] { return false; });
  return !stopped && !stop.stop_requested();
}

}  // namespace

Sleeper::Sleeper() : function_(std::make_shared<const Function>(wait_unless_stopped)) {}

Sleeper::Sleeper(Function function) : function_(std::make_shared<const Function>(std::move(function))) {}

bool Sleeper::sleep(std::chrono::nanoseconds duration, std::stop_token stop) const {
  return (*function_)(duration, std::move(stop));
}

}  // namespace tolm::retry
