// Modified UTF-7: printable ASCII stands for itself ("&" is "&-"), everything
// else travels as base64 (alphabet with "," instead of "/") of big-endian
// UTF-16 between "&" and "-".
#include "sources/imap/utf7.h"

#include "core/text/utf8_encode.h"

#include <cstdint>

namespace tolm::imap::utf7 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// Index of c in kAlphabet, or -1. Both "/" and "=" give -1, so decode refuses ordinary base64 and
// padding.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

void append_utf8(char32_t cp, std::string& out) { ::tolm::text::append_utf8(out, cp); }

// Next code point of UTF-8 text; invalid sequences give U+FFFD and skip one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  // Needs pos < text.size(), which the loop in encode ensures. Every path moves pos forward, so
  // that loop ends.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // A sequence cut short by the end of the text costs one U+FFFD per byte: a final E2 82 gives
  // two.
  if (pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Refuses longer spellings of a code point, such as C0 80 for 0, and surrogates, which encode
  // must produce itself as pairs.
  const bool overlong = (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return cp;
}

}  // namespace

void flush(std::vector<char16_t>& pending, std::string& output) {
  // Without this return, each plain character would be preceded by an empty "&-", which decodes as
  // an ampersand.
  if (pending.empty()) return;
  output += '&';
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (char16_t unit : pending) {
    for (int shift : {8, 0}) {
      // Old bits are never cleared; the 0x3F mask below picks out the six that are due.
      bits = (bits << 8) | ((unit >> shift) & 0xFF);
      bit_count += 8;
      while (bit_count >= 6) {
        bit_count -= 6;
        output += kAlphabet[(bits >> bit_count) & 0x3F];
      }
    }
  }
  // Fills the last character with zero bits. For U+00E9 the bytes 00 E9 give "A", "O" and a
  // leftover 1001, which becomes 100100, "k": the result is "&AOk-".
  if (bit_count > 0) output += kAlphabet[(bits << (6 - bit_count)) & 0x3F];
  output += '-';
  pending.clear();
}

std::string encode(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  std::vector<char16_t> pending;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t cp = next_code_point(name, pos);
    if (cp >= 0x20 && cp <= 0x7E) {
      // Waiting units come before this character in the name, so they are written first.
      flush(pending, out);
      if (cp == '&') {
        out += "&-";
      } else {
        out += static_cast<char>(cp);
      }
    } else if (cp >= 0x10000) {
      // U+1F600 leaves v = 0xF600, giving the pair D83D DE00.
      const char32_t v = cp - 0x10000;
      pending.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      pending.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      pending.push_back(static_cast<char16_t>(cp));
    }
  }
  flush(pending, out);
  return out;
}

// The error is the offset of the offending byte, or of the opening "&" when its run is malformed.
std::expected<std::string, std::size_t> decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[pos]);
    if (c < 0x20 || c > 0x7E) return std::unexpected(pos);
    if (c != '&') {
      out += static_cast<char>(c);
      ++pos;
      continue;
    }
    const std::size_t amp = pos;
    if (pos + 1 >= bytes.size()) return std::unexpected(amp);
    // Handled before the general case, where an empty run would decode to nothing and lose the
    // ampersand.
    if (bytes[pos + 1] == '-') {
      out += '&';
      pos += 2;
      continue;
    }
    const std::size_t end = bytes.find('-', pos + 1);
    if (end == std::string_view::npos) return std::unexpected(amp);
    std::uint32_t bits = 0;
    int bit_count = 0;
    std::vector<std::uint8_t> run;
    for (std::size_t i = pos + 1; i < end; ++i) {
      const int value = base64_value(bytes[i]);
      if (value < 0) return std::unexpected(amp);
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
      bit_count += 6;
      if (bit_count >= 8) {
        bit_count -= 8;
        run.push_back(static_cast<std::uint8_t>((bits >> bit_count) & 0xFF));
      }
    }
    // Leftover bits must be the zeros flush writes: "&AOk-" passes, while "&AOl-" leaves 01 and
    // fails.
    if ((bits & ((1u << bit_count) - 1)) != 0) return std::unexpected(amp);
    // Each UTF-16 unit takes two bytes, so an odd count means a truncated unit.
    if (run.size() % 2 != 0) return std::unexpected(amp);
    for (std::size_t i = 0; i < run.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>((run[i] << 8) | run[i + 1]);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 3 >= run.size()) return std::unexpected(amp);
        const char16_t low = static_cast<char16_t>((run[i + 2] << 8) | run[i + 3]);
        if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(amp);
        append_utf8(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00), out);
        // Skips the low surrogate just consumed; the loop's own step skips the high one.
        i += 2;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return std::unexpected(amp);
      } else {
        // Printable ASCII is accepted in base64 too: "&AGE-" gives "a", which encode writes
        // plainly, so a round trip can change the bytes.
        append_utf8(unit, out);
      }
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace tolm::imap::utf7
