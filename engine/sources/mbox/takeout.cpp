// Takeout label handling. Gmail writes label lists as comma-separated,
// optionally quoted names, with non-ASCII names as RFC 2047 words.
#include "sources/mbox/takeout.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "core/text/base64.h"
#include "core/text/hex.h"
#include "sources/mbox/text_util.h"

namespace tolm::mbox::takeout {

namespace {

// Lenient Base64: standard alphabet, padding optional, stray trailing bits accepted.
std::optional<std::string> decode_base64(std::string_view text) {
  // Each character adds six bits to `acc`, and a byte leaves as soon as eight are waiting. "TWE="
  // gives 18 bits: "M", "a" and two spare bits, which are ignored. High bits shifted out of `acc`
  // have already been written.
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    const int v = ::tolm::text::base64_digit(text[i]);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  for (; i < text.size(); ++i) {
    if (text[i] != '=') return std::nullopt;  // padding only at the end
  }
  // Six bits remain only when the digit count is one more than a multiple of four.
  if (bits == 6) return std::nullopt;  // a lone sextet cannot form a byte
  return out;
}

// Yields raw bytes still in the word's charset; encoded_word_at converts them. "=C3" becomes 12 *
// 16 + 3 = 195, while an "=" without two hex digits after it stays as it is.
std::string decode_q(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=' && i + 2 < text.size() && ::tolm::text::hex_digit(text[i + 1]) >= 0 && ::tolm::text::hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(::tolm::text::hex_digit(text[i + 1]) * 16 + ::tolm::text::hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Each byte value is taken as the code point of the same number, so the upper half needs two
// bytes: 0xE9 becomes 0xC3 0xA9.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

bool has_space(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return text::is_ascii_space(c); });
}

struct EncodedWord {
  std::size_t length = 0;  // bytes from "=?" through "?="
  std::string decoded;
};

// An encoded word starting at `pos` (which holds "=?"), if valid.
std::optional<EncodedWord> encoded_word_at(std::string_view s, std::size_t pos) {
  std::size_t charset_end = s.find('?', pos + 2);
  if (charset_end == std::string_view::npos) return std::nullopt;
  std::string_view charset = s.substr(pos + 2, charset_end - pos - 2);
  if (charset.empty() || has_space(charset)) return std::nullopt;
  // This bound also covers the read of the encoding letter just below, and keeps `text_start`
  // within the string.
  if (charset_end + 2 >= s.size() || s[charset_end + 2] != '?') return std::nullopt;
  char encoding = s[charset_end + 1];
  std::size_t text_start = charset_end + 3;
  // The search starts after the "?" that follows the encoding letter. In "=?utf-8?Q?=41?=" that
  // "?" and the "=" of "=41" would otherwise be taken for the end mark.
  std::size_t text_end = s.find("?=", text_start);
  if (text_end == std::string_view::npos) return std::nullopt;
  std::string_view encoded = s.substr(text_start, text_end - text_start);
  if (has_space(encoded)) return std::nullopt;
  std::string bytes;
  if (encoding == 'B' || encoding == 'b') {
    auto decoded = decode_base64(encoded);
    if (!decoded) return std::nullopt;
    bytes = std::move(*decoded);
  } else if (encoding == 'Q' || encoding == 'q') {
    bytes = decode_q(encoded);
  } else {
    return std::nullopt;
  }
  // A language tag after "*" is not part of the charset name: "ISO-8859-1*en" is compared as
  // "iso-8859-1".
  std::string name(charset.substr(0, charset.find('*')));
  for (char& c : name) c = text::ascii_lower(c);
  bool latin = name == "latin1" || name == "cp1252" || name == "windows-1252" || name == "iso-8859-1";
  return EncodedWord{text_end + 2 - pos, latin ? latin1_to_utf8(bytes) : text::to_utf8_lossy(bytes)};
}

// Expects valid UTF-8, which map ensures beforehand. GLib returns a new string that has to be
// released with g_free.
std::string lower_unicode(std::string_view s) {
  gchar* lowered = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

// What a recognised label does in map: some become labels or flags, others only choose the folder
// or the read state. Opened and Archived change nothing, but recognising them keeps them from
// being stored as user labels.
enum class Effect { Inbox, Sent, Important, Starred, Draft, Opened, Unread, Archived, Trash, Spam, Chat };

// Compares whole names, so the argument must already be trimmed and lowercased. No match means a
// user label.
std::optional<Effect> system_label(const std::string& lowered) {
  struct Row {
    std::string_view name;
    Effect effect;
  };
  static const std::array<Row, 22> rows = {{
      {"inbox", Effect::Inbox},         {"recibidos", Effect::Inbox},   {"sent", Effect::Sent},
      {"enviados", Effect::Sent},       {"important", Effect::Important}, {"importante", Effect::Important},
      {"starred", Effect::Starred},     {"destacados", Effect::Starred}, {"drafts", Effect::Draft},
      {"draft", Effect::Draft},         {"borradores", Effect::Draft},  {"opened", Effect::Opened},
      {"abierto", Effect::Opened},      {"abiertos", Effect::Opened},   {"unread", Effect::Unread},
      {"no leídos", Effect::Unread},    {"archived", Effect::Archived}, {"archivado", Effect::Archived},
      {"trash", Effect::Trash},         {"papelera", Effect::Trash},    {"spam", Effect::Spam},
      {"chat", Effect::Chat},
  }};
  if (lowered == "chats") return Effect::Chat;
  for (const auto& row : rows) {
    if (lowered == row.name) return row.effect;
  }
  return std::nullopt;
}

void add_once(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

bool added_header(std::string_view name) {
  return text::iequals_ascii(name, "X-GM-THRID") || text::iequals_ascii(name, "X-Gmail-Labels");
}

// The input is made valid UTF-8 first and each word is converted as it is decoded, so the result
// is valid UTF-8 too; parse_list relies on that when it trims and steps over characters.
std::string decode_words(std::string_view bytes) {
  std::string input = text::to_utf8_lossy(bytes);
  std::string_view s(input);
  std::string out;
  std::size_t pos = 0;
  std::optional<std::size_t> pending_gap;  // start of white space right after a decoded word
  while (pos < s.size()) {
    std::size_t at = s.find("=?", pos);
    if (at == std::string_view::npos) {
      out.append(s.substr(pos));
      break;
    }
    std::string_view between = s.substr(pos, at - pos);
    auto word = encoded_word_at(s, at);
    if (word) {
      // White space alone between two encoded words is dropped.
      bool only_space = pending_gap && std::all_of(between.begin(), between.end(),
                                                   [](char c) { return text::is_ascii_space(c); });
      if (!only_space) out.append(between);
      out.append(word->decoded);
      pos = at + word->length;
      pending_gap = pos;
    } else {
      out.append(between);
      out.append("=?");
      // Only the two marker bytes are passed over, so a valid word that begins later inside the
      // rejected text is still found. Resetting the gap makes the next white space count as
      // ordinary text.
      pos = at + 2;
      pending_gap.reset();
    }
  }
  return out;
}

// Words are decoded before the split, so commas and quotes that come out of them count as list
// syntax. Quotes are removed and protect commas: Inbox,"Work, \"new\"", gives the two labels Inbox
// and Work, "new"; the empty piece after the last comma is dropped.
std::vector<std::string> parse_list(std::string_view value) {
  std::string decoded = decode_words(value);
  std::vector<std::string> labels;
  std::string current;
  bool quoted = false;
  auto finish = [&] {
    std::string_view trimmed = text::trim_unicode_space(current);
    if (!trimmed.empty()) labels.emplace_back(trimmed);
    current.clear();
  };
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    char c = decoded[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted) {
      // A backslash at the very end has nothing to escape and is dropped; outside quotes a
      // backslash is an ordinary character.
      if (i + 1 < decoded.size()) {
        // Take the whole next character, which may be several bytes.
        const char* next = decoded.data() + i + 1;
        const char* after = g_utf8_next_char(next);
        std::size_t len = static_cast<std::size_t>(after - next);
        // The length comes from the lead byte alone, so it is limited to the bytes that are left.
        current.append(next, std::min(len, decoded.size() - i - 1));
        i += len;
      }
    } else if (c == ',' && !quoted) {
      finish();
    } else {
      current.push_back(c);
    }
  }
  // The last label has no comma after it. An unclosed quote also ends here, with the rest of the
  // value as one label.
  finish();
  return labels;
}

// Goes through all labels before settling flags and folder, so their order affects only the order
// of `mapped.labels`.
Mapped map(const std::vector<std::string>& labels) {
  Mapped mapped;
  bool unread = false, trash = false, spam = false, chat = false;
  for (const auto& raw : labels) {
    std::string valid = text::to_utf8_lossy(raw);
    std::string trimmed(text::trim_unicode_space(valid));
    if (trimmed.empty()) continue;
    std::string lowered = lower_unicode(trimmed);
    // Gmail's category labels are dropped entirely: "Category Promotions" leaves neither a label
    // nor a flag.
    if (lowered.starts_with("category ") || lowered.starts_with("categoría:") || lowered.starts_with("categoria:")) {
      continue;
    }
    auto effect = system_label(lowered);
    if (!effect) {
      // User labels keep their own spelling; the lowercase form serves only for matching.
      add_once(mapped.labels, trimmed);
      continue;
    }
    switch (*effect) {
      case Effect::Inbox: add_once(mapped.labels, "\\Inbox"); break;
      case Effect::Sent: add_once(mapped.labels, "\\Sent"); break;
      case Effect::Important: add_once(mapped.labels, "\\Important"); break;
      case Effect::Starred:
        add_once(mapped.labels, "\\Starred");
        add_once(mapped.flags, "\\Flagged");
        break;
      case Effect::Draft:
        add_once(mapped.labels, "\\Draft");
        add_once(mapped.flags, "\\Draft");
        break;
      case Effect::Opened:
      case Effect::Archived: break;
      case Effect::Unread: unread = true; break;
      case Effect::Trash: trash = true; break;
      case Effect::Spam: spam = true; break;
      case Effect::Chat: chat = true; break;
    }
  }
  // Read is the default: a message is seen unless some label says unread, so even an empty list
  // yields "\Seen".
  if (!unread) add_once(mapped.flags, "\\Seen");
  std::sort(mapped.flags.begin(), mapped.flags.end());
  // When several of these labels occur, Trash wins over Spam and Spam over Chat: "Spam" with
  // "Papelera" files the message in Trash.
  mapped.folder = trash ? TakeoutFolder::Trash : spam ? TakeoutFolder::Spam : chat ? TakeoutFolder::Chat
                                                                                   : TakeoutFolder::AllMail;
  return mapped;
}

}  // namespace tolm::mbox::takeout
