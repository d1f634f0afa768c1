// UTF-8 validation and trimming on top of GLib's Unicode tables.
#include "sources/mbox/text_util.h"

#include <glib.h>

namespace tolm::mbox::text {

bool is_valid_utf8(std::string_view bytes) {
  // With an explicit length, GLib also rejects NUL bytes, so text containing one is not valid
  // here.
  return g_utf8_validate_len(bytes.data(), static_cast<gsize>(bytes.size()), nullptr);
}

std::string to_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  // This copy stops at the first NUL. None is left inside, because g_utf8_make_valid replaces NUL
  // bytes as well when it is given a length.
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// Steps back one whole character at a time, so a multi-byte space such as U+3000 is removed with
// all three of its bytes. The result is a view into the caller's text.
std::string_view trim_unicode_space_end(std::string_view text) {
  while (!text.empty()) {
    const char* end = text.data() + text.size();
    const char* last = g_utf8_find_prev_char(text.data(), end);
    if (last == nullptr) break;
    gunichar c = g_utf8_get_char(last);
    if (!g_unichar_isspace(c)) break;
    text.remove_suffix(static_cast<std::size_t>(end - last));
  }
  return text;
}

std::string_view trim_unicode_space(std::string_view text) {
  text = trim_unicode_space_end(text);
  while (!text.empty()) {
    gunichar c = g_utf8_get_char(text.data());
    if (!g_unichar_isspace(c)) break;
    const char* next = g_utf8_next_char(text.data());
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  }
  return text;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters stay intact, and the result
// does not depend on the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace tolm::mbox::text
