// Byte-to-text decoding for message headers and bodies.
#include "core/meta/charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace tolm::meta {
namespace {

// windows-1252 bytes 0x80-0x9F; the rest of the upper half is Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Expects a trimmed, lower-case label. The ASCII names can share this path because windows-1252
// agrees with ASCII below 0x80.
bool is_windows_1252_label(std::string_view lower) {
  static constexpr std::array<std::string_view, 16> labels = {
      "windows-1252", "cp1252",    "x-cp1252",   "iso-8859-1", "iso8859-1", "iso_8859-1",
      "latin1",       "latin-1",   "l1",         "cp819",      "ibm819",    "iso-ir-100",
      "us-ascii",     "ascii",     "iso-8859-1:1987", "ansi_x3.4-1968"};
  for (auto label : labels) {
    if (lower == label) return true;
  }
  return false;
}

bool is_utf8_label(std::string_view lower) { return lower == "utf-8" || lower == "utf8"; }

// Labels seen in real mail that iconv does not know by that name.
std::string iconv_name(const std::string& lower) {
  if (lower == "ks_c_5601-1987" || lower == "ks_c_5601") return "CP949";
  if (lower == "x-sjis" || lower == "shift-jis") return "SHIFT_JIS";
  // GB18030 extends GBK, which extends GB2312, so text labelled with the narrower charset still
  // decodes when it uses characters beyond it.
  if (lower == "gb2312" || lower == "x-gbk") return "GB18030";
  if (lower == "unicode-1-1-utf-7") return "UTF-7";
  return lower;
}

// iconv descriptors are costly to open (glibc loads a conversion module
// and unloads it on close), so each thread keeps the few it has used.
class IconvCache {
 public:
  IconvCache() = default;
  // Each entry owns its descriptor; a copied cache would close the same ones twice.
  IconvCache(const IconvCache&) = delete;
  IconvCache& operator=(const IconvCache&) = delete;
  ~IconvCache() {
    for (auto& entry : entries_) iconv_close(entry.cd);
  }

  // A descriptor in its initial shift state, or nothing for an unknown charset.
  std::optional<iconv_t> get(const std::string& name) {
    for (auto& entry : entries_) {
      if (entry.name == name) {
        // A call with null buffers resets the conversion state. Without it, a stateful charset
        // such as ISO-2022-JP could start in the mode where the previous text stopped.
        iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
        return entry.cd;
      }
    }
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    // Failures are not cached, so an unknown charset is tried again on each call.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Evicts the entry that was opened first, not the least recently used one, since hits do not
    // reorder the list. Eviction closes the descriptor, so a returned one may be used only until
    // the next get().
    if (entries_.size() == kCapacity) {
      iconv_close(entries_.front().cd);
      entries_.erase(entries_.begin());
    }
    entries_.push_back(Entry{name, cd});
    return cd;
  }

