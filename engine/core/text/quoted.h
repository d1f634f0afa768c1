// A text as a refusal shows it: in double quotes, with quotes, backslashes
// and control characters escaped, so that blanks and line breaks can be
// seen. A long text is cut after its first kShownChars characters and
// marked with "…" and its whole length in bytes, so that a refusal (and the
// last error kept after it) stays small whatever the caller sent.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolm::text {

inline constexpr std::size_t kShownChars = 200;

// The first kShownChars characters of `text` (all of it when shorter), and
// the mark that follows a cut: "" when nothing was cut, else "… (N bytes)".
// For refusals that escape a text their own way.
std::string_view shown_part(std::string_view text);
std::string cut_mark(std::string_view text);

// "\"text\"", or "\"first 200 characters\"… (N bytes)".
std::string quoted(std::string_view text);

// The text as given, or its first 200 characters followed by "… (N bytes)":
// for refusals that show a caller's text without quotes.
std::string clipped(std::string_view text);

}  // namespace tolm::text
