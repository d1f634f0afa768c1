// Log events of the IMAP session (target "tolm_sources::imap"). Every event
// goes to the engine's log (core/error/log.h), numbers as numbers (public in
// every output) and text as text; an extra process-wide handler can watch
// them too (tests do), every value written out as text. The handler may be
// called from any session thread at once.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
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

// A field's value: a whole number (a count, a byte size, a duration) or text.
struct LogValue {
  std::optional<std::uint64_t> number;
  std::string text;  // a number in decimal

  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  LogValue(T value) : number(value), text(std::to_string(value)) {}
  LogValue(std::string value) : text(std::move(value)) {}
  LogValue(const char* value) : text(value) {}
};

// Replaces the process-wide handler (an empty one drops events).
void set_log_handler(LogHandler handler);

namespace detail {
void log(LogLevel level, std::string_view message, std::vector<std::pair<std::string_view, LogValue>> fields = {});
}

}  // namespace tolm::imap
