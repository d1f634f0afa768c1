// Log events of the archive store, its permissions helper and store
// recovery (targets "tolm_core::store", "tolm_core::fsperm",
// "tolm_core::recovery"). The engine's logging installs one handler for the
// process at start; until then events are dropped. Fields never carry
// message content.
//
// set_log_handler: at engine start (or in a test). log_event: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm::store {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

struct LogEvent {
  LogLevel level = LogLevel::Debug;
  std::string_view target;
  std::string_view message;
  std::vector<std::pair<std::string_view, std::string>> fields;
};

using LogHandler = std::function<void(const LogEvent&)>;

// Replaces the process-wide handler (an empty one drops events) and returns
// the previous one.
LogHandler set_log_handler(LogHandler handler);

namespace detail {
inline constexpr std::string_view kStoreTarget = "tolm_core::store";
inline constexpr std::string_view kFspermTarget = "tolm_core::fsperm";
inline constexpr std::string_view kRecoveryTarget = "tolm_core::recovery";

void log(LogLevel level, std::string_view target, std::string_view message,
         std::vector<std::pair<std::string_view, std::string>> fields = {});
}  // namespace detail

}  // namespace tolm::store