 private:
  static constexpr std::size_t kCapacity = 8;
  struct Entry {
    std::string name;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

std::string convert_with_iconv(iconv_t cd, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2 + 16);
  std::array<char, 4096> chunk{};
  // iconv's signature takes a non-const pointer, but it only reads the input.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = chunk.data();
    std::size_t dst_left = chunk.size();
    std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Appended before the result is examined, because iconv may have converted good text ahead of
    // the point where it stopped.
    out.append(chunk.data(), chunk.size() - dst_left);
    if (rc != static_cast<std::size_t>(-1)) break;
    // The chunk is full. `in` and `in_left` already stand at the first unconverted byte, so the
    // loop goes on from there with an empty chunk.
    if (errno == E2BIG) continue;
    out.append(kReplacementCharacter);
    if (errno == EILSEQ) {
      // Skips a single byte and tries again, so each byte rejected this way leaves one U+FFFD and
      // decoding can pick up at the next valid character.
      ++in;
      --in_left;
      continue;
    }
    break;  // EINVAL: a sequence cut off by the end of the input
  }
  return out;
}

// The end of the run of ASCII bytes that starts at `pos`, eight bytes at a
// time while they last.
std::size_t ascii_run_end(std::string_view bytes, std::size_t pos) noexcept {
  // `pos` must not exceed the size, or the unsigned subtraction wraps round.
  while (bytes.size() - pos >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    // Tests the top bit of all eight bytes at once, whatever the byte order. On a hit, the loop
    // below finds the exact byte.
    if ((word & 0x8080808080808080ULL) != 0) break;
    pos += 8;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    pos = ascii_run_end(bytes, pos);
    if (pos == bytes.size()) break;
    std::size_t start = pos;
    char32_t c = next_code_point(bytes, pos);
    // The decoder returns U+FFFD both for bad input and for a real U+FFFD in the text; only the
    // original bytes EF BF BD tell them apart.
    if (c == 0xFFFD && bytes.substr(start, 3) != kReplacementCharacter) return false;
  }
  return true;
}

// `pos` must be inside `bytes`, as the first byte is read unchecked. For E2 82 AC, `c` goes from
// 0x02 to 0x82 to 0x20AC, the euro sign.
char32_t next_code_point(std::string_view bytes, std::size_t& pos) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need = 0;
  // These bounds are narrowed for the first continuation byte alone: E0 and F0 exclude overlong
  // forms, ED excludes surrogates and F4 excludes values above U+10FFFF.
  unsigned char lower = 0x80, upper = 0xBF;
  char32_t c = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    ++pos;
    return 0xFFFD;
  }
  std::size_t i = 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (pos + i >= bytes.size() || byte(pos + i) < lower || byte(pos + i) > upper) {
      // Consumes only the bytes accepted so far. In E2 82 41 the position moves by two, and the
      // "A" is decoded next as itself.
      pos += i;
      return 0xFFFD;
    }
    lower = 0x80;
    upper = 0xBF;
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  pos += i;
  return c;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Runs of ASCII are copied as they are; only the rest is decoded.
    const std::size_t run = ascii_run_end(bytes, pos);
    out.append(bytes.substr(pos, run - pos));
    pos = run;
    if (pos >= bytes.size()) break;
    std::size_t start = pos;
    char32_t c = next_code_point(bytes, pos);
    if (c == 0xFFFD && bytes.substr(start, 3) != kReplacementCharacter) {
      out.append(kReplacementCharacter);
    } else {
      // Valid characters are copied as their original bytes, a real U+FFFD among them, so valid
      // UTF-8 comes out unchanged.
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t run = ascii_run_end(bytes, pos);
    out.append(bytes.substr(pos, run - pos));
    if (run == bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[run]);
    pos = run + 1;
    // Byte 0x93 takes entry 0x13 and becomes U+201C; from 0xA0 up the byte is the code point
    // itself, so 0xE9 becomes U+00E9.
    if (b < 0xA0) {
      append_utf8(out, kWindows1252High[b - 0x80]);
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

std::string decode_charset(std::string_view bytes, std::string_view charset) {
  std::string lower = ascii_lower(trim_unicode(charset));
  if (lower.empty() || is_utf8_label(lower)) return utf8_lossy(bytes);
  if (is_windows_1252_label(lower)) return decode_windows_1252(bytes);
  // One cache per thread, because a descriptor carries conversion state and cannot serve two
  // conversions at once.
  thread_local IconvCache cache;
  // The cache is keyed by the mapped name, so "gb2312" and "x-gbk" share one descriptor.
  auto cd = cache.get(iconv_name(lower));
  if (!cd) return utf8_lossy(bytes);
  return convert_with_iconv(*cd, bytes);
}

bool contains_replacement(std::string_view text) noexcept {
  // Also true for a U+FFFD that was in the source text itself.
  return text.find(kReplacementCharacter) != std::string_view::npos;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte characters lie outside A-Z, so UTF-8 text keeps its length and stays
    // valid.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_unicode_whitespace(char32_t c) noexcept {
  // Zero-width characters such as U+200B and U+FEFF are not in this set, so trimming leaves them
  // in place.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) noexcept {
  // Leading: decode forwards.
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    if (!is_unicode_whitespace(next_code_point(s, next))) break;
    pos = next;
  }
  s.remove_prefix(pos);
  // Trailing: step back to the start of each last character.
  while (!s.empty()) {
    // Backs over at most three continuation bytes to reach the lead byte. For "a" followed by C2
    // A0 it stops at C2, decodes U+00A0 and drops both bytes.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t probe = start;
    char32_t c = next_code_point(s, probe);
    // The decoded character must end exactly at the end of the text; stray continuation bytes stop
    // the trimming instead of being cut off.
    if (probe != s.size() || !is_unicode_whitespace(c)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace tolm::meta
