// Small helpers of the export tests: a private temporary folder, the status
// record as parsed JSON, and waiting for a condition on it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "temp_dir.h"
#include "tolm/tolm.h"

namespace tolm::ffi::testing_support {

using ::tolm::test::TempDir;

// A reply handed out by an export, freed when dropped.
struct Reply {
  char* text = nullptr;
  ~Reply() { tolm_free_string(text); }
  nlohmann::json json() const { return nlohmann::json::parse(text); }
};

inline nlohmann::json status() {
  Reply reply;
  EXPECT_EQ(tolm_status(&reply.text), 0);
  return reply.json();
}

inline std::string status_text() {
  Reply reply;
  EXPECT_EQ(tolm_status(&reply.text), 0);
  return reply.text;
}

// Polls the status until `ready` holds (or fails the test after 10 s).
inline nlohmann::json wait_for_status(const std::function<bool(const nlohmann::json&)>& ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    nlohmann::json s = status();
    if (ready(s)) return s;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "status never reached the expected state: " << s.dump();
      return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline nlohmann::json wait_until_idle() {
  return wait_for_status([](const nlohmann::json& s) { return s["busy"] == false; });
}

}  // namespace tolm::ffi::testing_support
