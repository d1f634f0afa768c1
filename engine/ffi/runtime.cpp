// Runtime threads and their names.
#include "ffi/runtime.h"

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace tolm::ffi {

struct Runtime::State {
  asio::io_context io{2};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
};

Runtime::Runtime() : state_(std::make_shared<State>()) {
  try {
    for (int i = 0; i < 2; ++i) {
      state_->threads.emplace_back([state = state_] {
        pthread_setname_np(pthread_self(), "tolm-ffi");
        for (;;) {
          try {
            state->io.run();
            return;
          } catch (...) {
            // A handler that throws must not take the runtime down; the
            // operation that owned it reports its own failure.
          }
        }
      });
    }
  } catch (...) {
    state_->work.reset();
    state_->io.stop();
    for (std::thread& t : state_->threads) t.join();
    throw;
  }
}

Runtime::~Runtime() {
  state_->work.reset();
  state_->io.stop();
  for (std::thread& t : state_->threads) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

asio::io_context& Runtime::context() noexcept { return state_->io; }

}  // namespace tolm::ffi
