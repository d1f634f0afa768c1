// The strict request reader: a byte tokenizer over the request text with
// the position bookkeeping of its refusals, and the same decoders over a
// kept value tree. The wording and the place each refusal points at follow
// the reader that the application's callers were written against, so the
// texts match byte for byte.
#include "ffi/json_reader.h"

#include "core/text/quoted.h"
#include "core/text/utf8_encode.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace tolm::ffi::json {

namespace {

// Decodes JSON request text straight into the caller's fields, building a value tree only where a
// tagged value needs one. read_text() lays a Text source over the bytes and passes it to a decode
// callback, which pulls typed values through the Source interface. tagged() keeps the members
// beside the tag as a Value, and decode_kept() reads such a Value through a Kept source with the
// same interface. Both sources share the integer range checks and the message builders. Refusals
// built without a position can gain one on their way back through Text.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidNumber = "invalid number";
// Brackets may nest 127 deep: enter() counts down from this number and refuses on reaching 0, so
// the 128th open bracket fails. This also bounds the recursion of any().
constexpr int kMaxDepth = 128;

// Shortest round-trip digits laid out as the callers' reader prints floats:
// "5.0", "0.001", "1e20", "1.8446744073709552e19".
std::string format_float(double value) {
  // NaN and the infinities go first because the layout below relies on an exponent, which their
  // printed form lacks.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Scientific form gives one shape to take apart, digits, then 'e', then a signed exponent,
  // whatever the size of the value. The shortest form of a double fits easily in 64 bytes.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0.0";
  std::string text(buffer, end);
  std::string sign;
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  // atoi takes the sign and the padding zero in its stride: "+02" gives 2 and "-03" gives -3.
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int length = static_cast<int>(digits.size());
  // For 123.45 the text is 1.2345e+02, so digits is "12345", length 5, exponent 2, point 3 and
  // last -2.
  int point = exponent + 1;  // digits before the decimal point
  int last = point - length; // exponent of the last digit
  std::string out;
  // Whole numbers of up to 16 digits are padded with zeros: 1500 has digits "15", point 4 and last
  // 2, giving "1500.0". 1e16 has point 17 and falls through to the exponent form.
  if (last >= 0 && point <= 16) {
    out = digits + std::string(static_cast<std::size_t>(last), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    // The decimal point falls inside the digits: "12345" with point 3 gives "123.45".
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Small fractions get leading zeros: 0.001 has point -2, so two zeros precede the "1". 0.00001
    // (point -4) still lands here, while 0.000001 (point -5) is written "1e-6".
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else {
    // One digit before the point, and an exponent with neither plus sign nor padding. A single
    // digit gets no point at all, hence "1e20" and not "1.0e20".
    out = digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(point - 1);
  }
  return sign + out;
}

std::string invalid_type(const std::string& found, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", found, wanted);
}

std::string invalid_value_integer(std::string_view number, std::string_view wanted) {
  return fmt::format("invalid value: integer `{}`, expected {}", number, wanted);
}

// The expected part is a whole phrase from the caller: a record's own array text, or the count
// made by elements_in_sequence().
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string unknown_field(std::string_view key, const std::vector<FieldShape>& fields) {
  // The key is the caller's text: a long one is cut, not echoed whole.
  if (fields.empty())
    return fmt::format("unknown field `{}`{}, there are no fields", text::shown_part(key), text::cut_mark(key));
  // The refusal lists every accepted name in declaration order, so reordering the fields changes
  // the message.
  std::vector<const char*> names;
  for (const FieldShape& f : fields) names.push_back(f.name);
  return fmt::format("unknown field `{}`{}, expected {}", text::shown_part(key), text::cut_mark(key), one_of(names));
}

std::string unknown_variant(std::string_view text, const VariantSet& set) {
  // The name is the caller's text: a long one is cut, not echoed whole.
  if (set.names.empty())
    return fmt::format("unknown variant `{}`{}, there are no variants", text::shown_part(text), text::cut_mark(text));
  return fmt::format("unknown variant `{}`{}, expected {}", text::shown_part(text), text::cut_mark(text),
                     one_of(set.names));
}

std::string elements_in_sequence(std::size_t count) {
  return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

// Exact, case-sensitive comparison. The result is the position in set.names, which callers use as
// the variant's identity, so the order of names matters.
std::optional<std::size_t> find_variant(const VariantSet& set, std::string_view text) {
  for (std::size_t i = 0; i < set.names.size(); ++i)
    if (text == set.names[i]) return i;
  return std::nullopt;
}

std::optional<std::size_t> find_field(const std::vector<FieldShape>& fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (key == fields[i].name) return i;
  return std::nullopt;
}

// Integers as the numeric decoders see them, whichever source they came from.
Read<std::int64_t> to_signed(const Value& number, bool withhold, std::string_view wanted) {
  switch (number.kind) {
    case Value::Kind::Signed: return number.signed_value;
    case Value::Kind::Unsigned:
      // Literals without a minus sign arrive as Unsigned, so this is the usual way in for positive
      // numbers. 9223372036854775807 converts; one more is refused as an invalid value, not as an
      // invalid type.
      if (number.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(number.unsigned_value);
      return std::unexpected(refusal(invalid_value_integer(std::to_string(number.unsigned_value), wanted)));
    // Floats end here even when whole: 5.0 gives "invalid type: floating point `5.0`, expected
    // i64".
    default: return std::unexpected(refusal(invalid_type(describe_found(number, withhold), wanted)));
  }
}

Read<std::uint64_t> to_unsigned(const Value& number, bool withhold, std::uint64_t max, std::string_view wanted) {
  switch (number.kind) {
    case Value::Kind::Unsigned:
      // The maximum is that of the target type: 70000 read for a u16 gives "invalid value: integer
      // `70000`, expected u16".
      if (number.unsigned_value <= max) return number.unsigned_value;
      return std::unexpected(refusal(invalid_value_integer(std::to_string(number.unsigned_value), wanted)));
    case Value::Kind::Signed:
      // number() makes Signed only for values below zero, so a literal such as -1 fails this test
      // and is refused. The sign is tested before the cast, which would turn -1 into a huge
      // number.
      if (number.signed_value >= 0 && static_cast<std::uint64_t>(number.signed_value) <= max)
        return static_cast<std::uint64_t>(number.signed_value);
      return std::unexpected(refusal(invalid_value_integer(std::to_string(number.signed_value), wanted)));
    default: return std::unexpected(refusal(invalid_type(describe_found(number, withhold), wanted)));
  }
}

// ---------------------------------------------------------------------------
// Reading from the request text.

class Text final : public Source {
 public:
  // Keeps a view and no copy, so the request text must outlive the source.
  Text(std::string_view text, bool withhold) : text_(text), withhold_(withhold) {}

  // Counts lines from the start of the text, which costs nothing until a refusal is made. Lines
  // start at 1 and the column is the number of bytes, not characters, between the line start and
  // the index. An index past the end is clamped, so callers may pass pos_ + 1 at the end of the
  // text.
  ReadError at(std::size_t index, std::string message) const {
    index = std::min(index, text_.size());
    std::size_t line_start = 0;
    std::size_t line = 1;
    for (std::size_t i = 0; i < index; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return ReadError{std::move(message), true, line, index - line_start};
  }
  // Points at the last byte consumed, since the column counts the bytes already taken on this
  // line.
  ReadError error(std::string message) const { return at(pos_, std::move(message)); }
  ReadError peek_error(std::string message) const { return at(pos_ + 1, std::move(message)); }
  // Gives a refusal without a position the current one and leaves a positioned one alone, so the
  // innermost place survives the way out through nested brackets.
  ReadError fix(ReadError e) const {
    if (!e.positioned) {
      ReadError positioned = error(std::move(e.message));
      return positioned;
    }
    return e;
  }

  // Goes through unsigned char so that bytes from 0x80 up stay positive and cannot be mistaken for
  // the -1 that marks the end.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void eat() { ++pos_; }
  int next() { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1; }
  // Skips the four white space bytes JSON allows and returns the next byte without consuming it,
  // or -1 at the end. Callers still have to eat() what they accept.
  int skip_whitespace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++pos_;
    }
    return peek();
  }

  // Matches the rest of null, true or false after its first letter has been eaten. The differing
  // byte is consumed before the refusal, so the position points at it.
  Status ident(const char* rest) {
    for (const char* p = rest; *p; ++p) {
      int c = next();
      if (c < 0) return std::unexpected(error(kEofValue));
      if (c != static_cast<unsigned char>(*p)) return std::unexpected(error("expected ident"));
    }
    return {};
  }

  Read<unsigned> hex4() {
    // With fewer than four bytes left, the position moves to the end, so the refusal reports the
    // text running out there, even if one of the remaining bytes is no hex digit.
    if (text_.size() < pos_ + 4) {
      pos_ = text_.size();
      return std::unexpected(error(kEofString));
    }
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text_[pos_++];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else return std::unexpected(error("invalid escape"));
      n = n * 16 + digit;
    }
    return n;
  }

  static void append_utf8(std::string& out, unsigned cp) { ::tolm::text::append_utf8(out, static_cast<char32_t>(cp)); }

  // After the opening quote.
  Read<std::string> string_body() {
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) return std::unexpected(error(kEofString));
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      // Raw control bytes, line breaks included, must be escaped in JSON. The byte is consumed
      // first so that the refusal points at it.
      if (c < 0x20) {
        ++pos_;
        return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
      }
      if (c != '\\') {
        // Other bytes are copied one at a time as they stand, so multi-byte UTF-8 sequences pass
        // through unchanged.
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      ++pos_;
      int e = next();
      switch (e) {
        case -1: return std::unexpected(error(kEofString));
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          Read<unsigned> first = hex4();
          if (!first) return std::unexpected(first.error());
          unsigned cp = *first;
          // A low surrogate means something only after a high one, so it is refused when it comes
          // first.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ >= text_.size()) return std::unexpected(error(kEofString));
            if (text_[pos_] != '\\') {
              ++pos_;
              return std::unexpected(error("unexpected end of hex escape"));
            }
            ++pos_;
            if (pos_ >= text_.size()) return std::unexpected(error(kEofString));
            if (text_[pos_] != 'u') {
              ++pos_;
              return std::unexpected(error("unexpected end of hex escape"));
            }
            ++pos_;
            Read<unsigned> second = hex4();
            if (!second) return std::unexpected(second.error());
            if (*second < 0xDC00 || *second > 0xDFFF)
              return std::unexpected(error("lone leading surrogate in hex escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
          }
          if (cp > 0x10FFFF) return std::unexpected(error("invalid unicode code point"));
          append_utf8(out, cp);
          break;
        }
        default: return std::unexpected(error("invalid escape"));
      }
    }
  }

  // A number whose sign (if any) has been consumed.
  Read<Value> number(bool positive) {
    // Taken after the sign, so the text handed to strtod below is the magnitude alone and the sign
    // is applied afterwards.
    std::size_t start = pos_;
    int c = next();
    if (c < 0) return std::unexpected(error(kEofValue));
    bool is_float = false;
    std::uint64_t significand = 0;
    if (c == '0') {
      int p = peek();
      // JSON forbids leading zeros: "01" is refused at the 1, while "0", "0.5" and "0e1" go on.
      if (p >= '0' && p <= '9') return std::unexpected(peek_error(kInvalidNumber));
    } else if (c >= '1' && c <= '9') {
      significand = static_cast<std::uint64_t>(c - '0');
      for (int p = peek(); p >= '0' && p <= '9'; p = peek()) {
        eat();
        auto digit = static_cast<std::uint64_t>(p - '0');
        // Tests for overflow before multiplying. 18446744073709551615 still fits; with a last
        // digit of 6 the number becomes a float. From then on significand is no longer the
        // number's value and is not used, as strtod reads the digits again.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) is_float = true;
        else significand = significand * 10 + digit;
      }
    } else {
      return std::unexpected(error(kInvalidNumber));
    }
    if (peek() == '.') {
      is_float = true;
      eat();
      bool any = false;
      for (int p = peek(); p >= '0' && p <= '9'; p = peek()) {
        eat();
        any = true;
      }
      // At least one digit must follow the point, so "1." is refused, with its own message when
      // the text ends there.
      if (!any) return std::unexpected(peek() < 0 ? peek_error(kEofValue) : peek_error(kInvalidNumber));
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      eat();
      if (peek() == '+' || peek() == '-') eat();
      // The first exponent digit is required and is consumed even when wrong, so the refusal
      // points at the byte itself.
      int d = next();
      if (d < 0) return std::unexpected(error(kEofValue));
      if (d < '0' || d > '9') return std::unexpected(error(kInvalidNumber));
      while (peek() >= '0' && peek() <= '9') eat();
    }
    Value out;
    if (is_float) {
      std::string digits(text_.substr(start, pos_ - start));
      double magnitude = std::strtod(digits.c_str(), nullptr);
      // Too large a magnitude, such as 1e400, is refused instead of becoming infinity. One too
      // small for a double is not refused and comes out as zero or close to it.
      if (std::isinf(magnitude)) return std::unexpected(error("number out of range"));
      out.kind = Value::Kind::Float;
      out.float_value = positive ? magnitude : -magnitude;
      return out;
    }
    if (positive) {
      out.kind = Value::Kind::Unsigned;
      out.unsigned_value = significand;
      return out;
    }
    // Two negative literals do not fit a signed integer: -0, which would lose its sign, and
    // anything below -9223372036854775808. Both become floats, so an integer field refuses -0 as
    // "floating point `-0.0`".
    if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
      out.kind = Value::Kind::Float;
      out.float_value = -static_cast<double>(significand);
      return out;
    }
    out.kind = Value::Kind::Signed;
    // 2^63 has no positive int64 counterpart, so the minimum is returned directly instead of being
    // negated.
    out.signed_value = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                : -static_cast<std::int64_t>(significand);
    return out;
  }

  // The refusal for a value of the wrong kind, after reading the scalar so
  // that the refusal can show it.
  ReadError wrong_kind(std::string_view wanted) {
    // Called with the position on the first byte of the value. A malformed scalar, such as "nul"
    // or an unclosed string, returns its own syntax refusal in place of the type mismatch.
    int c = peek();
    std::string found;
    switch (c) {
      case 'n': {
        eat();
        if (Status s = ident("ull"); !s) return s.error();
        found = "null";
        break;
      }
      case 't': {
        eat();
        if (Status s = ident("rue"); !s) return s.error();
        found = "boolean `true`";
        break;
      }
      case 'f': {
        eat();
        if (Status s = ident("alse"); !s) return s.error();
        found = "boolean `false`";
        break;
      }
      case '-': {
        eat();
        Read<Value> n = number(false);
        if (!n) return n.error();
        found = describe_found(*n, withhold_);
        break;
      }
      case '"': {
        eat();
        Read<std::string> s = string_body();
        if (!s) return s.error();
        Value v;
        v.kind = Value::Kind::String;
        v.string = std::move(*s);
        found = describe_found(v, withhold_);
        break;
      }
      // Arrays and objects are named without being read, so the position stays in front of the
      // bracket.
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      default:
        if (c >= '0' && c <= '9') {
          Read<Value> n = number(true);
          if (!n) return n.error();
          found = describe_found(*n, withhold_);
          break;
        }
        // The byte starts no JSON value, so this is a syntax refusal and wanted goes unused.
        return peek_error(kExpectedValue);
    }
    return error(invalid_type(found, wanted));
  }

  // Reads any number, floats included; narrowing to the wanted integer type is left to the caller.
  // A value that is no number at all is refused here, with wanted in the message.
  Read<Value> number_value(std::string_view wanted) {
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    if (c == '-') {
      eat();
      return number(false);
    }
    if (c >= '0' && c <= '9') return number(true);
    return std::unexpected(wrong_kind(wanted));
  }

  Read<std::int64_t> signed_integer() override {
    Read<Value> n = number_value("i64");
    if (!n) return std::unexpected(n.error());
    Read<std::int64_t> v = to_signed(*n, withhold_, "i64");
    // to_signed() knows no position. The number has just been consumed, so the refusal gets the
    // position of its last byte.
    if (!v) return std::unexpected(fix(v.error()));
    return v;
  }

  Read<std::uint64_t> unsigned_integer(std::uint64_t max, const char* wanted) override {
    Read<Value> n = number_value(wanted);
    if (!n) return std::unexpected(n.error());
    Read<std::uint64_t> v = to_unsigned(*n, withhold_, max, wanted);
    if (!v) return std::unexpected(fix(v.error()));
    return v;
  }

  Read<bool> boolean() override {
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    // The first letter decides which word must follow, so "tru" or "fals" is a syntax refusal and
    // not a type mismatch.
    if (c == 't' || c == 'f') {
      eat();
      Status s = ident(c == 't' ? "rue" : "alse");
      if (!s) return std::unexpected(s.error());
      return c == 't';
    }
    return std::unexpected(wrong_kind("a boolean"));
  }

  Read<std::string> string(const char* wanted) override {
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    if (c == '"') {
      eat();
      return string_body();
    }
    return std::unexpected(wrong_kind(wanted));
  }

  Read<bool> take_null() override {
    // Consumes null and returns true. Anything else, the end of the text included, stays unread
    // and gives false, so the caller can go on to decode the value. A word that starts with n but
    // is not null is refused.
    if (skip_whitespace() != 'n') return false;
    eat();
    Status s = ident("ull");
    if (!s) return std::unexpected(s.error());
    return true;
  }

  Status enter() {
    // The bracket is still unread here, so the refusal points at it.
    if (--depth_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
    eat();
    return {};
  }
  // Pairs with a successful enter(). The count is of open brackets, so siblings do not add up.
  void leave() { ++depth_; }

  // Steps to the next element of an array; false at its end.
  Read<bool> next_element(bool& first) {
    int c = skip_whitespace();
    // The closing bracket is left unread for end_array(), so asking again after the end gives
    // false once more. record_elements() relies on that.
    if (c == ']') return false;
    if (c == ',' && !first) {
      eat();
      c = skip_whitespace();
    } else if (c >= 0) {
      // Two elements without a comma between them, as in [1 2]. Before the first element any byte
      // is let through, and the element's decoder judges it.
      if (!first) return std::unexpected(peek_error("expected `,` or `]`"));
    } else {
      return std::unexpected(peek_error(kEofList));
    }
    first = false;
    // Reached after a comma, as in [1,]: the first test has already caught a bracket that properly
    // ends the array.
    if (c == ']') return std::unexpected(peek_error("trailing comma"));
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    return true;
  }

  Status end_array() {
    int c = skip_whitespace();
    if (c == ']') {
      eat();
      return {};
    }
    if (c == ',') {
      eat();
      // A comma can be left over when a record given as an array has more elements than fields:
      // the visit stops after the last field. Whether it is a trailing comma or surplus content
      // depends on what follows it.
      return std::unexpected(skip_whitespace() == ']' ? peek_error("trailing comma") : peek_error("trailing characters"));
    }
    if (c < 0) return std::unexpected(peek_error(kEofList));
    return std::unexpected(peek_error("trailing characters"));
  }

  // Steps to the next key of an object and reads it; nullopt at its end.
  Read<std::optional<std::string>> next_key(bool& first) {
    int c = skip_whitespace();
    // As in next_element(), the closing brace stays unread for end_object().
    if (c == '}') return std::optional<std::string>{};
    if (c == ',' && !first) {
      eat();
      c = skip_whitespace();
    } else if (c >= 0) {
      if (!first) return std::unexpected(peek_error("expected `,` or `}`"));
    } else {
      return std::unexpected(peek_error(kEofObject));
    }
    first = false;
    if (c == '"') {
      eat();
      Read<std::string> key = string_body();
      if (!key) return std::unexpected(key.error());
      return std::optional<std::string>(std::move(*key));
    }
    if (c == '}') return std::unexpected(peek_error("trailing comma"));
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    return std::unexpected(peek_error("key must be a string"));
  }

  Status colon() {
    int c = skip_whitespace();
    if (c == ':') {
      eat();
      return {};
    }
    if (c < 0) return std::unexpected(peek_error(kEofObject));
    return std::unexpected(peek_error("expected `:`"));
  }

  Status end_object() {
    int c = skip_whitespace();
    if (c == '}') {
      eat();
      return {};
    }
    // After a visit that succeeded the next byte is the closing brace. The other refusals arise
    // only after a failed visit, and bracketed() then reports the visit's refusal instead.
    if (c == ',') return std::unexpected(peek_error("trailing comma"));
    if (c < 0) return std::unexpected(peek_error(kEofObject));
    return std::unexpected(peek_error("trailing characters"));
  }

  // An array or object: the visit, then its closing bracket (looked for even
  // after a failed visit, which moves the position a refusal points at).
  Status bracketed(bool object, const std::function<Status()>& visit) {
    if (Status s = enter(); !s) return s;
    Status inner = visit();
    // Comes before the visit's result is looked at, so the count is balanced on either outcome.
    leave();
    Status closing = object ? end_object() : end_array();
    // The visit's refusal wins over that of the closing bracket. For {"a":1} lacking a required b,
    // the closing brace is consumed first, giving column 7. For an unknown x in {"x":1}, the colon
    // stops the search for the brace and the column stays 4, the end of the key.
    if (!inner) return std::unexpected(fix(inner.error()));
    if (!closing) return std::unexpected(fix(closing.error()));
    return {};
  }

  Status sequence(const std::function<Status(Source&)>& element) override {
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    if (c != '[') return std::unexpected(wrong_kind("a sequence"));
    return bracketed(false, [&]() -> Status {
      bool first = true;
      for (;;) {
        Read<bool> more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        // The callback gets this same reader and must consume exactly one value, or the next step
        // will not find its comma or bracket.
        if (Status s = element(*this); !s) return s;
      }
    });
  }

  Status record_fields(const RecordShape& shape) {
    // One flag per field, used both to refuse a repeated key and to find the required fields that
    // never came.
    std::vector<bool> seen(shape.fields.size(), false);
    bool first = true;
    for (;;) {
      Read<std::optional<std::string>> key = next_key(first);
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      std::optional<std::size_t> index = find_field(shape.fields, **key);
      // Looked up before the colon is read, so the refusal points at the key and its value is
      // never decoded.
      if (!index) return std::unexpected(refusal(unknown_field(**key, shape.fields)));
      if (seen[*index]) return std::unexpected(refusal(fmt::format("duplicate field `{}`", shape.fields[*index].name)));
      seen[*index] = true;
      if (Status s = colon(); !s) return s;
      // Fields are decoded in the order of the text, not of the declaration, so a decoder cannot
      // count on another field having been read already.
      if (Status s = shape.decode_field(*index, *this); !s) return s;
    }
    // When several required fields are missing, the first in declaration order is reported.
    // decode_field is not called for an absent optional field.
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
      if (!seen[i] && shape.fields[i].presence == Presence::Required)
        return std::unexpected(refusal(fmt::format("missing field `{}`", shape.fields[i].name)));
    return {};
  }

  Status record_elements(const RecordShape& shape) {
    bool first = true;
    // Elements are matched to fields by position, so the declaration order is part of the request
    // format. The loop ends after the last field, and end_array() refuses surplus elements.
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      Read<bool> more = next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        // The array ended early. For two required fields, [1] is refused with invalid length 1;
        // optional fields at the tail are passed over without a call to decode_field.
        if (shape.fields[i].presence == Presence::Required)
          return std::unexpected(refusal(invalid_length(i, shape.array_text)));
        continue;
      }
      if (Status s = shape.decode_field(i, *this); !s) return s;
    }
    return {};
  }

