// Tokenizing, classifying and grouping of search text. One pass over the
// characters; the only look-ups are the keyword comparisons of the operator
// table. Every operator is available in English and Spanish.
#include "core/search/parser.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/meta/attachment.h"
#include "core/search/text.h"

// When optimising, GCC 12 takes the moves of a std::variant that holds
// strings for reads of uninitialised memory (GCC bug 107138).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tolm::search {
namespace {

using detail::CodePoint;

// What the operator table makes of a key and its value.
struct Drop {};
// A date or age value that does not parse: classify drops the piece and raises Notice::BadDate.
struct BadDate {};
// A key or value the table does not hold. Unlike Drop, the piece survives: classify searches it as
// a plain word.
struct Unknown {};
using Outcome = std::variant<Term, Drop, BadDate, Unknown>;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True for empty text as well, so callers check the length themselves.
bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// Has no overflow or digit check: callers first pass the text through all_ascii_digits and limit
// it to four digits, so the result is at most 9999.
unsigned to_number(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// An operator key is one or more letters or "_"; "12:30" or "a.b:c" are words.
bool is_operator_key(std::string_view key) {
  if (key.empty()) return false;
  for (const CodePoint& point : detail::decode_utf8(key)) {
    if (point.value != U'_' && !detail::is_alphabetic(point.value)) return false;
  }
  return true;
}

// "2024", "2024-3", "2024/03/05", "2024-03/05": a four-digit year, then an
// optional month and day of one or two digits; missing parts are 1.
Outcome date_term(std::string_view value, bool before) {
  // An operator with nothing after it, as in "before:", goes away without a notice.
  if (value.empty()) return Drop{};
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the final part:
  // "2024-3" gives "2024" and "3".
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] != '-' && value[i] != '/') continue;
    // Checked before the write, which keeps it inside the array: "2024-1-2-3" stops here at its
    // fourth part.
    if (count == parts.size()) return BadDate{};
    parts[count++] = value.substr(start, i - start);
    start = i + 1;
  }
  if (parts[0].size() != 4 || !all_ascii_digits(parts[0])) return BadDate{};
  unsigned month = 1;
  unsigned day = 1;
  for (std::size_t k = 1; k < count; ++k) {
    if (parts[k].empty() || parts[k].size() > 2 || !all_ascii_digits(parts[k])) return BadDate{};
    (k == 1 ? month : day) = to_number(parts[k]);
  }
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(to_number(parts[0]))},
                                         std::chrono::month{month}, std::chrono::day{day}};
  // The digit checks let through days that are not on the calendar; "2024-02-30" and "2024-13" are
  // refused here.
  if (!date.ok()) return BadDate{};
  if (before) return Term{term::Before{date}};
  return Term{term::After{date}};
}

// "7d", "2W", "12m", "1y": one to four digits and a unit letter.
Outcome age_term(std::string_view value, bool newer) {
  if (value.empty()) return Drop{};
  // The last byte is taken as the unit, so "12m" leaves "12". The value is not empty at this
  // point, so the subtraction cannot wrap.
  const std::string_view digits = value.substr(0, value.size() - 1);
  if (digits.empty() || digits.size() > 4 || !all_ascii_digits(digits)) return BadDate{};
  AgeUnit unit;
  switch (value.back()) {
    case 'd': case 'D': unit = AgeUnit::Days; break;
    case 'w': case 'W': unit = AgeUnit::Weeks; break;
    case 'm': case 'M': unit = AgeUnit::Months; break;
    case 'y': case 'Y': unit = AgeUnit::Years; break;
    default: return BadDate{};
  }
  const std::uint32_t count = to_number(digits);
  if (newer) return Term{term::NewerThan{count, unit}};
  return Term{term::OlderThan{count, unit}};
}

// Spanish names of attachment kinds, beside the archive store's English ones.
std::uint32_t spanish_kind_bits(std::string_view word) {
  static constexpr std::pair<std::string_view, std::uint32_t> kSpanish[] = {
      {"imagen", 2},        {"imagenes", 2},      {"im\xC3\xA1genes", 2}, {"documento", 4},
      {"hoja", 8},          {"presentacion", 16}, {"presentaci\xC3\xB3n", 16},
      {"comprimido", 32},
  };
  // The comparison is exact: attachment_term has already lower-cased the word, and spellings with
  // and without an accent need an entry each.
  for (const auto& [name, bits] : kSpanish) {
    if (word == name) return bits;
  }
  return 0;
}

