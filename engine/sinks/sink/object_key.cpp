// Object-key rules. Keys become file paths on a local folder and URL paths on
// S3, so anything that could climb out of the root or confuse a path is refused.
#include "sinks/sink/object_key.h"

#include <cstdint>

namespace tolm::sinks {
namespace {

// Decodes one UTF-8 sequence at `i`; returns the code point or -1 when malformed.
long decode_utf8(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  int extra = 0;
  long cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    return -1;
  }
  if (i + extra >= s.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr long kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += extra + 1;
  return cp;
}

}  // namespace

std::expected<void, SinkError> validate_key(std::string_view key) {
  if (key.empty() || key.size() > 1024) return std::unexpected(SinkError::invalid_key());
  if (key.front() == '/' || key.back() == '/') return std::unexpected(SinkError::invalid_key());
  if (key.find('\\') != std::string_view::npos) return std::unexpected(SinkError::invalid_key());
  for (std::size_t i = 0; i < key.size();) {
    long cp = decode_utf8(key, i);
    // Keys arrive as UTF-8 text; bytes that are not UTF-8 cannot be a key.
    if (cp < 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return std::unexpected(SinkError::invalid_key());
  }
  std::size_t start = 0;
  while (true) {
    auto slash = key.find('/', start);
    auto segment = key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return std::unexpected(SinkError::invalid_key());
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (decode_utf8(text, i) < 0) return false;
  }
  return true;
}

std::expected<std::string, SinkError> normalize_prefix(std::string_view prefix) {
  while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (prefix.empty()) return std::string();
  if (auto ok = validate_key(prefix); !ok) return std::unexpected(ok.error());
  return std::string(prefix) + "/";
}

}  // namespace tolm::sinks