  Status record(const RecordShape& shape) override {
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    // A record may come as an object or as an array of its fields in order. Both go through
    // bracketed(), which gives their refusals a position.
    if (c == '{') return bracketed(true, [&] { return record_fields(shape); });
    if (c == '[') return bracketed(false, [&] { return record_elements(shape); });
    return std::unexpected(wrong_kind(shape.name_text));
  }

  // A variant name given as a string (a refusal without position when the
  // name is unknown).
  Read<std::size_t> identifier(const VariantSet& set) {
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    if (c != '"') return std::unexpected(wrong_kind("variant identifier"));
    eat();
    Read<std::string> name = string_body();
    if (!name) return std::unexpected(name.error());
    std::optional<std::size_t> index = find_variant(set, *name);
    // Left without a position; an enclosing bracketed() supplies it.
    if (!index) return std::unexpected(refusal(unknown_variant(*name, set)));
    return *index;
  }

  Read<std::size_t> variant(const VariantSet& set) override {
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    // A variant without data can be written "name" or {"name": null}; both give the same index. In
    // the second form a value other than null is refused.
    if (c == '"') return identifier(set);
    if (c != '{') return std::unexpected(peek_error(kExpectedValue));
    if (Status s = enter(); !s) return std::unexpected(s.error());
    Read<std::size_t> index = identifier(set);
    if (!index) return index;
    if (Status s = colon(); !s) return std::unexpected(s.error());
    int v = skip_whitespace();
    if (v == 'n') {
      eat();
      if (Status s = ident("ull"); !s) return std::unexpected(s.error());
    } else if (v < 0) {
      return std::unexpected(peek_error(kEofValue));
    } else {
      return std::unexpected(wrong_kind("unit"));
    }
    // This path does not use bracketed(), so it restores the depth itself once the single member
    // has been read.
    leave();
    int close = skip_whitespace();
    if (close == '}') {
      eat();
      return index;
    }
    if (close < 0) return std::unexpected(error(kEofObject));
    return std::unexpected(error(kExpectedValue));
  }

