// IMAP response grammar. Every function takes the complete response and an
// offset; on success the offset points just past the element, on failure the
// error names the offset where the element went wrong.
#include "sources/imap/response.h"

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace tolm::imap::wire {
namespace {

// Nested lists deeper than this are refused (a hostile server could otherwise
// make the skipping of unknown values recurse without bound).
constexpr int kMaxDepth = 32;

// The returned std::unexpected converts to the Parsed type of whichever function returns it, so
// one helper serves results of every kind. The offset is the one handed in, which lets callers
// name the start of an element rather than the byte where reading stopped.
std::unexpected<ParseFailure> fail(std::size_t pos, std::string what) {
  return std::unexpected(ParseFailure{pos, std::move(what)});
}

// The cast matters where char is signed: a byte of 0x80 or above would otherwise be negative,
// compare below 0x20 and count as a control character. With it, raw 8-bit bytes pass as atom
// characters.
bool is_ctl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A deny list, so '[', '+', '}' and 8-bit bytes are all accepted. ']' is refused here and let back
// in by is_astring_char. Callers that treat '[' specially must test for it before calling this.
bool is_atom_char(char c) {
  if (is_ctl(c)) return false;
  switch (c) {
    case '(': case ')': case '{': case ' ': case '%': case '*': case '"': case '\\': case ']':
      return false;
    default:
      return true;
  }
}

bool is_astring_char(char c) { return is_atom_char(c) || c == ']'; }

// Folds ASCII letters only and ignores the locale, so 8-bit bytes stay as they are in every
// comparison built on it.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// False at or past the end of the input, so callers can probe any offset, even pos + 1, without a
// length check. Loops of the form "while not ')'" therefore do not stop at the end by themselves;
// the element parser inside has to fail there.
bool at(std::string_view in, std::size_t pos, char c) { return pos < in.size() && in[pos] == c; }

// On a mismatch pos stays where it was. A wanted CR is shown as 'R' so that no control character
// gets into the error text.
Parsed<void> expect(std::string_view in, std::size_t& pos, char c) {
  if (!at(in, pos, c)) return fail(pos, fmt::format("expected '{}'", c == '\r' ? 'R' : c));
  ++pos;
  return {};
}

Parsed<void> expect_space(std::string_view in, std::size_t& pos) { return expect(in, pos, ' '); }

// Only looks; callers add 3 to pos themselves. The byte after the word must not be an atom
// character, so "NIL)" and "nil " match while "NILS" does not.
bool at_nil(std::string_view in, std::size_t pos) {
  return pos + 3 <= in.size() && iequals(in.substr(pos, 3), "NIL") &&
         (pos + 3 == in.size() || !is_atom_char(in[pos + 3]));
}

// Reads with the 64-bit parser first, then checks the range: 4294967295 passes, 4294967296 fails.
// The error names the first digit, although pos has already moved past the number.
Parsed<std::uint32_t> parse_number32(std::string_view in, std::size_t& pos) {
  const std::size_t start = pos;
  auto number = parse_number(in, pos);
  if (!number) return std::unexpected(number.error());
  if (*number > std::numeric_limits<std::uint32_t>::max()) return fail(start, "number too large");
  return static_cast<std::uint32_t>(*number);
}

// Skips one value of any kind: NIL, number, atom, string, or a list.
Parsed<void> skip_value(std::string_view in, std::size_t& pos, int depth) {
  // Callers start at depth 0 and each list adds one, so a value inside 32 nested lists is still
  // read and one inside 33 is refused.
  if (depth > kMaxDepth) return fail(pos, "lists nested too deeply");
  // This check also ends the list loop below on truncated input: at() is false at the end, the
  // loop asks for one more value, and that request fails here.
  if (pos >= in.size()) return fail(pos, "value expected");
  const char c = in[pos];
  if (c == '(') {
    ++pos;
    bool first = true;
    while (!at(in, pos, ')')) {
      // Elements are separated by exactly one blank, and none is wanted before the first, so "()"
      // and "(a (b c))" pass while "(a  b)" fails.
      if (!first) {
        if (auto r = expect_space(in, pos); !r) return r;
      }
      first = false;
      if (auto r = skip_value(in, pos, depth + 1); !r) return r;
    }
    ++pos;
    return {};
  }
  // The string has to be parsed although its content is dropped, because an escaped quote or a
  // parenthesis inside it must not be taken for the end of the value.
  if (c == '"') {
    auto s = parse_quoted(in, pos);
    if (!s) return std::unexpected(s.error());
    return {};
  }
  // A literal is skipped by its announced length, so its bytes may hold anything, including CRLF
  // and parentheses.
  if (c == '{') {
    auto s = parse_literal(in, pos);
    if (!s) return std::unexpected(s.error());
    return {};
  }
  // Atoms, numbers, NIL, flags and section specs ("BODY[1]<0>").
  const std::size_t start = pos;
  while (pos < in.size()) {
    const char d = in[pos];
    // This test must come before the atom test, since '[' is itself an atom character. Jumping to
    // the ']' lets a section contain blanks and parentheses: "BODY[HEADER.FIELDS (FROM)]<0>" is
    // consumed as one value.
    if (d == '[') {
      const std::size_t close = in.find(']', pos);
      if (close == std::string_view::npos) return fail(pos, "unterminated section");
      pos = close + 1;
      continue;
    }
    // Backslash and the two wildcards are not atom characters but occur in flags such as "\Seen"
    // and "\*", so they are admitted here.
    if (!(is_atom_char(d) || d == '\\' || d == '%' || d == '*')) break;
    ++pos;
  }
  // Reached when the first byte can start no value, for example ')' after a blank. Without this
  // failure the caller would take an empty value as success.
  if (pos == start) return fail(pos, "value expected");
  return {};
}

// Labels come in two forms: ones with a leading backslash go through parse_flag, which keeps the
// backslash, and the others are astrings, which could not begin with one unquoted. Every pass adds
// one label, so an empty vector reliably means that no blank is due yet.
Parsed<std::vector<std::string>> parse_label_list(std::string_view in, std::size_t& pos) {
  if (auto r = expect(in, pos, '('); !r) return std::unexpected(r.error());
  std::vector<std::string> labels;
  while (!at(in, pos, ')')) {
    if (!labels.empty()) {
      if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    }
    if (at(in, pos, '\\')) {
      auto flag = parse_flag(in, pos);
      if (!flag) return std::unexpected(flag.error());
      labels.push_back(std::move(*flag));
    } else {
      auto label = parse_astring(in, pos);
      if (!label) return std::unexpected(label.error());
      labels.push_back(std::move(*label));
    }
  }
  ++pos;
  return labels;
}

// An unquoted name runs up to the first blank, parenthesis, quote or other excluded byte, so names
// with such characters must arrive quoted or as a literal. NIL has no special meaning here and is
// read as a name. At the end of the input parse_string reports the failure.
Parsed<std::string> parse_mailbox(std::string_view in, std::size_t& pos) {
  // Some servers send list-wildcards unquoted in mailbox names.
  if (pos < in.size() && in[pos] != '"' && in[pos] != '{') {
    const std::size_t start = pos;
    while (pos < in.size() && (is_astring_char(in[pos]) || in[pos] == '%' || in[pos] == '*')) ++pos;
    if (pos == start) return fail(pos, "mailbox name expected");
    return std::string(in.substr(start, pos - start));
  }
  return parse_string(in, pos);
}

// A hierarchy delimiter: a quoted character, or NIL (a flat name space).
Parsed<std::optional<std::string>> parse_delimiter(std::string_view in, std::size_t& pos) {
  // NIL gives an empty optional inside a successful result. Callers must keep the two layers
  // apart: a failed parse is not the same as a flat name space.
  if (at_nil(in, pos)) {
    pos += 3;
    return std::optional<std::string>{};
  }
  auto delimiter = parse_quoted(in, pos);
  if (!delimiter) return std::unexpected(delimiter.error());
  return std::optional<std::string>{std::move(*delimiter)};
}

// Leaves pos on the CRLF instead of behind it, because parse_response afterwards checks that
// exactly "\r\n" remains. Without a CRLF the text runs to the end of the input. The result is a
// view into the input.
std::string_view rest_of_line(std::string_view in, std::size_t& pos) {
  std::size_t end = in.find("\r\n", pos);
  if (end == std::string_view::npos) end = in.size();
  const std::string_view text = in.substr(pos, end - pos);
  pos = end;
  return text;
}

// Returns 1 to 12, or 0 for an unknown name, which parse_date_time treats as an invalid date. Case
// is ignored.
int month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (iequals(kMonths[i], name)) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Accepts plain digits only: empty text, a sign or a blank makes it false. Leading zeros are fine,
// so "07" gives 7.
bool digits(std::string_view text, int& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// Puts the pieces split by parse_resp_text back into one string: code "UIDNEXT", arguments "42"
// and text "ok" give "[UIDNEXT 42] ok". Without a code the text stands alone, and empty arguments
// or text leave no stray blank.
std::string ResponseText::probe() const {
  if (!code) return text;
  std::string out = "[" + *code;
  if (!code_args.empty()) out += " " + code_args;
  out += "]";
  if (!text.empty()) out += " " + text;
  return out;
}

// Section names are compared without regard to case, and the first match wins if a section occurs
// twice. The pointer refers to an element of sections, so it must not be kept once that list
// changes or the object is gone.
const BodySection* FetchData::section(std::string_view name) const {
  for (const BodySection& s : sections) {
    if (iequals(s.section, name)) return &s;
  }
  return nullptr;
}

// Returns a view into the input, not a copy, so the caller must copy whatever has to outlive the
// response buffer. An atom is never empty.
Parsed<std::string_view> parse_atom(std::string_view in, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < in.size() && is_atom_char(in[pos])) ++pos;
  if (pos == start) return fail(start, "atom expected");
  return in.substr(start, pos - start);
}

Parsed<std::uint64_t> parse_number(std::string_view in, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') ++pos;
  if (pos == start) return fail(start, "number expected");
  std::uint64_t value = 0;
  // The digits were already delimited, so from_chars can fail here only when the value does not
  // fit 64 bits. The error then names the first digit.
  const auto [ptr, ec] = std::from_chars(in.data() + start, in.data() + pos, value);
  if (ec != std::errc{} || ptr != in.data() + pos) return fail(start, "number too large");
  return value;
}

Parsed<std::string> parse_quoted(std::string_view in, std::size_t& pos) {
  const std::size_t start = pos;
  if (auto r = expect(in, pos, '"'); !r) return std::unexpected(r.error());
  std::string out;
  while (pos < in.size()) {
    const char c = in[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    // A quoted string may not span lines. Stopping at CR or LF keeps a missing closing quote from
    // swallowing what follows, and the error names the opening quote.
    if (c == '\r' || c == '\n') break;
    if (c == '\\') {
      // Only an escaped quote or backslash is valid; any other escape, or a backslash as the last
      // byte, fails the whole string. The pair is consumed together, so an escaped quote cannot
      // end the string.
      if (pos + 1 >= in.size() || (in[pos + 1] != '"' && in[pos + 1] != '\\')) {
        return fail(pos, "bad escape in quoted string");
      }
      out += in[pos + 1];
      pos += 2;
      continue;
    }
    out += c;
    ++pos;
  }
  return fail(start, "unterminated quoted string");
}

namespace {

// "{N}\r\n" or "{N+}\r\n": N.
Parsed<std::uint64_t> parse_literal_announcement(std::string_view in, std::size_t& pos) {
  if (auto r = expect(in, pos, '{'); !r) return std::unexpected(r.error());
  auto size = parse_number(in, pos);
  if (!size) return std::unexpected(size.error());
  if (at(in, pos, '+')) ++pos;
  if (auto r = expect(in, pos, '}'); !r) return std::unexpected(r.error());
  // The CRLF belongs to the announcement. After it pos stands on the first data byte, which
  // parse_literal relies on when it measures what is left.
  if (!(at(in, pos, '\r') && at(in, pos + 1, '\n'))) return fail(pos, "literal size not followed by CRLF");
  pos += 2;
  return *size;
}

}  // namespace

Parsed<std::string_view> parse_literal(std::string_view in, std::size_t& pos) {
  const std::size_t start = pos;
  auto size = parse_literal_announcement(in, pos);
  if (!size) return std::unexpected(size.error());
  // Comparing with the bytes left, instead of adding size to pos, cannot wrap around for a huge
  // announced size. It also makes the narrowing to size_t below lossless.
  if (*size > in.size() - pos) return fail(start, "literal longer than the response");
  // The data is a view into the response and is taken purely by count, never scanned for an end
  // mark.
  const std::string_view data = in.substr(pos, static_cast<std::size_t>(*size));
  pos += static_cast<std::size_t>(*size);
  return data;
}

// Accepts the quoted and the literal form and returns a copy in both cases. A bare word, NIL
// included, is an error, so callers that allow NIL must test for it first.
Parsed<std::string> parse_string(std::string_view in, std::size_t& pos) {
  if (at(in, pos, '"')) return parse_quoted(in, pos);
  if (at(in, pos, '{')) {
    auto literal = parse_literal(in, pos);
    if (!literal) return std::unexpected(literal.error());
    return std::string(*literal);
  }
  return fail(pos, "string expected");
}

// NIL becomes an empty optional, while "" becomes an optional holding an empty string, so absent
// and empty values stay distinguishable.
Parsed<std::optional<std::string>> parse_nstring(std::string_view in, std::size_t& pos) {
  if (at_nil(in, pos)) {
    pos += 3;
    return std::optional<std::string>{};
  }
  auto s = parse_string(in, pos);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>{std::move(*s)};
}

// An unquoted NIL is read here as the three-letter word. An empty value can only be sent quoted or
// as a literal, since the bare form needs at least one character.
Parsed<std::string> parse_astring(std::string_view in, std::size_t& pos) {
  if (at(in, pos, '"') || at(in, pos, '{')) return parse_string(in, pos);
  const std::size_t start = pos;
  while (pos < in.size() && is_astring_char(in[pos])) ++pos;
  if (pos == start) return fail(start, "astring expected");
  return std::string(in.substr(start, pos - start));
}

Parsed<std::string> parse_flag(std::string_view in, std::size_t& pos) {
  const std::size_t start = pos;
  if (at(in, pos, '\\')) {
    ++pos;
    // '*' is not an atom character, so parse_atom would refuse "\*"; it needs its own branch.
    if (at(in, pos, '*')) {
      ++pos;
      return std::string("\\*");
    }
    auto atom = parse_atom(in, pos);
    if (!atom) return fail(start, "flag expected");
    // Cut from start, so the backslash stays part of the flag. This is what tells the system flag
    // "\Seen" from a keyword spelled "Seen".
    return std::string(in.substr(start, pos - start));
  }
  auto atom = parse_atom(in, pos);
  if (!atom) return fail(start, "flag expected");
  return std::string(*atom);
}

// "()" is valid and gives an empty list. Spelling and order are kept as sent; flag_to_string evens
// out the case of system flags.
Parsed<std::vector<std::string>> parse_flag_list(std::string_view in, std::size_t& pos) {
  if (auto r = expect(in, pos, '('); !r) return std::unexpected(r.error());
  std::vector<std::string> flags;
  while (!at(in, pos, ')')) {
    if (!flags.empty()) {
      if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    }
    auto flag = parse_flag(in, pos);
    if (!flag) return std::unexpected(flag.error());
    flags.push_back(std::move(*flag));
  }
  ++pos;
  return flags;
}

// Reads until no comma follows, so a trailing comma fails because another number is due. '*' is
// not accepted. Ranges stay in the order sent and are neither merged nor sorted.
Parsed<std::vector<UidRange>> parse_sequence_set(std::string_view in, std::size_t& pos) {
  std::vector<UidRange> ranges;
  while (true) {
    auto first = parse_number32(in, pos);
    if (!first) return std::unexpected(first.error());
    std::uint32_t last = *first;
    if (at(in, pos, ':')) {
      ++pos;
      auto second = parse_number32(in, pos);
      if (!second) return std::unexpected(second.error());
      last = *second;
    }
    // A range may be sent in either direction; it is stored with the smaller end first. "9:4,7"
    // gives 4 to 9 and then 7 to 7.
    ranges.push_back(*first <= last ? UidRange{*first, last} : UidRange{last, *first});
    if (!at(in, pos, ',')) break;
    ++pos;
  }
  return ranges;
}

Parsed<ResponseText> parse_resp_text(std::string_view in, std::size_t& pos) {
  ResponseText text;
  if (at(in, pos, '[')) {
    ++pos;
    const std::size_t close = in.find(']', pos);
    const std::size_t line_end = in.find("\r\n", pos);
    // The closing bracket must lie on the same line. Otherwise a ']' further on would pull the
    // line break and later data into the code.
    if (close == std::string_view::npos || (line_end != std::string_view::npos && close > line_end)) {
      return fail(pos, "unterminated response code");
    }
    const std::string_view inside = in.substr(pos, close - pos);
    const std::size_t space = inside.find(' ');
    // Without a blank, space is npos and substr takes everything, so "[TRYCREATE]" yields a code
    // and no arguments. "[UIDNEXT 42]" splits into "UIDNEXT" and "42"; only the first blank
    // splits, so later ones remain in the arguments.
    text.code = std::string(inside.substr(0, space));
    if (text.code->empty()) return fail(pos, "empty response code");
    if (space != std::string_view::npos) text.code_args = std::string(inside.substr(space + 1));
    pos = close + 1;
    // The blank after the code is optional, so an answer that ends directly after ']' is accepted
    // with an empty text.
    if (at(in, pos, ' ')) ++pos;
  }
  text.text = std::string(rest_of_line(in, pos));
  return text;
}

Parsed<InternalDate> parse_date_time(std::string_view text) {
  // "dd-Mon-yyyy hh:mm:ss +zzzz", the day possibly space-padded.
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Each search starts behind the previous hit, and a miss is passed along as npos, so the single
  // check of space2 covers all four separators. In "17-Jul-1996 02:44:25 -0700" they sit at 2, 6,
  // 11 and 20.
  const std::size_t dash1 = text.find('-');
  const std::size_t dash2 = dash1 == std::string_view::npos ? dash1 : text.find('-', dash1 + 1);
  const std::size_t space1 = dash2 == std::string_view::npos ? dash2 : text.find(' ', dash2 + 1);
  const std::size_t space2 = space1 == std::string_view::npos ? space1 : text.find(' ', space1 + 1);
  if (space2 == std::string_view::npos) return fail(0, "bad date-time");
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  const int month = month_number(text.substr(dash1 + 1, dash2 - dash1 - 1));
  const std::string_view time = text.substr(space1 + 1, space2 - space1 - 1);
  const std::string_view offset = text.substr(space2 + 1);
  // The order of the tests matters: the sizes of time and offset are checked before their
  // characters are indexed, and && stops at the first failure.
  const bool ok = digits(text.substr(0, dash1), day) && dash1 <= 2 &&
                  digits(text.substr(dash2 + 1, space1 - dash2 - 1), year) && month != 0 && time.size() == 8 &&
                  time[2] == ':' && time[5] == ':' && digits(time.substr(0, 2), hour) &&
                  digits(time.substr(3, 2), minute) && digits(time.substr(6, 2), second) && offset.size() == 5 &&
                  (offset[0] == '+' || offset[0] == '-') && digits(offset.substr(1), zone);
  // Second 60 is let through for leap seconds; the arithmetic below carries it into the next
  // minute.
  if (!ok || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return fail(0, "bad date-time");
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Catches days that pass the 1 to 31 check but do not exist in that month, such as 30 February.
  if (!date.ok()) return fail(0, "bad date-time");
  // The zone was read as one number, hhmm. "+0530" gives 530, thus 5 * 60 + 30 = 330 minutes, and
  // "-0800" gives -480.
  const int offset_minutes = (offset[0] == '-' ? -1 : 1) * ((zone / 100) * 60 + zone % 100);
  const auto local = std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
                     std::chrono::seconds{second};
  // Subtracting the offset turns local time into UTC: 12:00 at +0200 becomes 10:00. The offset is
  // stored alongside so that the sender's local time can be recovered.
  return InternalDate{std::chrono::sys_seconds{local - std::chrono::minutes{offset_minutes}}, offset_minutes};
}

// Serves LIST and LSUB alike. It stops right after the mailbox name and does not look at what
// follows, which is why parse_response exempts ListData from its check for leftover data.
Parsed<ListData> parse_list_data(std::string_view in, std::size_t& pos) {
  ListData list;
  if (auto r = expect(in, pos, '('); !r) return std::unexpected(r.error());
  while (!at(in, pos, ')')) {
    if (!list.attributes.empty()) {
      if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    }
    auto flag = parse_flag(in, pos);
    if (!flag) return std::unexpected(flag.error());
    list.attributes.push_back(std::move(*flag));
  }
  ++pos;
  if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
  auto delimiter = parse_delimiter(in, pos);
  if (!delimiter) return std::unexpected(delimiter.error());
  list.delimiter = std::move(*delimiter);
  if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
  auto mailbox = parse_mailbox(in, pos);
  if (!mailbox) return std::unexpected(mailbox.error());
  list.mailbox = std::move(*mailbox);
  // Extended LIST data ("(CHILDINFO ...)") may follow; it is not needed.
  return list;
}

// Reads pairs of name and number: "INBOX (MESSAGES 12 UIDNEXT 44)" gives two items. Every value
// must be an unsigned number of at most 64 bits; anything else fails the whole response.
Parsed<StatusData> parse_status_data(std::string_view in, std::size_t& pos) {
  StatusData status;
  auto mailbox = parse_mailbox(in, pos);
  if (!mailbox) return std::unexpected(mailbox.error());
  status.mailbox = std::move(*mailbox);
  if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
  if (auto r = expect(in, pos, '('); !r) return std::unexpected(r.error());
  while (!at(in, pos, ')')) {
    if (!status.items.empty()) {
      if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    }
    auto name = parse_atom(in, pos);
    if (!name) return std::unexpected(name.error());
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    auto value = parse_number(in, pos);
    if (!value) return std::unexpected(value.error());
    // Names are stored in upper case so that they can be looked up by plain comparison however the
    // server wrote them.
    status.items.emplace_back(to_upper(*name), *value);
  }
  ++pos;
  return status;
}

Parsed<FetchData> parse_fetch_data(std::uint32_t sequence, std::string_view in, std::size_t& pos,
                                   SeparateLiterals* separate) {
  FetchData fetch;
  fetch.sequence = sequence;
  if (auto r = expect(in, pos, '('); !r) return std::unexpected(r.error());
  // A flag of its own is needed because the items land in different fields and skipped ones leave
  // no trace, so no container tells whether a blank is due.
  bool first = true;
  while (!at(in, pos, ')')) {
    if (!first) {
      if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    }
    first = false;
    const std::size_t name_start = pos;
    // Also stops at '[', which is an atom character, so that "BODY[TEXT]" splits into the name
    // BODY and the section TEXT.
    while (pos < in.size() && in[pos] != ' ' && in[pos] != '[' && in[pos] != '(' && in[pos] != ')' &&
           in[pos] != '\r') {
      ++pos;
    }
    const std::string name = to_upper(in.substr(name_start, pos - name_start));
    if (name.empty()) return fail(pos, "fetch item expected");
    std::optional<std::string> section;
    if (at(in, pos, '[')) {
      const std::size_t close = in.find(']', pos);
      if (close == std::string_view::npos) return fail(pos, "unterminated section");
      // "BODY[]" gives a section that is present but empty, which is different from "BODY" without
      // brackets. Only the bracketed form is stored below; the plain one is skipped like an
      // unknown item.
      section = std::string(in.substr(pos + 1, close - pos - 1));
      pos = close + 1;
      if (at(in, pos, '<')) {
        const std::size_t end = in.find('>', pos);
        if (end == std::string_view::npos) return fail(pos, "unterminated origin");
        // The origin of a partial fetch is passed over and not recorded, so a stored section does
        // not say that it is only a part.
        pos = end + 1;
      }
    }
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    if (name == "UID") {
      auto uid = parse_number32(in, pos);
      if (!uid) return std::unexpected(uid.error());
      fetch.uid = *uid;
    } else if (name == "FLAGS") {
      auto flags = parse_flag_list(in, pos);
      if (!flags) return std::unexpected(flags.error());
      fetch.flags = std::move(*flags);
    } else if (name == "INTERNALDATE") {
      const std::size_t start = pos;
      auto text = parse_quoted(in, pos);
      if (!text) return std::unexpected(text.error());
      auto date = parse_date_time(*text);
      // parse_date_time knows only the text between the quotes and reports offset 0, so the error
      // is rebuilt with the position in the response.
      if (!date) return fail(start, "bad INTERNALDATE");
      fetch.internal_date = *date;
    } else if (name == "RFC822.SIZE") {
      auto size = parse_number32(in, pos);
      if (!size) return std::unexpected(size.error());
      fetch.rfc822_size = *size;
    } else if (name == "BODY" && section && separate != nullptr && separate->taken < separate->items.size() &&
               separate->items[separate->taken].at == pos) {
      SeparateLiteral& literal = separate->items[separate->taken++];
      const std::size_t start = pos;
      auto size = parse_literal_announcement(in, pos);
      if (!size) return std::unexpected(size.error());
      // The announced size must match the bytes kept apart, or the wrong data would be filed under
      // this section.
      if (*size != literal.bytes.size()) return fail(start, "literal of another size than announced");
      // Moves the bytes out of the caller's entry, which must not be read afterwards. Parsing
      // resumes directly behind the announcement's CRLF, where the rest of the item list follows.
      fetch.sections.push_back(BodySection{std::move(*section), std::move(literal.bytes)});
    } else if (name == "BODY" && section) {
      // The ordinary case, with the body inside the response. NIL is kept as a section without
      // data, not dropped.
      auto data = parse_nstring(in, pos);
      if (!data) return std::unexpected(data.error());
      fetch.sections.push_back(BodySection{std::move(*section), std::move(*data)});
    } else if (name == "X-GM-LABELS") {
      auto labels = parse_label_list(in, pos);
      if (!labels) return std::unexpected(labels.error());
      fetch.gmail_labels = std::move(*labels);
    } else if (name == "X-GM-MSGID") {
      auto id = parse_number(in, pos);
      if (!id) return std::unexpected(id.error());
      fetch.gmail_msgid = *id;
    } else if (name == "MODSEQ") {
      // The value comes in parentheses, "MODSEQ (917)", unlike the other numeric items.
      if (auto r = expect(in, pos, '('); !r) return std::unexpected(r.error());
      auto modseq = parse_number(in, pos);
      if (!modseq) return std::unexpected(modseq.error());
      if (auto r = expect(in, pos, ')'); !r) return std::unexpected(r.error());
      fetch.modseq = *modseq;
    } else {
      // Items not handled above, such as ENVELOPE or BODYSTRUCTURE, are stepped over by their
      // structure, so an additional item does not fail the response.
      if (auto r = skip_value(in, pos, 0); !r) return std::unexpected(r.error());
    }
  }
  ++pos;
  return fetch;
}

Parsed<VanishedData> parse_vanished_data(std::string_view in, std::size_t& pos) {
  VanishedData vanished;
  if (at(in, pos, '(')) {
    const std::size_t close = in.find(')', pos);
    if (close == std::string_view::npos) return fail(pos, "unterminated VANISHED tag");
    // Any other tag is accepted too and merely leaves earlier false. "(EARLIER) 41,43:45" sets it
    // and gives the ranges 41 to 41 and 43 to 45.
    vanished.earlier = iequals(in.substr(pos + 1, close - pos - 1), "EARLIER");
    pos = close + 1;
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
  }
  auto uids = parse_sequence_set(in, pos);
  if (!uids) return std::unexpected(uids.error());
  vanished.uids = std::move(*uids);
  return vanished;
}

namespace {

// NIL, or "(" one or more ("prefix" "delimiter" extensions...) ")".
Parsed<std::vector<NamespaceEntry>> parse_namespace(std::string_view in, std::size_t& pos) {
  std::vector<NamespaceEntry> entries;
  if (at_nil(in, pos)) {
    pos += 3;
    return entries;
  }
  if (auto r = expect(in, pos, '('); !r) return std::unexpected(r.error());
  while (!at(in, pos, ')')) {
    // RFC 2342 writes the descriptions side by side; a blank between them
    // is tolerated.
    if (!entries.empty() && at(in, pos, ' ')) ++pos;
    if (auto r = expect(in, pos, '('); !r) return std::unexpected(r.error());
    NamespaceEntry entry;
    auto prefix = parse_string(in, pos);
    if (!prefix) return std::unexpected(prefix.error());
    entry.prefix = std::move(*prefix);
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    auto delimiter = parse_delimiter(in, pos);
    if (!delimiter) return std::unexpected(delimiter.error());
    entry.delimiter = std::move(*delimiter);
    // Extensions: SP string SP "(" string *(SP string) ")", not needed.
    while (at(in, pos, ' ')) {
      ++pos;
      if (auto r = skip_value(in, pos, 0); !r) return std::unexpected(r.error());
    }
    if (auto r = expect(in, pos, ')'); !r) return std::unexpected(r.error());
    entries.push_back(std::move(entry));
  }
  ++pos;
  // An empty "()" is refused, so an empty vector from this function can only mean NIL.
  if (entries.empty()) return fail(pos, "empty namespace list");
  return entries;
}

}  // namespace

// The three lists are told apart by position alone: personal, other users, shared, with one blank
// between them. Each must be present, if only as NIL. Comparing addresses finds the first list,
// which has no blank before it.
Parsed<NamespaceData> parse_namespace_data(std::string_view in, std::size_t& pos) {
  NamespaceData data;
  for (auto* list : {&data.personal, &data.other_users, &data.shared}) {
    if (list != &data.personal) {
      if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    }
    auto entries = parse_namespace(in, pos);
    if (!entries) return std::unexpected(entries.error());
    *list = std::move(*entries);
  }
  return data;
}

// Expects the line without its CRLF, as the last character must be '}'. "* 1 FETCH (BODY[] {310}"
// gives 310, and "{310+}" does as well. Text that merely ends in a brace gives nothing.
std::optional<std::uint64_t> trailing_literal_size(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '+') line.remove_suffix(1);
  std::size_t start = line.size();
  while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
  // Refuses "{}" and digits without an opening brace. Testing start against 0 first keeps the
  // index from wrapping.
  if (start == line.size() || start == 0 || line[start - 1] != '{') return std::nullopt;
  // Nineteen digits fit 64 bits, since the largest value has twenty. The conversion below
  // therefore cannot overflow and its result needs no check.
  if (line.size() - start > 19) return std::nullopt;
  std::uint64_t size = 0;
  std::from_chars(line.data() + start, line.data() + line.size(), size);
  return size;
}

// Tells whether the literal announced on line is the body of a FETCH section. so_far must begin
// like an untagged response. For "* 3 FETCH (BODY[1]<0> {20}" the item is cut before the blank,
// loses "<0>", and the five bytes before '[' are "(BODY". The digits are not examined here;
// trailing_literal_size reads those.
bool announces_section_literal(std::string_view so_far, std::string_view line) {
  if (!so_far.starts_with("* ")) return false;
  const std::size_t brace = line.rfind('{');
  if (brace == std::string_view::npos || brace == 0 || line[brace - 1] != ' ') return false;
  std::string_view item = line.substr(0, brace - 1);
  // "BODY[section]" with an optional "<origin>" after it.
  if (item.ends_with('>')) {
    const std::size_t open = item.rfind('<');
    if (open == std::string_view::npos) return false;
    item = item.substr(0, open);
  }
  if (!item.ends_with(']')) return false;
  const std::size_t section = item.rfind('[');
  // Five bytes must precede '[': the four of BODY and the delimiter before them.
  if (section == std::string_view::npos || section < 5) return false;
  // The first ']' after the '[' has to be the last byte of the item. For "(BODY[]" the search
  // finds 0 and 7 - 5 - 2 is 0 as well.
  if (item.substr(section + 1).find(']') != item.size() - section - 2) return false;
  const std::string_view name = item.substr(section - 5, 5);
  // Requiring a blank or '(' before BODY rejects longer names that merely end in it, such as
  // "XBODY[1]".
  return iequals(name.substr(1), "BODY") && (name[0] == ' ' || name[0] == '(');
}

namespace {

// Both callers use a failure only as the answer "not a status word" and drop the error, so its
// offset 0 carries no meaning.
Parsed<Status> parse_status_word(std::string_view word) {
  if (iequals(word, "OK")) return Status::Ok;
  if (iequals(word, "NO")) return Status::No;
  if (iequals(word, "BAD")) return Status::Bad;
  if (iequals(word, "PREAUTH")) return Status::PreAuth;
  if (iequals(word, "BYE")) return Status::Bye;
  return fail(0, "status expected");
}

// Takes a blank and an atom by turns and stops at the first byte that is not a blank. Whether that
// byte really is the line end is checked by parse_response.
Parsed<std::vector<std::string>> parse_atom_list_to_end(std::string_view in, std::size_t& pos) {
  std::vector<std::string> names;
  while (at(in, pos, ' ')) {
    ++pos;
    if (at(in, pos, '\r')) break;  // a trailing space before CRLF
    auto atom = parse_atom(in, pos);
    if (!atom) return std::unexpected(atom.error());
    names.emplace_back(*atom);
  }
  return names;
}

Parsed<Response> parse_untagged(std::string_view in, std::size_t& pos, SeparateLiterals& separate) {
  const std::size_t word_start = pos;
  auto word = parse_atom(in, pos);
  if (!word) return std::unexpected(word.error());
  // "* 12 EXISTS", "* 3 FETCH (...)"
  std::uint32_t number = 0;
  bool numeric = !word->empty();
  for (char c : *word) numeric = numeric && c >= '0' && c <= '9';
  if (numeric) {
    // The word is read again from its start, now with the 32-bit range check. A separate offset is
    // used because pos already stands behind the word.
    std::size_t number_pos = word_start;
    auto value = parse_number32(in, number_pos);
    if (!value) return std::unexpected(value.error());
    number = *value;
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    auto kind = parse_atom(in, pos);
    if (!kind) return std::unexpected(kind.error());
    if (iequals(*kind, "EXISTS")) return MessageCount{MessageCount::Kind::Exists, number};
    if (iequals(*kind, "RECENT")) return MessageCount{MessageCount::Kind::Recent, number};
    if (iequals(*kind, "EXPUNGE")) return MessageCount{MessageCount::Kind::Expunge, number};
    if (iequals(*kind, "FETCH")) {
      if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
      auto fetch = parse_fetch_data(number, in, pos, &separate);
      if (!fetch) return std::unexpected(fetch.error());
      return std::move(*fetch);
    }
    // An unknown kind is reported by name only; its number and the rest of the line are not passed
    // on.
    return OtherData{to_upper(*kind)};
  }
  const std::string keyword = to_upper(*word);
  if (auto status = parse_status_word(keyword)) {
    Condition condition{*status, {}};
    // The blank is optional, so a bare "* OK" gives a condition with empty text.
    if (at(in, pos, ' ')) ++pos;
    auto text = parse_resp_text(in, pos);
    if (!text) return std::unexpected(text.error());
    condition.text = std::move(*text);
    return condition;
  }
  if (keyword == "CAPABILITY") {
    auto names = parse_atom_list_to_end(in, pos);
    if (!names) return std::unexpected(names.error());
    return CapabilityData{std::move(*names)};
  }
  if (keyword == "ENABLED") {
    auto names = parse_atom_list_to_end(in, pos);
    if (!names) return std::unexpected(names.error());
    return EnabledData{std::move(*names)};
  }
  if (keyword == "LIST" || keyword == "LSUB") {
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    auto list = parse_list_data(in, pos);
    if (!list) return std::unexpected(list.error());
    return std::move(*list);
  }
  if (keyword == "STATUS") {
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    auto status = parse_status_data(in, pos);
    if (!status) return std::unexpected(status.error());
    return std::move(*status);
  }
  if (keyword == "SEARCH") {
    // "* SEARCH 2 5 (MODSEQ 917)" gives the numbers 2 and 5 and modseq 917. A search without hits
    // is just the keyword and yields an empty list, which is a success. A blank before the CRLF is
    // tolerated.
    SearchData search;
    while (at(in, pos, ' ')) {
      ++pos;
      if (at(in, pos, '(')) {  // "(MODSEQ n)" of a CONDSTORE search
        ++pos;
        auto name = parse_atom(in, pos);
        if (!name) return std::unexpected(name.error());
        if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
        auto modseq = parse_number(in, pos);
        if (!modseq) return std::unexpected(modseq.error());
        if (auto r = expect(in, pos, ')'); !r) return std::unexpected(r.error());
        search.modseq = *modseq;
        continue;
      }
      if (at(in, pos, '\r')) break;
      auto value = parse_number32(in, pos);
      if (!value) return std::unexpected(value.error());
      search.numbers.push_back(*value);
    }
    return search;
  }
  if (keyword == "FLAGS") {
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    auto flags = parse_flag_list(in, pos);
    if (!flags) return std::unexpected(flags.error());
    return FlagsData{std::move(*flags)};
  }
  if (keyword == "VANISHED") {
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    auto vanished = parse_vanished_data(in, pos);
    if (!vanished) return std::unexpected(vanished.error());
    return std::move(*vanished);
  }
  if (keyword == "NAMESPACE") {
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    auto namespaces = parse_namespace_data(in, pos);
    if (!namespaces) return std::unexpected(namespaces.error());
    return std::move(*namespaces);
  }
  // An unknown keyword is not an error. The rest of its line stays unread, which parse_response
  // allows for OtherData.
  return OtherData{keyword};
}

}  // namespace

Parsed<Response> parse_response(std::string_view in, std::span<SeparateLiteral> separate) {
  // The closing CRLF is required up front, since later steps compare the remaining input with it.
  if (in.size() < 2 || in.substr(in.size() - 2) != "\r\n") return fail(in.size(), "response without CRLF");
  std::size_t pos = 0;
  if (!separate.empty()) {
    // Separate literals belong to the body sections of a FETCH response;
    // one left untaken would leave its announcement without its bytes.
    if (!at(in, pos, '*')) return fail(pos, "literal outside a body section");
    ++pos;
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    SeparateLiterals literals{separate, 0};
    auto response = parse_untagged(in, pos, literals);
    if (!response) return response;
    // Every separate literal has to be claimed by a section. An entry whose offset matched no BODY
    // item, or a response that is no FETCH, ends here if it has not failed sooner.
    if (literals.taken != separate.size()) return fail(pos, "literal outside a body section");
    if (in.substr(pos) != "\r\n") return fail(pos, "unexpected data after response");
    return response;
  }
  if (at(in, pos, '+')) {
    ++pos;
    if (at(in, pos, ' ')) ++pos;
    return Continuation{std::string(rest_of_line(in, pos))};
  }
  if (at(in, pos, '*')) {
    ++pos;
    if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
    // With no literals kept apart, each literal is read from the response itself.
    SeparateLiterals none;
    auto response = parse_untagged(in, pos, none);
    if (!response) return response;
    // Anything after the parsed element up to CRLF is tolerated only for
    // responses that carry free text; elsewhere it is a parse error.
    if (std::holds_alternative<OtherData>(*response) || std::holds_alternative<ListData>(*response)) {
      return response;
    }
    if (in.substr(pos) != "\r\n") return fail(pos, "unexpected data after response");
    return response;
  }
  const std::size_t tag_start = pos;
  while (pos < in.size() && is_astring_char(in[pos]) && in[pos] != '+') ++pos;
  if (pos == tag_start) return fail(pos, "tag expected");
  Tagged tagged;
  tagged.tag = std::string(in.substr(tag_start, pos - tag_start));
  if (auto r = expect_space(in, pos); !r) return std::unexpected(r.error());
  auto word = parse_atom(in, pos);
  if (!word) return std::unexpected(word.error());
  // A tagged status outside OK/NO/BAD is kept as Other for the caller to
  // report.
  auto status = parse_status_word(*word);
  tagged.status = status ? *status : Status::Other;
  if (at(in, pos, ' ')) ++pos;
  auto text = parse_resp_text(in, pos);
  if (!text) return std::unexpected(text.error());
  tagged.text = std::move(*text);
  return tagged;
}

// Gives the six system flags one spelling, so "\SEEN" and "\seen" both become "\Seen" and can be
// compared directly. Keywords and other flags come back unchanged, including their case.
std::string flag_to_string(std::string_view flag) {
  static constexpr std::array<std::string_view, 6> kSystem = {"\\Seen",  "\\Answered", "\\Flagged",
                                                               "\\Deleted", "\\Draft",  "\\Recent"};
  for (std::string_view system : kSystem) {
    if (iequals(system, flag)) return std::string(system);
  }
  return std::string(flag);
}

}  // namespace tolm::imap::wire
