// The one date rule of the index read models: the engine writes every
// timestamp as RFC 3339 UTC text with whole seconds and "Z"
// ("2024-03-08T12:10:00Z"); that text, or the same with a numeric offset
// ("+01:00"), becomes a date, anything else (absent, empty, another form, an
// impossible day) is no date and no error.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tolm {

using IndexDate = std::chrono::sys_seconds;

std::optional<IndexDate> rfc3339(std::string_view text);
inline std::optional<IndexDate> rfc3339(const std::string &text) { return rfc3339(std::string_view(text)); }
inline std::optional<IndexDate> rfc3339(const char *text) { return rfc3339(std::string_view(text)); }
inline std::optional<IndexDate> rfc3339(const std::optional<std::string> &text)
{
    return text ? rfc3339(std::string_view(*text)) : std::nullopt;
}
inline std::optional<IndexDate> rfc3339(std::nullopt_t) { return std::nullopt; }

// The same form written back, for dates bound into queries.
std::string rfc3339Text(IndexDate date);

} // namespace tolm
