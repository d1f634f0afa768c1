#include "core/text/quoted.h"

#include <fmt/format.h>

namespace tolm::text {

namespace {

// The length in bytes of the first kShownChars characters (UTF-8 lead bytes
// counted; a continuation byte never starts a character, so a cut never
// splits one), or the whole length when the text is not longer.
std::size_t shown_length(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    if (characters == kShownChars) return i;
    ++characters;
  }
  return text.size();
}

}  // namespace

std::string_view shown_part(std::string_view text) { return text.substr(0, shown_length(text)); }

std::string cut_mark(std::string_view text) {
  if (shown_length(text) == text.size()) return {};
  return fmt::format("… ({} bytes)", text.size());
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : shown_part(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"" + cut_mark(text);
}

std::string clipped(std::string_view text) {
  return std::string(shown_part(text)) + cut_mark(text);
}

}  // namespace tolm::text
