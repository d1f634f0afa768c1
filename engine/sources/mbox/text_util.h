// Small UTF-8 helpers for reading import files, whose bytes may be anything.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolm::mbox::text {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Removes trailing Unicode white space (the text must be valid UTF-8).
std::string_view trim_unicode_space_end(std::string_view text);

// Removes Unicode white space at both ends (the text must be valid UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// ASCII white space: space, tab, LF, FF, CR.
bool is_ascii_space(char c);
std::string_view trim_ascii_space(std::string_view text);

char ascii_lower(char c);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace tolm::mbox::text