// The general words are tried first, then the archive store's names, then the Spanish ones. Zero
// bits mean "no such kind" in both look-ups, so a word that fails them all becomes Unknown.
Outcome attachment_term(std::string_view value) {
  const std::string word = detail::lower(value);
  if (word.empty()) return Drop{};
  if (word == "attachment" || word == "adjunto" || word == "adjuntos") {
    return Term{term::HasAttachment{}};
  }
  std::uint32_t bits = meta::AttachmentKind::from_name(word);
  if (bits == 0) bits = spanish_kind_bits(word);
  if (bits == 0) return Unknown{};
  return Term{term::AttachmentKinds{bits}};
}

Outcome header_term(SearchField field, std::string_view value) {
  if (!searchable(value)) return Drop{};
  return Term{term::Header{field, std::string(value)}};
}

// Expects the key already lower-cased, as classify passes it; "FROM:ana" would not match
// otherwise. The value keeps its case here, and the helpers that compare it fold it themselves.
Outcome apply_operator(std::string_view key, std::string_view value) {
  if (key == "from" || key == "de") return header_term(SearchField::From, value);
  if (key == "to" || key == "para") return header_term(SearchField::To, value);
  if (key == "subject" || key == "asunto") return header_term(SearchField::Subject, value);
  if (key == "filename" || key == "archivo") {
    if (!searchable(value)) return Drop{};
    return Term{term::Filename{std::string(value)}};
  }
  if (key == "has" || key == "tiene") return attachment_term(value);
  if (key == "before" || key == "antes") return date_term(value, true);
  if (key == "after" || key == "despues" || key == "despu\xC3\xA9s") return date_term(value, false);
  if (key == "newer_than") return age_term(value, true);
  if (key == "older_than") return age_term(value, false);
  if (key == "is") {
    const std::string word = detail::lower(value);
    if (word.empty()) return Drop{};
    if (word == "deleted") return Term{term::Deleted{}};
    return Unknown{};
  }
  return Unknown{};
}

// Only a word that touches the end of the text may match as a prefix: in "sales rep" that is
// "rep", while a blank typed after it makes it a whole word. A negated word is never a prefix,
// since "-re" would then exclude everything starting with "re".
std::optional<Token> plain_word(std::string text, bool negated, bool at_end) {
  if (!searchable(text)) return std::nullopt;
  const bool prefix = !negated && at_end;
  return Token{Atom{Term{term::Word{std::move(text), prefix}}, negated}};
}

}  // namespace

void note(std::vector<Notice>& notices, Notice notice) {
  if (std::find(notices.begin(), notices.end(), notice) == notices.end()) {
    notices.push_back(notice);
  }
}

std::optional<Token> classify(std::string_view piece, std::optional<std::string_view> quoted_value,
                              bool negated, bool at_end, std::vector<Notice>& notices) {
  // Only the exact upper-case form is the keyword; "or" and "-OR" go on as ordinary words.
  if (piece == "OR" && !negated && !quoted_value) return Token{OrKeyword{}};

  // Rebuilds the text to search when the piece is not an operator. The quotes are not part of
  // either view, so foo:"a b" becomes the word "foo:a b".
  auto whole_piece = [&] {
    std::string text(piece);
    if (quoted_value) text += *quoted_value;
    return text;
  };
  // Only the first colon splits key from value; later ones stay in the value.
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return plain_word(whole_piece(), negated, at_end);
  const std::string_view key = piece.substr(0, colon);
  if (!is_operator_key(key)) return plain_word(whole_piece(), negated, at_end);

  const std::string_view value = quoted_value ? *quoted_value : piece.substr(colon + 1);
  Outcome outcome = apply_operator(detail::lower(key), value);
  if (Term* found = std::get_if<Term>(&outcome)) return Token{Atom{std::move(*found), negated}};
  if (std::holds_alternative<Drop>(outcome)) return std::nullopt;
  if (std::holds_alternative<BadDate>(outcome)) {
    note(notices, Notice::BadDate);
    return std::nullopt;
  }
  // An operator we do not know is searched as the word the user typed. A
  // value starting with "/" is most likely a web address, not a mistake.
  if (!value.empty() && value.front() != '/') note(notices, Notice::UnknownOperator);
  // The key stays in the word: "foo:bar" is searched as "foo:bar", not as "bar".
  return plain_word(whole_piece(), negated, at_end);
}

