// Unicode classes and UTF-8 handling for the search parser, and the quoting of
// user text into FTS5 strings. The letter and case tables are glibc's, read
// through the built-in C.UTF-8 locale so that the process locale (which the
// host application may set to anything) never changes how a query parses.
#include "core/search/text.h"

#include <locale.h>
#include <wctype.h>

namespace tolm::search {
namespace detail {
namespace {

// Created on first use, which C++ guards against concurrent callers, and kept for the life of the
// process. If newlocale fails, the null result is kept too, so each caller tests for it.
locale_t unicode_ctype() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made;
  }();
  return locale;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// The lead byte sets the length, its payload bits and the smallest value that length may encode;
// continuation bytes then add six bits each. C3 A1 gives 3 * 64 + 33 = U+00E1.
std::vector<CodePoint> decode_utf8(std::string_view text) {
  std::vector<CodePoint> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      minimum = 0x10000;
    }
    // Length is still 0 for a byte that cannot lead, such as 0x80 or 0xC0. The second test keeps a
    // sequence cut off by the end of the text from being read past it.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        value = (value << 6) | (next & 0x3F);
      }
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values above
    // U+10FFFF.
    if (valid && length > 1 &&
        (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) {
      valid = false;
    }
    // Moves on by one byte only, so a valid character after a broken sequence is not lost: E2 82
    // followed by "a" gives two U+FFFD and then "a".
    if (!valid) {
      out.push_back({U'\uFFFD', i});
      i += 1;
      continue;
    }
    out.push_back({value, i});
    i += length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

bool is_alphabetic(char32_t c) {
  // ASCII is answered without the locale, so the unaccented operator keys are recognised even if
  // the locale could not be made.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const locale_t locale = unicode_ctype();
  return locale != nullptr && iswalpha_l(static_cast<wint_t>(c), locale) != 0;
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || is_alphabetic(c);
  const locale_t locale = unicode_ctype();
  return locale != nullptr && iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

char32_t to_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  const locale_t locale = unicode_ctype();
  if (locale == nullptr) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

// The result can differ in length from the input: an invalid byte, for one, comes out as the three
// bytes of U+FFFD.
std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const CodePoint& point : decode_utf8(text)) append_utf8(out, to_lower(point.value));
  return out;
}

}  // namespace detail

// For example, say "hi" becomes "say ""hi""". Doubling keeps a typed quote from ending the literal
// early.
std::string fts_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const detail::CodePoint& point : detail::decode_utf8(text)) {
    const char32_t c = point.value;
    if (detail::is_control(c)) {
      out.push_back(' ');
    } else if (c == U'"') {
      out += "\"\"";
    } else {
      detail::append_utf8(out, c);
    }
  }
  out.push_back('"');
  return out;
}

// Stops at the first letter or digit: "C++" passes, "--" and empty text do not.
bool searchable(std::string_view text) {
  for (const detail::CodePoint& point : detail::decode_utf8(text)) {
    if (detail::is_alphanumeric(point.value)) return true;
  }
  return false;
}

}  // namespace tolm::search
