// Small UTF-8 helpers shared by the record header reader and the slug maker.
// Strict decoding: overlong forms, surrogates and values past U+10FFFF are
// invalid, as the archive's readers must refuse them.
//
// Any thread may call these; they keep no state.
#pragma once

#include "core/text/utf8_encode.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolm::store::detail {

// Decodes the character starting at `pos` and advances `pos` past it, or
// returns nothing (leaving `pos` alone) for an invalid or truncated sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

using ::tolm::text::append_utf8;

}  // namespace tolm::store::detail
