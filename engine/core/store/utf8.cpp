// Strict UTF-8 decoding and the White_Space property (see utf8.h).
#include "core/store/utf8.h"

namespace tolm::store::detail {

// Walks UTF-8 text one character at a time: validation and trimming both drive the decoder with a
// position that moves only on success. The validator stops at the first failure, while trimming
// keeps whatever it cannot decode.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) noexcept {
  if (pos >= text.size()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must
  // reach. Surrogates and values past U+10FFFF can be spelled in well-formed bytes, so they need
  // this check too.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  pos += length;
  return value;
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!next_code_point(text, pos)) return false;
  }
  return true;
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    auto c = next_code_point(text, pos);
    if (!c || !is_white_space(*c)) break;
    begin = pos;
  }
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    auto c = next_code_point(text, pos);
    // Past an undecodable byte nothing can be judged blank, so the rest stays whole, trailing
    // blanks included.
    if (!c) {
      end = text.size();
      break;
    }
    // Moving the end only after a non-blank character keeps inner blanks: " a b " gives "a b".
    if (!is_white_space(*c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tolm::store::detail
