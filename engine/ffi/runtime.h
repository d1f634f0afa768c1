// The engine's asynchronous runtime: one io_context run by 2 threads named
// "tolm-ffi". Jobs and asynchronous operations run their coroutines on it;
// a calling thread waits for the result. Dropping the runtime stops its
// threads.
//
// Any thread may post work; the destructor must not run on a runtime thread
// (it then lets the threads finish by themselves).
#pragma once

#include <memory>
#include <thread>
#include <vector>

namespace asio {
class io_context;
}

namespace tolm::ffi {

class Runtime {
 public:
  // Starts the threads; throws std::system_error when they cannot start.
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& context() noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with its threads
};

}  // namespace tolm::ffi
