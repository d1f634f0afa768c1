// Writer and readers of the X-Tolm-* header block (see headers.h).
#include "core/store/headers.h"

#include <charconv>
#include <limits>

#include "core/store/utf8.h"
#include "core/text/base64.h"
#include "core/text/hex.h"

namespace tolm::store::headers {

namespace {

// Turns record metadata into header lines and reads such lines back. On the writing side a folder
// name goes out plain or as Base64 words, and folded_line breaks long lists of items. On the
// reading side parse checks the digest line and walks on to the size line; parse_full starts from
// that result, rejoins folded lines inside the measured block and converts the fields by name. The
// readers answer a malformed value with nothing instead of a partial result.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kFoldLimit = 77;  // a line with two or more items stays below this
constexpr std::size_t kPlainFolderMax = 200;
constexpr std::size_t kEncodedChunk = 45;  // 60 Base64 characters, 72 with the markers

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(unit >> shift) & 0xF]);
}

std::string base64(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 input bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // A single leftover byte fills the top 8 of the 24 bits, so two characters carry it and two pads
  // complete the group; two leftover bytes need three characters and one pad.
  if (rest == 1) {
    std::uint32_t v = at(i) << 16;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

// Decodes Base64 four characters at a time; a group may end in one or two "=".
bool decode_base64(std::string_view text, std::string& out) {
  // Decoded bytes are appended to out, which is how decode_rfc2047 joins several words in one
  // string. When the result is false, out may already hold the groups before the bad one.
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::string_view group = text.substr(i, 4);
    std::size_t padding = 0;
    while (padding < 4 && group[3 - padding] == '=') ++padding;
    if (padding > 2) return false;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      int d = text::base64_digit(group[k]);
      if (d < 0) return false;
      // The shifts run 18, 12, 6, 0. For "TQ==" the digits 19 and 16 give 19 << 18 | 16 << 12,
      // whose top byte is 0x4D, the letter M; the padding suppresses the two lower bytes.
      v |= static_cast<std::uint32_t>(d) << (18 - 6 * k);
    }
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// An unsigned decimal, optionally preceded by "+", with nothing else around it.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  // One "+" is dropped, so "++5" fails, and so does "-5", because from_chars accepts no sign for
  // unsigned types. A number too large for T is refused and not wrapped: 4294967296 fails for 32
  // bits.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The next line of `text` from `pos`, without its LF and one CR before it;
// nothing when no LF is left. `pos` moves past the LF.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& pos) {
  std::size_t lf = text.find('\n', pos);
  // pos stays where it was, so an unterminated last line is not handed out and callers see the end
  // of the input.
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(pos, lf - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = lf + 1;
  return line;
}

bool is_plain_folder(std::string_view folder) {
  // parse_full takes a value starting with "=?" for encoded words and trims outer white space, so
  // names of those shapes would come back changed if written plain. An empty name counts as plain.
  if (folder.size() > kPlainFolderMax) return false;
  if (folder.find("=?") != std::string_view::npos) return false;
  if (!folder.empty() && (folder.front() == ' ' || folder.back() == ' ')) return false;
  for (char c : folder) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

std::vector<std::string_view> split_on_white_space(std::string_view text) {
  // The pieces are views into text, which must outlive them. start is npos between pieces, so runs
  // of white space and blanks at either end yield no empty pieces.
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t here = pos;
    auto c = detail::next_code_point(text, pos);
    if (!c) {  // callers pass valid UTF-8; step over a stray byte as text
      pos = here + 1;
      if (start == std::string_view::npos) start = here;
      continue;
    }
    if (detail::is_white_space(*c)) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

void folded_line(std::string& out, std::string_view name_with_colon, std::span<const std::string> items,
                 std::string_view separator, std::string_view line_end) {
  out += name_with_colon;
  if (!items.empty()) {
    out.push_back(' ');
    out += items.front();
    // column counts the bytes on the current line: the name, one blank and the first item. The
    // first item stays on this line however long it is.
    std::size_t column = name_with_colon.size() + 1 + items.front().size();
    for (std::size_t i = 1; i < items.size(); ++i) {
      const std::string& item = items[i];
      column += separator.size();
      // column already includes the separator here. At a fold the separator is not written and a
      // single blank takes its place, so punctuation must belong to the items themselves. With the
      // 14-byte "X-Tolm-Folder:" and 72-byte words the first line reaches 87; 88 + 72 is over the
      // limit, so the second word goes to a new line and ends at 73.
      if (column + item.size() < kFoldLimit) {
        out += separator;
      } else {
        out += line_end;
        out.push_back(' ');
        column = 1;
      }
      out += item;
      column += item.size();
    }
  }
  out += line_end;
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = detail::next_code_point(text, pos);
    if (!c) {  // not UTF-8: write the replacement character rather than a broken escape
      ++pos;
      c = 0xFFFD;
    }
    if (*c == '"') {
      out += "\\\"";
    } else if (*c == '\\') {
      out += "\\\\";
    } else if (*c < 0x20 || *c > 0x7E) {
      if (*c > 0xFFFF) {
        char32_t v = *c - 0x10000;
        append_u_escape(out, 0xD800 + (v >> 10));
        append_u_escape(out, 0xDC00 + (v & 0x3FF));
      } else {
        append_u_escape(out, *c);
      }
    } else {
      out.push_back(static_cast<char>(*c));
    }
  }
  out.push_back('"');
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kHexDigits[b >> 4];
    out[2 * i + 1] = kHexDigits[b & 0xF];
  }
  return out;
}

void folder_line(std::string& out, std::string_view folder, std::string_view line_end) {
  if (is_plain_folder(folder)) {
    out += "X-Tolm-Folder: ";
    out += folder;
    out += line_end;
    return;
  }
  // The reader insists on UTF-8; a name that is not (never so from a
  // server, whose names we decode) keeps its record readable with U+FFFD.
  std::string repaired;
  if (!detail::is_valid_utf8(folder)) {
    std::size_t at = 0;
    while (at < folder.size()) {
      auto c = detail::next_code_point(folder, at);
      if (!c) {
        ++at;
        c = 0xFFFD;
      }
      detail::append_utf8(repaired, *c);
    }
    // folder now views repaired, which is declared outside this block so that it lives until the
    // words are built.
    folder = repaired;
  }
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < folder.size()) {
    std::size_t end = std::min(pos + kEncodedChunk, folder.size());
    // With 44 ASCII bytes before a two-byte character, end is 45 and folder[45] is a continuation
    // byte, so cut moves back to 44 and the whole character opens the next word. The last chunk
    // ends at the end of the name and needs no step back.
    std::size_t cut = end;
    // Never split a character: step back over continuation bytes.
    while (cut > pos && cut < folder.size() && (static_cast<unsigned char>(folder[cut]) & 0xC0) == 0x80) --cut;
    if (cut == pos) cut = end;  // not UTF-8 at all; any cut is as good
    words.push_back("=?UTF-8?B?" + base64(folder.substr(pos, cut - pos)) + "?=");
    pos = cut;
  }
  folded_line(out, "X-Tolm-Folder:", words, " ", line_end);
}

std::optional<BlockSummary> parse(std::string_view block) {
  std::size_t pos = 0;
  auto first = next_line(block, pos);
  // The digest has to be the first line and exactly 15 + 64 = 79 bytes long, so even a trailing
  // blank makes the block unreadable.
  if (!first || first->size() != kSha256Prefix.size() + 64 || !first->starts_with(kSha256Prefix)) {
    return std::nullopt;
  }
  BlockSummary summary;
  std::string_view digits = first->substr(kSha256Prefix.size());
  for (std::size_t i = 0; i < 32; ++i) {
    char high = digits[2 * i];
    char low = digits[2 * i + 1];
    // Accepts just the lower-case digits that hex produces, so a digest has a single spelling.
    if (!is_lower_hex(high) || !is_lower_hex(low)) return std::nullopt;
    summary.sha256[i] = static_cast<std::uint8_t>(text::hex_digit(high) * 16 + text::hex_digit(low));
  }
  // Lines between digest and size are skipped unread, which keeps this path cheap; errors in them
  // show up in parse_full. Folded lines start with a blank and so cannot match the size prefix.
  while (auto line = next_line(block, pos)) {
    if (line->size() > 12 && line->starts_with(kSizePrefix)) {
      std::string_view value = line->substr(kSizePrefix.size());
      if (!detail::is_valid_utf8(value)) return std::nullopt;
      auto size = parse_unsigned<std::uint64_t>(value);
      if (!size) return std::nullopt;
      summary.size = *size;
      summary.block_length = pos;
      return summary;
    }
  }
  return std::nullopt;
}

std::optional<FullFields> parse_full(std::string_view block) {
  auto summary = parse(block);
  if (!summary) return std::nullopt;
  // Cutting at the measured length keeps message lines out of the field loop, where a line without
  // a colon would void the result.
  std::string_view head = block.substr(0, summary->block_length);

  std::vector<std::string> logical;
  std::size_t pos = 0;
  while (auto line = next_line(head, pos)) {
    if (!logical.empty() && !line->empty() && (line->front() == ' ' || line->front() == '\t')) {
      // The leading blank of the continuation is kept, so items folded onto separate lines stay
      // apart when the value is split again.
      logical.back() += *line;
    } else {
      logical.emplace_back(*line);
    }
  }

  FullFields fields;
  fields.sha256 = summary->sha256;
  fields.size = summary->size;
  // Digest and size come from parse, so their lines match no branch below and are passed over like
  // unknown names. A repeated field takes its last value. Absent labels or folder stay unset,
  // which differs from an empty list or an empty name.
  for (const std::string& line : logical) {
    if (!detail::is_valid_utf8(line)) return std::nullopt;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string_view name = std::string_view(line).substr(0, colon);
    std::string_view value = detail::trim_white_space(std::string_view(line).substr(colon + 1));
    if (name == "X-Tolm-Uid" || name == "X-Tolm-Uidvalidity") {
      auto number = parse_unsigned<std::uint32_t>(value);
      if (!number) return std::nullopt;
      (name == "X-Tolm-Uid" ? fields.uid : fields.uidvalidity) = *number;
    } else if (name == "X-Tolm-Flags") {
      fields.flags.clear();
      for (auto flag : split_on_white_space(value)) fields.flags.emplace_back(flag);
    } else if (name == "X-Tolm-Labels") {
      auto labels = parse_json_strings(value);
      if (!labels) return std::nullopt;
      fields.labels = std::move(*labels);
    } else if (name == "X-Tolm-Folder") {
      // The writer encodes names that contain "=?", so a value starting that way is read as
      // encoded words and has to decode in full.
      if (value.size() >= 2 && value.starts_with("=?")) {
        auto decoded = decode_rfc2047(value);
        if (!decoded) return std::nullopt;
        fields.folder = std::move(*decoded);
      } else {
        fields.folder = std::string(value);
      }
    }
  }
  return fields;
}

std::optional<std::string> decode_rfc2047(std::string_view text) {
  constexpr std::string_view kOpen = "=?UTF-8?B?";
  constexpr std::string_view kClose = "?=";
  std::string decoded;
  for (std::string_view word : split_on_white_space(text)) {
    // The opening and closing marks take 10 + 2 = 12 bytes, a multiple of four, so the length test
    // on the whole word covers the payload too. One malformed word rejects the whole value.
    if (word.size() < kOpen.size() + kClose.size() || word.size() % 4 != 0 || !word.starts_with(kOpen) ||
        !word.ends_with(kClose)) {
      return std::nullopt;
    }
    std::string_view payload = word.substr(kOpen.size(), word.size() - kOpen.size() - kClose.size());
    if (!decode_base64(payload, decoded)) return std::nullopt;
  }
  // Checked after joining, so a character whose bytes are spread over two words is still accepted.
  if (!detail::is_valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

std::optional<std::uint32_t> hex4(std::string_view characters) {
  // Characters after the fourth are ignored, which lets the caller pass the whole rest of its
  // input. "00e9" gives 14 * 16 + 9 = 233.
  if (characters.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int d = text::hex_digit(characters[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

std::optional<std::vector<std::string>> parse_json_strings(std::string_view value) {
  // The one cursor that both lambdas advance. A failed read_string need not restore it, because
  // the whole parse ends there.
  std::size_t pos = 0;
  auto skip_space = [&] {
    while (pos < value.size()) {
      std::size_t here = pos;
      auto c = detail::next_code_point(value, here);
      if (!c || !detail::is_white_space(*c)) return;
      pos = here;
    }
  };
  auto read_string = [&]() -> std::optional<std::string> {
    if (pos >= value.size() || value[pos] != '"') return std::nullopt;
    ++pos;
    std::string out;
    while (pos < value.size()) {
      char c = value[pos];
      if (c == '"') {
        ++pos;
        return out;
      }
      // Bytes other than a quote or a backslash are copied unchanged, so unescaped UTF-8 passes
      // through.
      if (c != '\\') {
        out.push_back(c);
        ++pos;
        continue;
      }
      if (pos + 1 >= value.size()) return std::nullopt;
      char escape = value[pos + 1];
      pos += 2;
      switch (escape) {
        case '"': out.push_back('"'); break;
        case '/': out.push_back('/'); break;
        case '\\': out.push_back('\\'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto unit = hex4(value.substr(pos));
          if (!unit) return std::nullopt;
          pos += 4;
          char32_t code = *unit;
          if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (value.substr(pos, 2) != "\\u") return std::nullopt;
            auto low = hex4(value.substr(pos + 2));
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            pos += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          detail::append_utf8(out, code);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;  // unterminated
  };

  skip_space();
  if (pos >= value.size() || value[pos] != '[') return std::nullopt;
  ++pos;
  std::vector<std::string> items;
  skip_space();
  if (pos < value.size() && value[pos] == ']') {
    ++pos;
  } else {
    while (true) {
      skip_space();
      auto item = read_string();
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skip_space();
      if (pos >= value.size()) return std::nullopt;
      if (value[pos] == ',') {
        ++pos;
        // The next round demands a string, so a trailing comma as in ["a",] is refused.
        continue;
      }
      if (value[pos] != ']') return std::nullopt;
      ++pos;
      break;
    }
  }
  skip_space();
  // Anything but white space after the closing bracket voids the list.
  if (pos != value.size()) return std::nullopt;
  return items;
}

}  // namespace tolm::store::headers
