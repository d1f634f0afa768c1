// The withheld panic line: thread name and place, never the failure's text.
#include "ffi/panic.h"

#include <pthread.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tolm::ffi::panic {
namespace {

// Checks that the panic line is built from the thread name, file, line and column, and that a
// thread without a name of its own reads as `unnamed`.
TEST(PanicLine, NamesThreadAndPlaceOnly) {
  EXPECT_EQ(describe("tolm-job-12", "engine/ffi/engine.cpp", 210, 7),
            "tolm: internal error (panic) in thread 'tolm-job-12' at engine/ffi/engine.cpp:210:7; details withheld to "
            "keep message content out of logs");
}

TEST(PanicLine, ThreadNames) {
  std::string unnamed;
  std::string named;
  std::thread([&] { unnamed = current_thread_name(); }).join();
  std::thread([&] {
    // Linux allows 15 characters here; this name has 10.
    pthread_setname_np(pthread_self(), "tolm-job-3");
    named = current_thread_name();
  }).join();
  EXPECT_EQ(unnamed, "unnamed");
  EXPECT_EQ(named, "tolm-job-3");
}

}  // namespace
}  // namespace tolm::ffi::panic
