// Reaching the real test peers that scripts/test starts (tests/peers/).
// Each peer publishes its address and credentials as environment variables.
// Outside scripts/test a test that needs a missing peer is skipped; under
// scripts/test (TOLM_REQUIRE_PEERS=1) a missing peer is a failure.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tolm::test {

inline std::optional<std::string> peer_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

inline bool peers_required() {
  const char* value = std::getenv("TOLM_REQUIRE_PEERS");
  return value != nullptr && std::string(value) == "1";
}

}  // namespace tolm::test

// Reads a peer variable into `var`, or skips (fails under scripts/test).
#define TOLM_REQUIRE_PEER_ENV(var, name)                                        \
  std::string var;                                                              \
  do {                                                                          \
    auto tolm_peer_value_ = ::tolm::test::peer_env(name);                       \
    if (!tolm_peer_value_) {                                                    \
      if (::tolm::test::peers_required()) FAIL() << "peer variable " name " is not set"; \
      GTEST_SKIP() << "peer variable " name " is not set (run scripts/test)";  \
    }                                                                           \
    var = *tolm_peer_value_;                                                    \
  } while (0)
