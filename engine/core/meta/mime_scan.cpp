/*
 * Reads the pieces of a mail message that have one plain reading, and answers false or nullopt for
 * the rest instead of guessing. split_header cuts a header block into fields whose raw values
 * still hold their folds and line ends; plain_value, simple_parameters and simple_addresses are
 * written to take such values. split_multipart cuts a body at its boundary and needs the line-end
 * style, which split_header can report through crlf. The two strict decoders undo the transfer
 * encodings, and the base64 one also serves encoded words. No mutable state is shared, but a
 * failed call can leave its output arguments partly filled, so read them only after success.
 */
#include "core/meta/mime_scan.h"

#include "core/meta/charset.h"
#include "core/text/base64.h"
#include "core/text/hex.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tolm::meta::scan {
namespace {

bool is_field_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The cast matters where char is signed: a byte such as 0xC3 is negative there and would fail a
// plain comparison with 0x80.
bool is_8bit(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Byte classes looked up once per byte on the header paths.
constexpr std::array<bool, 256> byte_set(std::string_view members, bool alnum) {
  // Built at compile time for the constants below. Lookups must index with an unsigned char, since
  // a negative char would fall outside the array.
  std::array<bool, 256> set{};
  for (char c : members) set[static_cast<unsigned char>(c)] = true;
  if (alnum) {
    for (int c = 0; c < 256; ++c) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        set[static_cast<std::size_t>(c)] = true;
      }
    }
  }
  return set;
}
constexpr auto kAtext = byte_set("!#$%&'*+-/=?^_`{|}~", true);
// A token's specials (RFC 2045), besides controls, blank and 8-bit bytes.
constexpr auto kTspecials = byte_set("()<>@,;:\\\"/[]?=", false);
// What keeps an address list off the plain path: 8-bit bytes, NUL, and
// the specials of comments, groups, routes and domain literals.
constexpr auto kNotSimpleAddress = [] {
  // The explicit length 8 keeps the final NUL in the set; a string_view built from the bare
  // literal would stop before it.
  auto set = byte_set(std::string_view("()\\:;[]\0", 8), false);
  for (int c = 0x80; c < 256; ++c) set[static_cast<std::size_t>(c)] = true;
  return set;
}();

// A hex digit of quoted-printable's strict form: upper case only.
int upper_hex(char c) { return (c >= 'a' && c <= 'f') ? -1 : text::hex_digit(c); }

