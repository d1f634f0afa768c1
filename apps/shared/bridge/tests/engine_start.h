// The real engine of the test process: its status read straight from
// tolm_status, and tolm_init on a temporary data directory. Every test runs
// in a process of its own, so a test that needs an engine never started
// gets one.
#pragma once

#include "temp_dir.h"

#include <tolm/tolm.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolm::test {

inline nlohmann::json engineStatus()
{
    char *reply = nullptr;
    const std::int32_t status = tolm_status(&reply);
    auto parsed = nlohmann::json::parse(reply ? reply : "", nullptr, false);
    tolm_free_string(reply);
    EXPECT_EQ(status, 0);
    return parsed;
}

inline bool engineStarted()
{
    return engineStatus().value("initialized", false);
}

// Starts the engine once per process; the data directory lives as long as
// the process.
inline void startEngine()
{
    static TempDir root("tolm-bridge");
    static const std::string dataDir = (root / "data").string();
    if (engineStarted())
        return;
    ASSERT_EQ(tolm_init(dataDir.c_str(), "{}"), 0) << engineStatus().dump();
    ASSERT_TRUE(engineStarted());
}

} // namespace tolm::test

// For tests about the engine before tolm_init: they mean nothing once this
// process has started it (only when tests share a process).
#define TOLM_REQUIRE_ENGINE_NOT_STARTED()                                                                             \
    do {                                                                                                              \
        if (::tolm::test::engineStarted())                                                                            \
            GTEST_SKIP() << "the engine already runs in this process; run this test on its own";                     \
    } while (false)
