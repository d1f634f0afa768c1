// The bounded word collector.
#include "core/meta/text.h"

#include "core/meta/charset.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tolm::meta {
namespace {

bool is_separator(char32_t c) {
  return is_unicode_whitespace(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF;
}

// Neither white space nor a control character: kept as it is.
bool is_visible_ascii(char c) { return c > 0x20 && c < 0x7F; }

std::size_t utf8_length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// From `end`, just after a visible character, past each following group of
// eight bytes that the run rules below take whole: visible characters and
// single blanks, the last byte not a blank. The rest is left to them.
std::size_t visible_words_end(std::string_view s, std::size_t end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (s.size() - end >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + end, 8);
      // A byte below 0x20, or at 0x7F and above.
      const std::uint64_t outside = ((word - kOnes * 0x20) | (word + kOnes)) | word;
      if ((outside & kHigh) != 0) break;
      // The blanks, one high bit each.
      const std::uint64_t other = word ^ (kOnes * 0x20);
      const std::uint64_t blanks = ~(((other & ~kHigh) + ~kHigh) | other) & kHigh;
      if ((blanks & (blanks << 8)) != 0 || (blanks >> 56) != 0) break;
      end += 8;
    }
  }
  return end;
}

}  // namespace

void Text::push(std::string_view s) {
  if (full_) return;
  if (s.empty()) {
    pending_space_ = !buf_.empty();
    return;
  }
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Most mail text is ASCII: a run of visible ASCII characters is copied
    // at once, with the same rules as the character-by-character path below.
    if (is_visible_ascii(s[pos])) {
      // One blank between two visible characters is what the rules below
      // would write there anyway, so the run goes on across it.
      std::size_t end = pos + 1;
      for (;;) {
        end = visible_words_end(s, end);
        while (end < s.size() && is_visible_ascii(s[end])) ++end;
        if (end + 1 < s.size() && s[end] == ' ' && is_visible_ascii(s[end + 1])) {
          end += 2;
          continue;
        }
        break;
      }
      if (pending_space_) {
        if (buf_.size() + 2 > limit_) {
          full_ = true;
          return;
        }
        buf_.push_back(' ');
        pending_space_ = false;
      }
      const std::size_t room = limit_ - buf_.size();
      if (end - pos > room) {
        // Cut where the word-by-word rules stop: never after a blank.
        std::size_t cut = room;
        if (cut > 0 && s[pos + cut - 1] == ' ') --cut;
        buf_.append(s.substr(pos, cut));
        full_ = true;
        return;
      }
      buf_.append(s.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      // Other ASCII characters are white space or controls: separators.
      ++pos;
      pending_space_ = !buf_.empty();
      continue;
    }
    std::size_t start = pos;
    char32_t c = next_code_point(s, pos);
    if (is_separator(c)) {
      pending_space_ = !buf_.empty();
      continue;
    }
    std::size_t needed = buf_.size() + (pending_space_ ? 1 : 0) + utf8_length(c);
    if (needed > limit_) {
      full_ = true;
      return;
    }
    if (pending_space_) {
      buf_.push_back(' ');
      pending_space_ = false;
    }
    if (c == 0xFFFD && s.substr(start, 3) != kReplacementCharacter) {
      buf_.append(kReplacementCharacter);
    } else {
      buf_.append(s.substr(start, pos - start));
    }
  }
  pending_space_ = !buf_.empty();
}

std::optional<std::string> Text::take() && {
  if (buf_.empty()) return std::nullopt;
  return std::move(buf_);
}

}  // namespace tolm::meta