// The line at `pos` without its line end, and the offset after it.
std::string_view line_at(std::string_view s, std::size_t pos, std::size_t& next) {
  // `pos` must not lie past the end of `s`, or substr throws. Only one '\r' is taken off, so a
  // line ending in "\r\r\n" keeps a '\r' that callers can still see. On a last line without '\n',
  // `next` becomes s.size(), which ends a caller's loop.
  std::size_t eol = s.find('\n', pos);
  std::string_view line;
  if (eol == std::string_view::npos) {
    line = s.substr(pos);
    next = s.size();
  } else {
    line = s.substr(pos, eol - pos);
    next = eol + 1;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// Reads charset'language'text with percent escapes, so utf-8'en'a%20b gives "a b". The language is
// skipped unread, and exactly two quotes are allowed. The is_token check comes first, so raw
// blanks, controls and 8-bit bytes are refused and can come in only through escapes.
std::optional<std::string> decode_extended_value(std::string_view value) {
  if (!is_token(value)) return std::nullopt;
  const std::size_t first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view charset = value.substr(0, first);
  if (!iequals(charset, "utf-8") && !iequals(charset, "us-ascii")) return std::nullopt;
  std::string_view text = value.substr(second + 1);
  if (text.find('\'') != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two more characters: "%41" at i = 0 has size 3 and passes, while "%4" is
    // refused before text[i + 2] is read.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = text::hex_digit(text[i + 1]);
    const int low = text::hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // The checks run on the decoded bytes because escapes can produce what the token check kept out:
  // broken UTF-8 or a NUL.
  if (!is_valid_utf8(out) || out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// An empty string is no token. What passes is 0x21 to 0x7E without the specials, so '*', '%' and
// the single quote are allowed, which the extended parameter form relies on.
bool is_token(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    if (kTspecials[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// Walks the block line by line up to the empty line that ends it, then sets `body` to the offset
// after that line. A block that runs out before an empty line, or whose last line has no '\n',
// gives false and leaves `body` untouched.
bool split_header(std::string_view bytes, std::vector<Field>& fields, std::size_t& body,
                  std::optional<bool>* crlf) {
  fields.clear();
  std::size_t pos = 0;
  std::size_t field_start = 0;
  std::size_t value_start = 0;
  bool open = false;
  // A value's end is known only when the next field or the empty line starts, so `raw` is filled
  // in late. It runs from just after the colon up to that line and so includes folds and the last
  // line end.
  auto close_field = [&](std::size_t end) {
    if (open) fields.back().raw = bytes.substr(value_start, end - value_start);
    open = false;
  };
  while (pos < bytes.size()) {
    const std::size_t eol = bytes.find('\n', pos);
    if (eol == std::string_view::npos) return false;
    std::string_view line = bytes.substr(pos, eol - pos);
    const bool line_crlf = !line.empty() && line.back() == '\r';
    // The first line settles the style unless the caller passed one in; after that a line of the
    // other style ends the scan. With a null `crlf`, mixed line ends are accepted.
    if (crlf != nullptr) {
      if (!*crlf) *crlf = line_crlf;
      if (**crlf != line_crlf) return false;
    }
    if (line_crlf) line.remove_suffix(1);
    // One '\r' before the '\n' is already gone here, so a '\r' still found is a stray one inside
    // the line or a doubled one at its end.
    if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos) return false;
    if (line.empty()) {
      close_field(pos);
      body = eol + 1;
      return true;
    }
    if (is_blank(line.front())) {
      // A continuation line needs a field to continue. One made of blanks alone is refused too, as
      // it could be taken for the empty line that ends the header.
      if (!open || std::all_of(line.begin(), line.end(), is_blank)) return false;
    } else {
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return false;
      std::string_view name = line.substr(0, colon);
      // Blanks are not name characters, so "Subject : x" is refused here.
      if (!std::all_of(name.begin(), name.end(), is_field_name_char)) return false;
      close_field(pos);
      field_start = pos;
      value_start = pos + colon + 1;
      // `colon` counts from the line start, so it is also the length of the name.
      fields.push_back(Field{bytes.substr(field_start, colon), {}});
      open = true;
    }
    pos = eol + 1;
  }
  return false;
}

// Unfolds by dropping CR and LF but keeping the blank that starts a continuation: " Hello\r\n
// world\r\n" gives "Hello world". A value of blanks alone gives an empty string, not nullopt;
// nullopt means 8-bit bytes or a possible encoded word.
std::optional<std::string> plain_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (is_8bit(c)) return std::nullopt;
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  if (out.find("=?") != std::string::npos) return std::nullopt;
  const std::size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const std::size_t last = out.find_last_not_of(" \t");
  return out.substr(first, last - first + 1);
}

// Splits a value such as `text/plain; charset=utf-8` into the leading value and its parameters,
// names in lower case. The leading value may come out empty and is not checked as a token, so
// callers must judge it themselves.
bool simple_parameters(std::string_view raw, std::string& value, std::vector<Parameter>& parameters) {
  parameters.clear();
  // Refusing every backslash up front lets the quoted branch below take the next '"' as the
  // closing one, with no escapes to undo. Refusing '(' rules out comments.
  for (char c : raw) {
    if (c == '(' || c == '\\') return false;
  }
  if (raw.find("=?") != std::string_view::npos) return false;
  std::size_t pos = 0;
  auto skip_space = [&] {
    while (pos < raw.size() && (is_blank(raw[pos]) || raw[pos] == '\r' || raw[pos] == '\n')) ++pos;
  };
  // Stops at a blank, control or line end as well as at `stops`, so a token never runs over a
  // fold. It can return `from` itself, giving an empty token that the callers' checks must handle.
  auto token_end = [&](std::size_t from, std::string_view stops) {
    std::size_t end = from;
    while (end < raw.size() && static_cast<unsigned char>(raw[end]) > 0x20 &&
           stops.find(raw[end]) == std::string_view::npos) {
      ++end;
    }
    return end;
  };
  skip_space();
  const std::size_t value_end = token_end(pos, ";");
  value.assign(raw.substr(pos, value_end - pos));
  if (std::any_of(value.begin(), value.end(), is_8bit)) return false;
  pos = value_end;
  skip_space();
  while (pos < raw.size()) {
    if (raw[pos] != ';') return false;
    ++pos;
    skip_space();
    // A trailing ';' with nothing after it is accepted.
    if (pos == raw.size()) break;
    const std::size_t name_end = token_end(pos, "=;");
    std::string_view name = raw.substr(pos, name_end - pos);
    if (!is_token(name)) return false;
    // "name*=charset'language'text": RFC 2231's form of a value in a
    // charset, in one piece (no continuations).
    const bool extended = name.ends_with('*');
    if (extended) name.remove_suffix(1);
    // After one trailing '*' is removed, another one means a numbered continuation: "name*0" and
    // "name*0*" both end here.
    if (name.empty() || name.find('*') != std::string_view::npos) return false;
    pos = name_end;
    skip_space();
    if (pos == raw.size() || raw[pos] != '=') return false;
    ++pos;
    skip_space();
    std::string parameter_value;
    if (extended) {
      const std::size_t end = token_end(pos, ";");
      auto decoded = decode_extended_value(raw.substr(pos, end - pos));
      if (!decoded) return false;
      parameter_value = std::move(*decoded);
      pos = end;
    } else if (pos < raw.size() && raw[pos] == '"') {
      const std::size_t close = raw.find('"', pos + 1);
      if (close == std::string_view::npos) return false;
      std::string_view quoted = raw.substr(pos + 1, close - pos - 1);
      if (quoted.find_first_of("\r\n") != std::string_view::npos) return false;
      // 8-bit text only as UTF-8, in quotes: what mail programs write for a
      // file name without encoding it.
      if (std::any_of(quoted.begin(), quoted.end(), is_8bit) && !is_valid_utf8(quoted)) return false;
      parameter_value.assign(quoted);
      pos = close + 1;
    } else {
      const std::size_t end = token_end(pos, ";");
      std::string_view token = raw.substr(pos, end - pos);
      if (!is_token(token)) return false;
      parameter_value.assign(token);
      pos = end;
    }
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    // Names are compared in lower case and without the '*', so `filename` beside `filename*`
    // counts as a duplicate and refuses the whole value.
    for (const Parameter& seen : parameters) {
      if (seen.name == lower) return false;
    }
    parameters.push_back(Parameter{std::move(lower), std::move(parameter_value)});
    skip_space();
  }
  return true;
}

namespace {

bool is_atext(char c) { return kAtext[static_cast<unsigned char>(c)]; }

// The empty test must come first, as front() and back() need at least one character.
bool is_dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || is_atext(c); });
}

bool is_plain_domain(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos) return false;
  // A label starting with "xn--" is an internationalized name in ASCII form, which could be shown
  // in two ways. The search covers the whole string in either case. Writing the bound as i + 4 <=
  // size avoids an unsigned wrap on short names.
  for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
    if (iequals(s.substr(i, 4), "xn--")) return false;
  }
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// Needs exactly one '@'. With none, or a second one, there is no single split into local part and
// domain.
bool is_addr_spec(std::string_view s) {
  const std::size_t at = s.find('@');
  if (at == std::string_view::npos || s.find('@', at + 1) != std::string_view::npos) return false;
  return is_dot_atom(s.substr(0, at)) && is_plain_domain(s.substr(at + 1));
}

std::string_view trim_folding(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

// One encoded word of the kinds every reader decodes alike: UTF-8 that is
// valid, ISO-8859-1 without the C1 range (where readers differ), US-ASCII;
// B with whole quanta, Q with upper-case hex; no controls once decoded.
bool is_plain_encoded_word(std::string_view word) {
  if (!word.starts_with("=?") || !word.ends_with("?=") || word.size() < 8) return false;
  std::string_view inner = word.substr(2, word.size() - 4);
  const std::size_t q1 = inner.find('?');
  // For "=?utf-8?Q?a_b?=" `inner` is "utf-8?Q?a_b": q1 is 5, the encoding letter stands at 6, the
  // second '?' at 7 and the text starts at 8. An encoding name longer than one letter fails here.
  if (q1 == std::string_view::npos || q1 + 2 >= inner.size() || inner[q1 + 2] != '?') return false;
  std::string_view charset = inner.substr(0, q1);
  const char encoding = inner[q1 + 1];
  std::string_view text = inner.substr(q1 + 3);
  if (text.empty() || text.find('?') != std::string_view::npos) return false;
  std::optional<std::string> bytes;
  if (encoding == 'B' || encoding == 'b') {
    bytes = decode_base64_strict(text);
  } else if (encoding == 'Q' || encoding == 'q') {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '_') {
        decoded.push_back(' ');
      } else if (c == '=') {
        if (i + 2 >= text.size() || upper_hex(text[i + 1]) < 0 || upper_hex(text[i + 2]) < 0) return false;
        decoded.push_back(static_cast<char>(upper_hex(text[i + 1]) * 16 + upper_hex(text[i + 2])));
        i += 2;
      } else if (is_atext(c) || c == '.') {
        decoded.push_back(c);
      } else {
        return false;
      }
    }
    bytes = std::move(decoded);
  }
  // Still empty when the encoding letter is neither B nor Q, or when the base64 text was refused.
  if (!bytes) return false;
  // Applies to every charset and catches encoded line breaks and tabs, which would otherwise end
  // up inside a display name.
  for (char c : *bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  if (iequals(charset, "utf-8")) return is_valid_utf8(*bytes);
  const bool c1 = std::any_of(bytes->begin(), bytes->end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 && u <= 0x9F;
  });
  if (iequals(charset, "iso-8859-1")) return !c1;
  if (iequals(charset, "us-ascii")) return std::none_of(bytes->begin(), bytes->end(), is_8bit);
  return false;
}

// A display name of encoded words alone, separated by single spaces.
std::optional<std::string> plain_encoded_phrase(std::string_view phrase) {
  std::size_t pos = 0;
  while (pos <= phrase.size()) {
    // Two spaces in a row, or an empty phrase, yield an empty word, which is_plain_encoded_word
    // refuses. At the last word `end` is the size, so `pos` moves past it and the loop stops.
    const std::size_t end = std::min(phrase.find(' ', pos), phrase.size());
    if (!is_plain_encoded_word(phrase.substr(pos, end - pos))) return std::nullopt;
    pos = end + 1;
  }
  // The words are only checked one by one; the phrase is decoded whole because blanks between
  // adjacent encoded words are not part of the text.
  return decode_header_text(phrase);
}

// Splits a list at its commas and accepts bare addresses or a name followed by <address>. One
// entry that doesn't fit refuses the entire list, though `out` may by then hold the entries before
// it.
bool simple_addresses(std::string_view raw, AddressList& out) {
  out.clear();
  for (char c : raw) {
    if (kNotSimpleAddress[static_cast<unsigned char>(c)]) return false;
  }
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i <= raw.size(); ++i) {
    if (i < raw.size() && raw[i] == '"') quoted = !quoted;
    if (i < raw.size() && (quoted || raw[i] != ',')) continue;
    // Reached with `quoted` set only at the end of the input, when a quote was never closed.
    if (quoted) return false;
    std::string_view entry = trim_folding(raw.substr(start, i - start));
    start = i + 1;
    // An empty entry comes from an empty list, a doubled comma or a trailing one. Folds are
    // allowed only around an entry, where the trimming removed them.
    if (entry.empty() || entry.find_first_of("\r\n\t") != std::string_view::npos) return false;
    const std::size_t open = entry.find('<');
    if (open == std::string_view::npos) {
      // '=' and '?' are legal in a local part, so an encoded word there would pass is_addr_spec
      // and needs its own test.
      if (entry.find('>') != std::string_view::npos || !is_addr_spec(entry) ||
          entry.find("=?") != std::string_view::npos) {
        return false;
      }
      out.push_back(Address{std::nullopt, std::string(entry)});
      continue;
    }
    if (entry.back() != '>' || entry.find('<', open + 1) != std::string_view::npos ||
        entry.find('>') != entry.size() - 1) {
      return false;
    }
    std::string_view address = entry.substr(open + 1, entry.size() - open - 2);
    if (!is_addr_spec(address) || address.find("=?") != std::string_view::npos) return false;
    std::string_view phrase = trim_folding(entry.substr(0, open));
    std::optional<std::string> name;
    if (phrase.find("=?") != std::string_view::npos) {
      name = plain_encoded_phrase(phrase);
      if (!name) return false;
    } else if (phrase.size() >= 2 && phrase.front() == '"' && phrase.back() == '"') {
      std::string_view inner = phrase.substr(1, phrase.size() - 2);
      if (inner.find('"') != std::string_view::npos || inner.empty()) return false;
      name = std::string(inner);
    } else if (!phrase.empty()) {
      if (!std::all_of(phrase.begin(), phrase.end(), [](char c) { return c == ' ' || is_atext(c); })) {
        return false;
      }
      name = std::string(phrase);
    }
    out.push_back(Address{std::move(name), std::string(address)});
  }
  return !out.empty();
}

// Collects the bytes between delimiter lines as views into `body`, which must outlive them. With
// boundary "b", "--b\nX\n--b--\n" gives the one part "X": it starts at 4, the close delimiter at
// 6, and the '\n' before that belongs to the delimiter. Text before the first delimiter and after
// the close one is ignored; a body without a close delimiter is refused.
bool split_multipart(std::string_view body, std::string_view boundary, bool crlf,
                     std::vector<std::string_view>& parts) {
  const std::string_view line_end = crlf ? "\r\n" : "\n";
  parts.clear();
  std::size_t pos = 0;
  std::size_t part_start = std::string_view::npos;
  while (pos < body.size()) {
    std::size_t next = 0;
    const std::size_t line_start = pos;
    std::string_view line = line_at(body, pos, next);
    pos = next;
    // The length test comes first and guards both the indexing and the substr.
    if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        line.substr(2, boundary.size()) != boundary) {
      continue;
    }
    std::string_view rest = line.substr(boundary.size() + 2);
    const bool close = rest == "--";
    if (!rest.empty() && !close) {
      // "--boundary" and blanks, or the close delimiter and more: read as a
      // delimiter by some parsers, not by others.
      if (std::all_of(rest.begin(), rest.end(), [](char c) { return is_blank(c) || c == '\r'; }) ||
          rest.starts_with("--")) {
        return false;
      }
      // Other text after the boundary makes this an ordinary content line, as "--bc" is for
      // boundary "b".
      continue;
    }
    // The delimiter line and the line end before it (which belongs to the
    // delimiter) in the message's own line ends: a parser may take either
    // for the other's.
    const std::string_view own_end = body.substr(line_start + line.size(), next - line_start - line.size());
    // Only the close delimiter may end the body without a line end.
    if (own_end != line_end && !(close && own_end.empty())) return false;
    if (line_start != 0) {
      // A delimiter on the first line has nothing before it to check. In an LF message the '\n'
      // alone would match the end of a "\r\n", so the '\r' is looked for separately.
      if (line_start < line_end.size() || body.substr(line_start - line_end.size(), line_end.size()) != line_end ||
          (!crlf && line_start >= 2 && body[line_start - 2] == '\r')) {
        return false;
      }
    }
    if (part_start != std::string_view::npos) {
      if (line_start < part_start + line_end.size()) return false;  // a part without even a line
      parts.push_back(body.substr(part_start, line_start - line_end.size() - part_start));
    } else if (close) {
      return false;
    }
    if (close) return !parts.empty();
    part_start = next;
  }
  return false;
}

