// Log events of the destinations ("tolm_sinks", "tolm_sinks::local",
// "tolm_sinks::s3"). The engine installs one handler at start-up that sends
// them to the system log; without one they are dropped. Messages are short
// lower-case phrases; fields are key=value pairs and never hold a secret.
// Counts, byte sizes and durations are numbers and yes/no values are
// booleans (both public in every log output); anything else is text.
//
// set_log_handler: once, before destinations are used. log_event: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolm::sinks {

enum class LogLevel { Debug, Info, Warn, Error };

using LogValue = std::variant<std::uint64_t, bool, std::string>;

struct LogEvent {
  LogLevel level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, LogValue>> fields;
};

using LogHandler = std::function<void(const LogEvent&)>;

// Replaces the handler (an empty one drops events); returns the previous one.
LogHandler set_log_handler(LogHandler handler);
void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::vector<std::pair<std::string, LogValue>> fields = {});

}  // namespace tolm::sinks