  // Any value, kept whole.
  Read<Value> any() {
    // Arrays and objects recurse through bracketed(), so the depth limit holds here too. The
    // strings are copied out of the text, so the resulting tree does not refer to it.
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    Value out;
    switch (c) {
      case 'n':
        eat();
        if (Status s = ident("ull"); !s) return std::unexpected(s.error());
        // Returned as constructed, so null relies on the kind a fresh Value starts with.
        return out;
      case 't':
      case 'f':
        eat();
        if (Status s = ident(c == 't' ? "rue" : "alse"); !s) return std::unexpected(s.error());
        out.kind = Value::Kind::Bool;
        out.boolean = c == 't';
        return out;
      case '-': eat(); return number(false);
      case '"': {
        eat();
        Read<std::string> s = string_body();
        if (!s) return std::unexpected(s.error());
        out.kind = Value::Kind::String;
        out.string = std::move(*s);
        return out;
      }
      case '[': {
        out.kind = Value::Kind::Array;
        Status s = bracketed(false, [&]() -> Status {
          bool first = true;
          for (;;) {
            Read<bool> more = next_element(first);
            if (!more) return std::unexpected(more.error());
            if (!*more) return {};
            Read<Value> item = any();
            if (!item) return std::unexpected(item.error());
            out.items.push_back(std::move(*item));
          }
        });
        if (!s) return std::unexpected(s.error());
        return out;
      }
      case '{': {
        out.kind = Value::Kind::Object;
        Status s = bracketed(true, [&]() -> Status {
          bool first = true;
          for (;;) {
            Read<std::optional<std::string>> key = next_key(first);
            if (!key) return std::unexpected(key.error());
            if (!*key) return {};
            if (Status k = colon(); !k) return k;
            Read<Value> item = any();
            if (!item) return std::unexpected(item.error());
            // Entries keep the order of the text and repeated keys are all kept. Kept::record() is
            // where a repeated field is refused.
            out.entries.emplace_back(std::move(**key), std::move(*item));
          }
        });
        if (!s) return std::unexpected(s.error());
        return out;
      }
      default:
        if (c >= '0' && c <= '9') return number(true);
        return std::unexpected(peek_error(kExpectedValue));
    }
  }

