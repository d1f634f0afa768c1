// Character-level helpers of the search language: Unicode classes, UTF-8
// decoding, and the quoting of user text as one full-text string.
//
// Pure functions; any thread.
#pragma once

#include "core/text/utf8_encode.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::search {

// `text` as one FTS5 string literal: control characters (U+0000-U+001F,
// U+007F-U+009F) become blanks, double quotes are doubled, and the whole is
// wrapped in double quotes. Whatever the user typed, the result is a phrase of
// its tokens: FTS5 operators, column filters and "*" inside it do nothing.
std::string fts_string(std::string_view text);

// True when the text holds at least one Unicode letter or digit.
bool searchable(std::string_view text);

namespace detail {

// One Unicode scalar value of a UTF-8 text and where it starts. A byte that
// does not begin a valid sequence decodes as U+FFFD and spans one byte.
struct CodePoint {
  char32_t value;
  std::size_t offset;
};

std::vector<CodePoint> decode_utf8(std::string_view text);
using ::tolm::text::append_utf8;

bool is_white_space(char32_t c);   // the Unicode White_Space property
bool is_alphabetic(char32_t c);    // the C library's Unicode letter class
bool is_alphanumeric(char32_t c);  // letters and digits
char32_t to_lower(char32_t c);     // simple Unicode lower-case mapping

// Unicode lower-casing of a whole UTF-8 text.
std::string lower(std::string_view text);

}  // namespace detail
}  // namespace tolm::search
