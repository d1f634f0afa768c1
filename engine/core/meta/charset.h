// Byte-to-text decoding shared by the message modules: UTF-8 with invalid
// sequences replaced by U+FFFD, the windows-1252 reading of undeclared 8-bit
// text, and declared MIME charsets through iconv.
//
// Pure functions; any thread.
#pragma once

#include "core/text/utf8_encode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tolm::meta {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes one code point at `pos` and advances it. An invalid or truncated
// sequence yields U+FFFD and advances by one byte (or by the maximal valid
// prefix, as the WHATWG decoder does).
char32_t next_code_point(std::string_view bytes, std::size_t& pos) noexcept;

using ::tolm::text::append_utf8;

// The bytes read as UTF-8, each invalid sequence becoming U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The bytes read as windows-1252 (the five unassigned bytes map to the C1
// controls of the same value, as browsers do).
std::string decode_windows_1252(std::string_view bytes);

// The bytes read in the named MIME charset. Latin-1 and US-ASCII labels read
// as windows-1252 (what senders mean by them in practice); an unknown charset
// reads as UTF-8. Bytes the charset cannot map become U+FFFD.
std::string decode_charset(std::string_view bytes, std::string_view charset);

bool contains_replacement(std::string_view text) noexcept;

// ASCII helpers used wherever the message formats ignore letter case.
std::string ascii_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b) noexcept;
// Trims Unicode White_Space from both ends.
std::string_view trim_unicode(std::string_view s) noexcept;
bool is_unicode_whitespace(char32_t c) noexcept;

}  // namespace tolm::meta
