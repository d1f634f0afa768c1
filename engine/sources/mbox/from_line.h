// The separator grammar of mbox files: which "From " lines start a message,
// and the envelope date such a line carries.
//
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tolm::mbox::from_line {

enum class SeparatorKind {
  None = 0,   // an ordinary line
  Mail = 1,   // a message separator
  Patch = 2,  // a separator with the fixed date of patch series; separates only in patch-series mode
};

// Longest separator line, its terminator included.
inline constexpr std::size_t kMaxSeparatorLength = 1024;

// `line` may still carry its line terminator.
SeparatorKind classify(std::string_view line);

// After an optional UTF-8 byte-order mark, the line is at least 5 bytes and begins with "From ".
bool starts_with_from(std::string_view line);

// The UTC instant of a Mail separator's envelope date; none for other lines,
// impossible calendar dates or offsets beyond a day.
std::optional<std::chrono::sys_seconds> envelope_date(std::string_view line);

}  // namespace tolm::mbox::from_line
