// Time stamps as the index stores them: RFC 3339 in UTC with whole seconds
// and "Z" (2024-03-05T07:08:09Z), so that text order is time order. The
// caller passes the current time into every operation that writes one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tolm::index {

using Time = std::chrono::system_clock::time_point;

// Whole seconds (fractions are dropped), UTC, "Z".
std::string format_time(Time time);

// Reads an RFC 3339 date-time with any offset ("Z" or ±HH:MM) and optional
// fraction; nothing when the text is not one.
std::optional<std::chrono::sys_seconds> parse_time(std::string_view text);

}  // namespace tolm::index
