// What every test's application model shares: a home of its own under a
// folder (data, settings, runtime and cache folders through the XDG
// variables, set before anything reads them); options with no agent, a
// login item that is never found, nothing that holds backups back, a disk
// that is never full, no health checks, notifications allowed and an end of
// the process that does nothing; and the short intervals of the tests.
// Tests change what they need after.
#pragma once

#include "app_model.h"

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace tolm::test {

// Writes an index file whose first pages are noise (a damaged index), with
// its folders; false when it could not be written.
inline bool writeDamagedIndex(const std::filesystem::path &index)
{
    std::error_code error;
    std::filesystem::create_directories(index.parent_path(), error);
    std::ofstream file(index, std::ios::binary);
    std::uint32_t noise = 2463534242u;
    for (int i = 0; i < 8192; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        file.put(static_cast<char>(noise));
    }
    return static_cast<bool>(file);
}

// Makes the folders under `root` and points the variables at them; returns
// the variables set.
inline std::map<std::string, std::string> usePrivateHome(const std::filesystem::path &root)
{
    namespace fs = std::filesystem;
    for (const char *dir : {"home", "data", "config", "run"})
        fs::create_directories(root / dir);
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    const std::map<std::string, std::string> variables{{"HOME", (root / "home").string()},
                                                       {"XDG_DATA_HOME", (root / "data").string()},
                                                       {"XDG_CONFIG_HOME", (root / "config").string()},
                                                       {"XDG_RUNTIME_DIR", (root / "run").string()},
                                                       {"XDG_CACHE_HOME", (root / "home").string()}};
    for (const auto &[name, value] : variables)
        ::setenv(name.c_str(), value.c_str(), 1);
    return variables;
}

inline AppModel::Options quietAppModelOptions()
{
    AppModel::Options options;
    options.agentSocket = std::string();
    options.agentInstalled = false;
    options.loginItem = AppModel::LoginItem{[] { return LoginItemStatus::notFound; },
                                            [] { return std::expected<void, LoginItemError>(); },
                                            [] { return std::expected<void, LoginItemError>(); }};
    options.blocker = [] { return std::optional<RunBlocker>(); };
    options.online = [] { return std::optional<bool>(); };
    options.diskFull = [] { return false; };
    options.checkHealth = [](const HealthContext &, std::optional<Instant>, Instant) {};
    options.notificationPermission = [] { return true; };
    options.endProcess = [] {};
    return options;
}

inline void useShortTiming(AppModel::Timing &timing)
{
    using namespace std::chrono_literals;
    timing.observeEvery = 50ms;
    timing.observeFirstRetry = 50ms;
    timing.observeMaxRetry = 400ms;
    timing.agentLoop = 200ms;
    timing.indexPause = 20ms;
    timing.resumeDelay = 50ms;
}

} // namespace tolm::test