// Line ends may stand anywhere; any other byte outside the alphabet, missing padding or a digit
// after padding gives nullopt. Empty input decodes to an empty string.
std::optional<std::string> decode_base64_strict(std::string_view encoded) {
  // An upper bound, cut to size at the end: three bytes for each whole group of four characters
  // and room for a partial group. Both loops write through `o` without a bounds check and depend
  // on it.
  std::string out(encoded.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(encoded.data());
  const auto* const end = p + encoded.size();
  unsigned accumulator = 0;
  int bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  const auto digit = [](unsigned char byte) { return text::base64_digit(static_cast<char>(byte)); };
  while (p < end) {
    // Whole quanta of four digits, the bulk of any line, three bytes at a
    // time; the loop below takes everything else a byte at a time.
    if (bits == 0 && padding == 0) {
      while (end - p >= 4) {
        const int a = digit(p[0]), b = digit(p[1]), c = digit(p[2]), d = digit(p[3]);
        // The OR is negative as soon as one of the four is, so one test covers all. "QUJD" has the
        // digits 16, 20, 9, 3, which make 0x414243, the bytes "ABC".
        if ((a | b | c | d) < 0) break;
        const auto quantum = static_cast<unsigned>(a << 18 | b << 12 | c << 6 | d);
        o[0] = static_cast<char>(quantum >> 16);
        o[1] = static_cast<char>(quantum >> 8 & 0xFF);
        o[2] = static_cast<char>(quantum & 0xFF);
        o += 3;
        p += 4;
        symbols += 4;
      }
      // The bulk loop can use up the input, and the read below would then go past the end.
      if (p == end) break;
    }
    const unsigned char c = *p++;
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = digit(c);
    if (v < 0 || padding != 0) return std::nullopt;
    ++symbols;
    accumulator = (accumulator << 6) | static_cast<unsigned>(v);
    bits += 6;
    // A byte is due once eight bits are pending. For "TWE=" the second digit gives 'M' with 4 bits
    // left, the third 'a' with 2 left. Older bits stay in the accumulator, so the mask is needed.
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<char>((accumulator >> bits) & 0xFF);
    }
  }
  // "TWE=" has 3 digits and 1 padding, which makes a whole group; "TWE" alone is refused.
  if (padding > 2 || (symbols + padding) % 4 != 0) return std::nullopt;
  if (padding != 0 && symbols % 4 + padding != 4) return std::nullopt;
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Copies everything between '=' signs as it stands, line ends included, and resolves each '=':
// before a line end it is a soft break and vanishes, before two upper-case hex digits it is a
// byte. Anything else, such as "=3d", blanks before the line end or a final '=', gives nullopt.
std::optional<std::string> decode_quoted_printable_strict(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  std::size_t i = 0;
  while (i < encoded.size()) {
    const std::size_t eq = encoded.find('=', i);
    if (eq == std::string_view::npos) {
      out.append(encoded.substr(i));
      break;
    }
    out.append(encoded.substr(i, eq - i));
    if (eq + 1 < encoded.size() && encoded[eq + 1] == '\n') {
      i = eq + 2;
    } else if (eq + 2 < encoded.size() && encoded[eq + 1] == '\r' && encoded[eq + 2] == '\n') {
      i = eq + 3;
    } else if (eq + 2 < encoded.size() && upper_hex(encoded[eq + 1]) >= 0 && upper_hex(encoded[eq + 2]) >= 0) {
      // "=3D" gives 3 * 16 + 13 = 61, the '=' character itself. Scanning resumes after the escape,
      // so a decoded '=' is not read again.
      out.push_back(static_cast<char>(upper_hex(encoded[eq + 1]) * 16 + upper_hex(encoded[eq + 2])));
      i = eq + 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace tolm::meta::scan