ParsedQuery parse(std::string_view text) {
  const std::vector<CodePoint> points = detail::decode_utf8(text);
  const std::size_t n = points.size();
  // Maps a code point index to a byte offset. Index n stands for the end of the text, so a slice
  // may run up to it without reading past the points.
  auto offset = [&](std::size_t index) { return index < n ? points[index].offset : text.size(); };
  auto slice = [&](std::size_t from, std::size_t to) {
    return text.substr(offset(from), offset(to) - offset(from));
  };
  // Returns n when no quote follows, so an unclosed quote takes in the rest of the text.
  auto find_quote = [&](std::size_t from) {
    while (from < n && points[from].value != U'"') ++from;
    return from;
  };

  ParsedQuery query;
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < n) {
    if (detail::is_white_space(points[i].value)) {
      ++i;
      continue;
    }
    bool negated = false;
    if (points[i].value == U'-') {
      ++i;
      // A "-" standing alone is skipped. Only one "-" is taken as negation: in "--foo" the second
      // stays in the piece.
      if (i == n || detail::is_white_space(points[i].value)) continue;
      negated = true;
    }

    if (points[i].value == U'"') {
      const std::size_t close = find_quote(i + 1);
      const std::string_view phrase = slice(i + 1, close);
      // A phrase without a letter or digit, such as "" or "...", yields no token.
      if (searchable(phrase)) {
        tokens.push_back(Atom{Term{term::Phrase{std::string(phrase)}}, negated});
      }
      // Steps over the closing quote if there is one; text right after it starts a new piece, even
      // with no blank between.
      i = close < n ? close + 1 : n;
      continue;
    }

    std::size_t end = i;
    std::size_t colon = n;
    while (end < n && !detail::is_white_space(points[end].value)) {
      if (colon == n && points[end].value == U':') colon = end;
      ++end;
    }
    std::optional<Token> token;
    // Without a colon, colon is n and the first test fails, so points is never read out of range.
    if (colon + 1 < end && points[colon + 1].value == U'"') {
      // key:"value with blanks": the value runs to the next quote, past blanks.
      const std::size_t close = find_quote(colon + 2);
      // The first slice keeps the ":" because classify looks for it to find the key. at_end is
      // false even at the end of the text: a quoted value is never a prefix.
      token = classify(slice(i, colon + 1), slice(colon + 2, close), negated, false, query.notices);
      i = close < n ? close + 1 : n;
    } else {
      token = classify(slice(i, end), std::nullopt, negated, end == n, query.notices);
      i = end;
    }
    if (token) tokens.push_back(std::move(*token));
  }

  // An atom opens a group of its own unless an OR is pending, in which case it joins the last
  // group: "a OR b c" gives {a, b} and {c}. Dropped pieces left no token, so in "a OR from: b" the
  // OR still joins a and b.
  bool or_pending = false;
  for (Token& token : tokens) {
    if (std::holds_alternative<OrKeyword>(token)) {
      // An OR with nothing before it, or straight after another OR, is ignored with a notice. "a
      // OR OR b" still groups a with b, as the first OR stays pending.
      if (query.groups.empty() || or_pending) {
        note(query.notices, Notice::OrNeedsTerms);
      } else {
        or_pending = true;
      }
      continue;
    }
    Atom& atom = std::get<Atom>(token);
    if (or_pending) {
      query.groups.back().push_back(std::move(atom));
      or_pending = false;
    } else {
      query.groups.push_back({std::move(atom)});
    }
  }
  // An OR left over at the end, as in "a OR", had no right-hand atom; the group before it stands
  // as it is.
  if (or_pending) note(query.notices, Notice::OrNeedsTerms);
  return query;
}

std::string_view notice_name(Notice notice) {
  switch (notice) {
    case Notice::UnknownOperator: return "unknown_operator";
    case Notice::OrNeedsTerms: return "or_needs_terms";
    case Notice::BadDate: return "bad_date";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new notice lacks a name.
  return "unknown_operator";
}

}  // namespace tolm::search