  Read<std::pair<std::size_t, Value>> tagged(const char* tag, const VariantSet& variants,
                                             const std::string& name_text) override {
    // The tag may stand anywhere in the object, so the other members are held as values until the
    // variant is known. With the tag "kind", {"a":1,"kind":"x"} gives the index of x and a kept
    // object holding only a. In an array the tag must be the first element and the rest are kept.
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    if (c != '{' && c != '[') {
      // These bytes cannot start a value, so they are a syntax refusal and do not reach any().
      if (c == '}' || c == ']' || c == ',' || c == ':') return std::unexpected(peek_error(kExpectedValue));
      Read<Value> scalar = any();
      if (!scalar) return std::unexpected(scalar.error());
      // The scalar was read in full so that the message can show it, and the position is therefore
      // at its end.
      return std::unexpected(error(invalid_type(describe_found(*scalar, withhold_), name_text)));
    }
    std::optional<std::size_t> chosen;
    Value kept;
    Status s;
    if (c == '{') {
      kept.kind = Value::Kind::Object;
      s = bracketed(true, [&]() -> Status {
        bool first = true;
        for (;;) {
          Read<std::optional<std::string>> key = next_key(first);
          if (!key) return std::unexpected(key.error());
          if (!*key) break;
          if (**key == tag) {
            // Tested before the second tag is read, so it is refused even when it names the same
            // variant.
            if (chosen) return std::unexpected(refusal(fmt::format("duplicate field `{}`", tag)));
            if (Status k = colon(); !k) return k;
            // Read straight from the text and left out of the kept members, so decoding the rest
            // as a record does not meet the tag as an unknown field.
            Read<std::size_t> index = identifier(variants);
            if (!index) return std::unexpected(index.error());
            chosen = *index;
            continue;
          }
          if (Status k = colon(); !k) return k;
          Read<Value> item = any();
          if (!item) return std::unexpected(item.error());
          kept.entries.emplace_back(std::move(**key), std::move(*item));
        }
        // Can be decided only once the whole object has been read, unlike the array form, where an
        // empty array is enough.
        if (!chosen) return std::unexpected(refusal(fmt::format("missing field `{}`", tag)));
        return {};
      });
    } else {
      kept.kind = Value::Kind::Array;
      s = bracketed(false, [&]() -> Status {
        bool first = true;
        Read<bool> more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::unexpected(refusal(fmt::format("missing field `{}`", tag)));
        Read<std::size_t> index = identifier(variants);
        if (!index) return std::unexpected(index.error());
        chosen = *index;
        for (;;) {
          // Continues with the same first flag, so a comma is required between the tag and the
          // next element.
          more = next_element(first);
          if (!more) return std::unexpected(more.error());
          if (!*more) return {};
          Read<Value> item = any();
          if (!item) return std::unexpected(item.error());
          kept.items.push_back(std::move(*item));
        }
      });
    }
    if (!s) return std::unexpected(s.error());
    // chosen is set here: each visit that succeeds has either assigned it or refused for want of
    // the tag.
    return std::pair<std::size_t, Value>(*chosen, std::move(kept));
  }

