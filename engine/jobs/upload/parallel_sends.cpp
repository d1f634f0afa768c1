// The worker threads behind send_in_parallel and the in-order booking.
#include "jobs/upload/parallel_sends.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolm::upload {

namespace {

// Ends the workers when the booking leaves early, whatever the way out.
struct HaltOnExit {
  std::stop_source& halt;
  ~HaltOnExit() { halt.request_stop(); }
};

}  // namespace

UploadResult<StepOutcome> send_in_parallel(std::span<const std::size_t> positions, std::size_t parallel,
                                           const SendFile& send, const SettleFile& settle, std::stop_token stop) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::optional<FileOutcome>> outcomes;
  } shared;
  shared.outcomes.resize(positions.size());

  std::stop_source halt;
  std::stop_callback forward_stop(stop, [&halt] { halt.request_stop(); });
  std::atomic<std::size_t> next{0};

  // Every claimed slot gets an outcome, also after a halt (a cancelled one),
  // so the booking never waits for a slot nobody fills.
  auto work = [&] {
    const std::stop_token token = halt.get_token();
    for (std::size_t i = next++; i < positions.size(); i = next++) {
      FileOutcome outcome;
      if (!token.stop_requested()) {
        try {
          outcome = send(positions[i], token);
        } catch (const std::exception&) {
          outcome.stored = std::unexpected(sinks::SinkError::io_other("blocking task failed"));
        }
      }
      {
        std::lock_guard lock(shared.mutex);
        shared.outcomes[i] = std::move(outcome);
      }
      shared.ready.notify_all();
    }
  };

  std::vector<std::jthread> workers;
  HaltOnExit halt_on_exit{halt};  // destroyed before the workers are joined
  const std::size_t count = std::min(parallel, positions.size());
  for (std::size_t t = 0; t < count; ++t) workers.emplace_back(work);

  for (std::size_t i = 0; i < positions.size(); ++i) {
    FileOutcome outcome;
    {
      std::unique_lock lock(shared.mutex);
      shared.ready.wait(lock, [&] { return shared.outcomes[i].has_value(); });
      outcome = std::move(*shared.outcomes[i]);
      shared.outcomes[i].reset();
    }
    if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
    auto settled = settle(positions[i], outcome);
    if (!settled) return std::unexpected(settled.error());
    if (*settled == StepOutcome::Abandon) return StepOutcome::Abandon;
  }
  return StepOutcome::Continue;
}

}  // namespace tolm::upload
