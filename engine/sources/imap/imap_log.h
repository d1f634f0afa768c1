// Log events of the IMAP session (target "tolm_sources::imap"). Every event
// goes to the engine's log (core/error/log.h); an extra process-wide handler
// can watch them too (tests do). The handler may be called from any session
// thread at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm::imap {

enum class LogLevel { Debug, Info, Warn, Error };

struct LogEvent {
  LogLevel level = LogLevel::Debug;
  std::string_view target;  // "tolm_sources::imap"
  std::string_view message;
  std::vector<std::pair<std::string_view, std::string>> fields;
};

using LogHandler = std::function<void(const LogEvent&)>;

// Replaces the process-wide handler (an empty one drops events).
void set_log_handler(LogHandler handler);

namespace detail {
void log(LogLevel level, std::string_view message, std::vector<std::pair<std::string_view, std::string>> fields = {});
}

}  // namespace tolm::imap