  bool withholds_strings() const override { return withhold_; }

  Status finish() {
    // Only white space may follow the value, so a second value in the same request is refused.
    if (skip_whitespace() >= 0) return std::unexpected(peek_error("trailing characters"));
    return {};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = kMaxDepth;
  bool withhold_;
};

// ---------------------------------------------------------------------------
// Reading from a kept value tree.

class Kept final : public Source {
 public:
  // Refers to the value without copying it, so the tree must outlive the source.
  Kept(const Value& value, bool withhold) : value_(value), withhold_(withhold) {}

  // Built without a position, because a kept value does not remember where in the text it stood.
  ReadError wrong(std::string_view wanted) const { return refusal(invalid_type(describe_found(value_, withhold_), wanted)); }

  bool is_number() const {
    return value_.kind == Value::Kind::Signed || value_.kind == Value::Kind::Unsigned || value_.kind == Value::Kind::Float;
  }

  Read<std::int64_t> signed_integer() override {
    // Floats pass this test and are refused in to_signed(), with the same wording as for request
    // text.
    if (!is_number()) return std::unexpected(wrong("i64"));
    return to_signed(value_, withhold_, "i64");
  }
  Read<std::uint64_t> unsigned_integer(std::uint64_t max, const char* wanted) override {
    if (!is_number()) return std::unexpected(wrong(wanted));
    return to_unsigned(value_, withhold_, max, wanted);
  }
  Read<bool> boolean() override {
    if (value_.kind != Value::Kind::Bool) return std::unexpected(wrong("a boolean"));
    return value_.boolean;
  }
  Read<std::string> string(const char* wanted) override {
    if (value_.kind != Value::Kind::String) return std::unexpected(wrong(wanted));
    return value_.string;
  }
  Read<bool> take_null() override { return value_.kind == Value::Kind::Null; }
  Status sequence(const std::function<Status(Source&)>& element) override {
    if (value_.kind != Value::Kind::Array) return std::unexpected(wrong("a sequence"));
    for (const Value& item : value_.items) {
      // Each item gets a source of its own, since a Kept stands for one value and does not
      // advance. The withholding flag is passed down so that nested refusals hold texts back as
      // well.
      Kept source(item, withhold_);
      if (Status s = element(source); !s) return s;
    }
    return {};
  }
  Status record(const RecordShape& shape) override {
    if (value_.kind == Value::Kind::Object) {
      // The rules match those of Text::record_fields(): unknown and repeated keys are refused in
      // entry order, then the first missing required field.
      std::vector<bool> seen(shape.fields.size(), false);
      for (const auto& [key, item] : value_.entries) {
        std::optional<std::size_t> index = find_field(shape.fields, key);
        if (!index) return std::unexpected(refusal(unknown_field(key, shape.fields)));
        if (seen[*index]) return std::unexpected(refusal(fmt::format("duplicate field `{}`", shape.fields[*index].name)));
        seen[*index] = true;
        Kept source(item, withhold_);
        if (Status s = shape.decode_field(*index, source); !s) return s;
      }
      for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (!seen[i] && shape.fields[i].presence == Presence::Required)
          return std::unexpected(refusal(fmt::format("missing field `{}`", shape.fields[i].name)));
      return {};
    }
    if (value_.kind == Value::Kind::Array) {
      // Counts the items taken. Once they run out, the remaining fields must all be optional.
      std::size_t used = 0;
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (used >= value_.items.size()) {
          if (shape.fields[i].presence == Presence::Required)
            return std::unexpected(refusal(invalid_length(i, shape.array_text)));
          continue;
        }
        Kept source(value_.items[used++], withhold_);
        if (Status s = shape.decode_field(i, source); !s) return s;
      }
      // Surplus items are refused by count, where request text reports trailing characters: three
      // items for two fields give "invalid length 3, expected 2 elements in sequence".
      if (used < value_.items.size())
        return std::unexpected(refusal(invalid_length(value_.items.size(), elements_in_sequence(used))));
      return {};
    }
    return std::unexpected(wrong(shape.name_text));
  }
  Read<std::size_t> variant(const VariantSet& set) override {
    // Points into value_, at the string itself or at the key of a one-member object whose value is
    // null, which are the two spellings the text reader accepts.
    const std::string* name = nullptr;
    if (value_.kind == Value::Kind::String) name = &value_.string;
    else if (value_.kind == Value::Kind::Object && value_.entries.size() == 1 &&
             value_.entries[0].second.kind == Value::Kind::Null)
      name = &value_.entries[0].first;
    if (!name) return std::unexpected(wrong("string or map"));
    std::optional<std::size_t> index = find_variant(set, *name);
    if (!index) return std::unexpected(refusal(unknown_variant(*name, set)));
    return *index;
  }
  Read<std::pair<std::size_t, Value>> tagged(const char*, const VariantSet&, const std::string& name_text) override {
    return std::unexpected(wrong(name_text));
  }
  bool withholds_strings() const override { return withhold_; }

