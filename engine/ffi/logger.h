// The engine's one writer of log events: a daily file in a configured
// folder (rotated at 4 MiB, old files pruned), standard error on request
// (in the journal's "<priority>" form under a service manager), and the
// system journal always. Only events of the engine's own targets
// ("tolm_…") are written. Numbers and booleans, and text fields on the public
// list, are written everywhere; any other text field is private: written in
// full only to the file (mode 0600), and as "<private>" to standard error and
// the journal.
//
// Lines never carry raw control characters: CR, LF, tabs and the other
// control bytes in messages and values are written as backslash escapes
// (and a backslash as two), so text from a server cannot forge a line.
//
// Any thread may emit events and call `configure`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"

namespace tolm::ffi::logging {

struct LogSettings {
  std::optional<std::string> log_dir;
  std::optional<std::string> log_process;
  std::optional<std::string> log_level;
  std::optional<bool> log_stderr;
};

// Applies the settings that are given; the first successful call installs
// the writer. Refuses (changing nothing) a bad level word, process name or a
// relative folder; a folder that cannot be created is code 7.
std::expected<void, FfiError> configure(const LogSettings& settings);

// "engine initialized" → category of a target: "tolm_ffi::engine" → "ffi.engine".
std::string category_of(std::string_view target);

// The day in a log file name ("tolm-agent-2025-03-01.1.log" → 2025-03-01).
std::optional<std::chrono::year_month_day> file_day(std::string_view name);

// One system-log entry as handed to the journal: the message with the
// public fields, and the private fields as "name=<private>".
struct SystemLogEntry {
  std::string category;
  std::uint8_t level = 0;
  std::string public_text;
  std::string private_text;
};

// Test seams: the clock of the timestamps and the system-log writer.
void set_clock_for_testing(std::function<std::chrono::system_clock::time_point()> clock);
void set_system_log_for_testing(std::function<void(const SystemLogEntry&)> writer);

}  // namespace tolm::ffi::logging
