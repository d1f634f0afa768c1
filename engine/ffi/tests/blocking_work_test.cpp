/*
 * Awaits blocking work from an asio io_context and checks what reaches the completion handler: the
 * returned value, the thrown exception, or the value of work that was asked to stop. The first
 * test runs the context on its own thread until both coroutines end; the second runs it on another
 * thread, so that it can see the work start before cancelling.
 */
#include "ffi/ops/blocking_work.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace tolm::ffi::ops {
namespace {

using namespace std::chrono_literals;

TEST(BlockingWork, ReturnsTheWorkValueAndRethrowsItsFailure) {
  asio::io_context io;
  std::optional<int> value;
  std::exception_ptr thrown;
  asio::co_spawn(io, blocking_work<int>([](std::stop_token) { return 42; }),
                 [&](std::exception_ptr e, int v) {
                   if (!e) value = v;
                 });
  asio::co_spawn(io, blocking_work<int>([](std::stop_token) -> int { throw std::runtime_error("broken"); }),
                 [&](std::exception_ptr e, int) { thrown = e; });
  io.run();
  // An exception in place of the value leaves the optional empty, and an empty optional is unequal
  // to 42.
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(thrown != nullptr);
}

// Cancellation asks the work to stop; the await ends only once the work has
// returned, with what the work returned.
TEST(BlockingWork, CancellationStopsTheWorkAndWaitsForIt) {
  asio::io_context io;
  // Keeps io.run() from returning until the completion handler resets it, so the cancellation
  // posted later finds a running context.
  auto guard = asio::make_work_guard(io);
  asio::cancellation_signal signal;
  std::atomic<bool> work_running{false}, work_returned{false};
  std::optional<std::string> outcome;
  bool returned_before_completion = false;
  asio::co_spawn(io,
                 blocking_work<std::string>([&](std::stop_token stop) {
                   work_running = true;
                   while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                   std::this_thread::sleep_for(50ms);  // the work finishes its step first
                   work_returned = true;
                   return std::string("stopped");
                 }),
                 asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, std::string v) {
                   // Sampled inside the handler: an await that ended at the cancellation itself
                   // would read false here, as the work sleeps 50 ms more.
                   returned_before_completion = work_returned.load();
                   if (!e) outcome = v;
                   guard.reset();
                 }));
  std::thread runner([&] { io.run(); });
  while (!work_running) std::this_thread::sleep_for(1ms);
  // Posted, as a cancellation signal is not thread-safe and must be emitted where the coroutine
  // runs.
  asio::post(io, [&] { signal.emit(asio::cancellation_type::all); });
  runner.join();
  EXPECT_TRUE(returned_before_completion);
  EXPECT_EQ(outcome, "stopped");
}

}  // namespace
}  // namespace tolm::ffi::ops
