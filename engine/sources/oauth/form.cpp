// Form encoding and decoding.
#include "sources/oauth/form.h"

#include <glib.h>

namespace tolm::oauth::form {

namespace {

// "~" is not in the set, so it is written as "%7E".
bool kept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Goes over the text once, so decoded bytes are not decoded again: "%2B" gives "+", not a space. A
// "%" without two hex digits after it is kept, as in "100%".
std::string decode_component(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Checked only after all escapes are decoded, since one character may take several: "%C3%A9" is
  // a single "é".
  if (g_utf8_validate_len(bytes.data(), static_cast<gsize>(bytes.size()), nullptr)) return bytes;
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace

std::string encode_component(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps `c >> 4` between 0 and 15 for bytes from 0x80 up; 0xC3 is written as
  // "%C3".
  for (unsigned char c : text) {
    if (kept(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

std::string encode(const Pairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Each pair writes at least "=", so `out` is empty only before the first one, even if its key
    // and value are empty.
    if (!out.empty()) out.push_back('&');
    out += encode_component(key);
    out.push_back('=');
    out += encode_component(value);
  }
  return out;
}

// Splits before decoding, so an escaped "%26" or "%3D" stays inside its key or value.
// "a=1&&b&c=x=y" gives ("a", "1"), ("b", "") and ("c", "x=y"): empty pieces are passed over, and
// only the first "=" divides.
Pairs decode(std::string_view query) {
  Pairs pairs;
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(pos, amp - pos);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      std::string_view key = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(decode_component(key), decode_component(value));
    }
    pos = amp + 1;
  }
  return pairs;
}

}  // namespace tolm::oauth::form