 private:
  const Value& value_;
  bool withhold_;
};

}  // namespace

std::string ReadError::text() const {
  // Without a position the line and column are only placeholders, so the message stands alone.
  if (!positioned) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// Used where the place is not known to the caller, such as the shared checks and kept values.
// Text::fix() can fill it in later.
ReadError refusal(std::string message) { return ReadError{std::move(message), false, 0, 0}; }

// One name gives `a`, two give `a` or `b`, and three give "one of `a`, `b`, `c`". Callers with an
// empty list word their message themselves.
std::string one_of(const std::vector<const char*>& names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string describe_found(const Value& value, bool withhold_strings) {
  // Arrays and objects are named by kind only, so their contents never reach a message. The switch
  // has no default, which lets compilers warn when a new kind is not handled.
  switch (value.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Unsigned: return fmt::format("integer `{}`", value.unsigned_value);
    case Value::Kind::Signed: return fmt::format("integer `{}`", value.signed_value);
    case Value::Kind::Float: return fmt::format("floating point `{}`", format_float(value.float_value));
    case Value::Kind::String:
      // A request that carries a secret never echoes its texts: the
      // misplaced one could be the password.
      if (withhold_strings) return "string (withheld)";
      return "string " + text::quoted(value.string);
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  // Reached only if kind holds none of the listed values.
  return "value";
}

Status decode_value(Source& source, std::int64_t& out) {
  Read<std::int64_t> v = source.signed_integer();
  // On a refusal out keeps what it held; the same is true of the other overloads.
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

template <class U>
static Status decode_unsigned(Source& source, U& out, const char* wanted) {
  // The limit comes from the target type, so the cast below cannot lose bits: a uint8_t takes 0 to
  // 255. The wanted text is passed separately and must name the same type.
  Read<std::uint64_t> v = source.unsigned_integer(std::numeric_limits<U>::max(), wanted);
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<U>(*v);
  return {};
}

Status decode_value(Source& source, std::uint8_t& out) { return decode_unsigned(source, out, "u8"); }
Status decode_value(Source& source, std::uint16_t& out) { return decode_unsigned(source, out, "u16"); }
Status decode_value(Source& source, std::uint32_t& out) { return decode_unsigned(source, out, "u32"); }

Status decode_value(Source& source, bool& out) {
  Read<bool> v = source.boolean();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

Status decode_value(Source& source, std::string& out) {
  Read<std::string> v = source.string("a string");
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

Status decode_value(Source& source, PathText& out) {
  // Differs from a plain string only in the wording of a refusal and in the type that receives it;
  // the text is not checked as a path here.
  Read<std::string> v = source.string("path string");
  if (!v) return std::unexpected(std::move(v.error()));
  out.text = std::move(*v);
  return {};
}

Status decode_value(Source& source, SecretString& out) {
  // The wording is that of an ordinary string. Keeping a misplaced text out of the messages
  // depends on the source's withholding flag, not on this type.
  Read<std::string> v = source.string("a string");
  if (!v) return std::unexpected(std::move(v.error()));
  out = SecretString(std::move(*v));
  return {};
}

Status refuse_nul(std::string_view text, const char* name) {
  if (text.find('\0') == std::string_view::npos) return {};
  return std::unexpected(refusal(fmt::format("NUL character in field `{}`", name)));
}

Status read_text(std::string_view text, bool withhold_strings, const std::function<Status(Source&)>& decode) {
  Text source(text, withhold_strings);
  // A refusal from the callback is returned at once, so trailing content is reported only when the
  // value itself was accepted.
  if (Status s = decode(source); !s) return s;
  return source.finish();
}

Status decode_kept(const Value& value, bool withhold_strings, const std::function<Status(Source&)>& decode) {
  Kept source(value, withhold_strings);
  // Needs no check for trailing content, as a kept value is exactly one value. Refusals made by
  // the source carry no position, so their text is the message alone.
  return decode(source);
}

}  // namespace tolm::ffi::json
